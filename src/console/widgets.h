// Modal dialog widgets on pop-up windows: each draws, waits for keys, closes its box
// and leaves the screen as it found it, with the cursor hidden.
#pragma once

#include <string>

#include "console/keyboard.h"
#include "console/popup.h"

// A centred box with the text (lines separated by '\n'); returns without waiting.
Popup *message_box_open(const char *title, const char *text);
void message_close(Popup *popup);
// Shows the box until a key is pressed (the key is consumed).
void message_wait(const char *title, const char *text);
// Shows the box without a title for ms milliseconds.
void message_flash(const char *text, int ms);

// 1 Yes, 0 No, -1 Esc.
int ask_yes_no(const char *question, int default_yes);

// Edits text in place on one row. Exit mode 1 also accepts with Up, Down, PgUp, PgDn,
// Tab and Shift-Tab, exit mode 2 also with F1..F12; last_key receives the ending key.
// 1 accepted, 0 cancelled (with exit mode 1 or more the edited text is kept even then).
// The first character typed replaces the text, unless begun: the text is then what the
// user has started typing already, and keys go on from its end.
int line_edit(int x, int y, int width, char *buffer, int maximum, int attr, int exit_mode = 0,
              KeyCode *last_key = nullptr, bool masked = false, bool begun = false);

// line_edit for any text: every typed character, code page 437's and the others (CJK, an
// emoji), each in the cells it takes; at most `maximum` characters. Accepted with Enter
// (1, the text changed), cancelled with Esc (0, the text as it was).
int line_edit_text(int x, int y, int width, std::u32string &text, int maximum, int attr);

// A boxed prompt around line_edit (masked: a secret, shown as stars; begun as there). 1
// accepted with Enter, 0 cancelled with Esc.
int prompt_input(const char *title, const char *prompt, char *buffer, int maximum, int field_width,
                 bool masked = false, bool begun = false);
// The same box around line_edit_text.
int prompt_input_text(const char *title, const char *prompt, std::u32string &text, int maximum, int field_width);

// Where a menu stands and how its items are laid out; the defaults centre it.
struct MenuPlacement {
    int x = -1;           // top-left corner, ignored when the box would not fit there
    int y = -1;
    int text_offset = 0;  // items' (and prompt's) column in the box; 0: items at 7, prompt at 2
    int width = 0;        // the box's width; 0: from the items, prompt and title
};

// A vertical menu; "&" marks an item's hot key. The chosen index, or -1 for Esc.
int menu_choose(const char *title, const char *const *items, int count, int start, const char *prompt,
                const MenuPlacement &placement = {});

// A list at (x, y), moved to fit the screen. The chosen index, or -1 for Esc.
int list_choose(int x, int y, const char *title, const char *const *items, int count, int start);

// A horizontal bar of items on a row, and the selected item's description below it.
void menu_bar_draw(int row, const char *const *items, const char *const *descriptions, int count, int selected);
// The item whose hot key (its first later capital, as in "eXit", else its first
// character) is the key, or -1.
int menu_bar_hotkey(const char *const *items, int count, KeyCode key);

// A BEL to the terminal when the `sound` setting is on.
void beep();

