// Sending texts written in the notation of the modem strings and macros: "^x" is Ctrl-x,
// "^^" is a caret, "~" waits for the output to drain and half a second.
#pragma once

#include "port/port_io.h"

struct NotationOptions {
    // Told the size of every block handed to the port; null: nobody.
    void (*block_observer)(void *user, int bytes) = nullptr;
    void *user = nullptr;
    // A reply the program makes on its own (the answerback): into the outgoing queue,
    // never waiting, and "~" pauses nothing.
    bool as_reply = false;
    // Who may call off a block the far side holds back; the rest of the text is then not sent.
    PortWriteWait wait = {nullptr, nullptr};
};

// Translates the notation and sends the text through the port in blocks of 256 bytes. A
// block that fails (called off, timed out, the end of the program) stops it.
void port_send_notation(const char *text, const NotationOptions &options = {});
