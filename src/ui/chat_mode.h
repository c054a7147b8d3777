// Alt-Y: typing to the remote side in a window below the terminal.
#pragma once

void chat_mode();
