// Names the directory screen and its edit form share.
#pragma once

inline const char *const kTerminalNames[5] = {"TTY", "ANSI-BBS", "VT102", "VT52", "AVATAR"};

inline const char *terminal_name(int terminal)
{
    return terminal >= 0 && terminal < 5 ? kTerminalNames[terminal] : "?";
}
