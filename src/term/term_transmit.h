// The only place where the terminal sends to the remote system: replies, the
// answerback and translated keys all go through the port's primitives from here.
#pragma once

int term_transmit(const unsigned char *data, int n);
int term_transmit_byte(unsigned char b);
int term_transmit_text(const char *text);
// The ENQ answerback, in the ^x / ~ notation of the modem strings. 1 when something was
// handed on.
int term_transmit_answerback(const char *text);
