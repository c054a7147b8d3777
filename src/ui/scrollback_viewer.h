// The scroll-back viewer (Alt-B): pages through the lines that left the terminal and the
// terminal's own rows, searches them backwards, and appends them to the screen image file.
#pragma once

// Modal: takes the whole screen and gives it back unchanged when the user leaves with Esc.
void scrollback_view();
