// Alt-Z: the command keys and the state of the program on one page.
#pragma once

#include <span>

#include "console/keyboard.h"

// Where a command key is listed: under "Main Functions" (two to a line), under "Other
// functions" (one to a line), or not at all.
enum class HelpGroup { none, main, other };

// One command key on the page, "Dialing directory..Alt-D": its label, dots, its name.
struct HelpEntry {
    KeyCode key;
    const char *label;
    HelpGroup group;
};

// The lines each group has on the page; an entry beyond them is not shown.
constexpr int kHelpMainEntries = 20;
constexpr int kHelpOtherEntries = 12;

// Shows the page, its command keys laid out from entries in their order, until a key; a
// key other than Enter, Esc or Alt-Z is handed back to be run as a command, 0 when none is.
KeyCode help_screen(std::span<const HelpEntry> entries);
