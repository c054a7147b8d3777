// The only place where the terminal sends to the remote system: replies, the
// answerback and translated keys all go through the port's primitives from here.
#pragma once

int term_transmit(const unsigned char *data, int n);
int term_transmit_byte(unsigned char b);
int term_transmit_text(const char *text);
// Sends a text written in the ^x / ~ notation of the modem strings. The modem, which
// sits above the terminal, installs its sender; until then the text goes as it stands.
using TermNotationSender = void (*)(const char *text);
void term_transmit_set_notation_sender(TermNotationSender sender);

// The ENQ answerback, in that notation. 1 when something was handed on.
int term_transmit_answerback(const char *text);
