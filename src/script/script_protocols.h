// The protocols by the names scripts give them.
#pragma once

// The protocol named as the transfer menus name it, in lower case and up to its first
// blank ("zmodem", "ymodem", "1k-xmodem"); -1 for a name no protocol has.
int script_protocol_index(const char *name);
