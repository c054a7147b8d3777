/*
 * Declares one global record with a 4096-byte array and a length.
 */
#pragma once
struct TermTransmitLog {
    unsigned char bytes[4096];
    int length;
};
extern TermTransmitLog term_transmit_log;
