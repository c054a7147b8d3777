// The only place where the terminal sends to the remote system. Keys of terminal mode go
// into the port's typed queue and never wait while it has room; other writes may wait for
// a line the far side holds back, until the user presses Esc; replies to the far side's
// queries and the answerback go into the port's outgoing queue and never wait.
#pragma once

int term_transmit(const unsigned char *data, int n);
// A key's bytes in terminal mode, after the keys before it.
int term_transmit_typed(const unsigned char *data, int n);
// An answer to a query (cursor position, attributes, identify): 1 when queued.
int term_transmit_reply(const char *text);
// The ENQ answerback, in the ^x notation of the modem strings ("~" pauses nothing here).
// 1 when something was handed on.
int term_transmit_answerback(const char *text);
