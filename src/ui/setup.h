// The interactive side of the configuration: the Configure menu and its setting pages,
// the Comm Parameters screen, the COM port choice and the function-key macro editor.
// Every page is generated from the settings descriptor table.
#pragma once

// The Configure menu (Alt-O). Ends with a status-line redraw.
void setup_menu();

// One setting page: the table's rows of the group (at most `rows`, at most 40). The
// Terminal options page has the line settings on its A item and applies its changes to
// the emulation, the status line and the port at once. 1 if anything was changed.
int setup_page(int group, const char *title, int rows, bool terminal_page);

// The Comm Parameters screen (Alt-P). Ends with a status-line redraw.
void comm_params_screen();

// Gives the serial settings to the port; reopens the port when asked to, or when the
// open port is not the one the settings name (a closed one too). A port that cannot be
// opened is reported. 1 when it opened the port, which has not had its init string yet.
int comm_apply(int reopen);

// The function-key macro editor (Alt-K).
void macro_editor();
