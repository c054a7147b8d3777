// Sending modem command strings and macros written in the settings' notation:
// "^x" is Ctrl-x, "^^" is a caret, "~" waits for the output to drain and half a second.
#pragma once

// Translates the notation and sends the text through the port in blocks of 256 bytes.
void modem_send(const char *text);

// Sends `minit` when a port is open and the string is not empty.
void modem_init();

// Makes the terminal send its answerback through modem_send, so the notation applies.
void modem_attach_terminal();

// Tests: told the size of every block modem_send hands to the port (nullptr: nobody).
void modem_set_block_observer(void (*observer)(int bytes));
