// The only place where the terminal sends to the remote system: replies, the
// answerback and translated keys all go through the port's primitives from here.
#pragma once

int term_transmit(const unsigned char *data, int n);
int term_transmit_byte(unsigned char b);
int term_transmit_text(const char *text);
// The ENQ answerback. Sent as it stands for now: the ^x and ~ notation is translated
// once the modem's command sender exists to do it.
int term_transmit_answerback(const char *text);
