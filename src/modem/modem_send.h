// Sending modem command strings and macros written in the settings' notation
// (port_send_notation: "^x" is Ctrl-x, "^^" a caret, "~" a pause).
#pragma once

// Translates the notation and sends the text through the port in blocks of 256 bytes; Esc
// calls off a block the far side holds back, and the rest of the text with it.
void modem_send(const char *text);

// Sends `minit` when a port is open and the string is not empty.
void modem_init();
