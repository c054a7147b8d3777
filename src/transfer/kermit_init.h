// Kermit's Send-Init exchange: the fields each side offers in its S packet (or in the ACK
// that answers it) and what both then use.
#pragma once

#include <cstddef>
#include <string>

#include "transfer/kermit_packets.h"

// One side's offer, as it goes in the S packet or its ACK.
struct KermitInit {
    int maxl = 80;            // the longest normal packet this side takes
    int timeout_s = 5;        // how long the other side is to wait for this one
    int npad = 0;
    unsigned char padc = 0;
    unsigned char eol = '\r';
    unsigned char qctl = '#';
    unsigned char qbin = 'N';  // 'Y': will if asked; 'N': will not; else the prefix asked for
    int check_type = 1;
    unsigned char rept = ' ';  // ' ': none
    bool long_packets = false;
    bool windows = false;
    bool attributes = false;
    bool resend = false;       // recovery of a partial file (the RESEND capability)
    int window = 1;
    int maxlx = 500;           // the longest long packet this side takes
    bool streaming = false;    // can stream (its WHATAMI says so)
    bool whatami = false;      // the WHATAMI field was present
};

// What both sides use once the exchange is done.
struct KermitParams {
    int send_max = 80;        // the longest packet we may send
    int peer_timeout_ms = 5000;
    int check_type = 1;
    KermitCoding send_coding;     // prefixes in what we send
    KermitCoding receive_coding;  // prefixes in what the other side sends
    bool attributes = false;
    bool resend = false;
    int window = 1;
    bool streaming = false;
    int npad = 0;
    unsigned char padc = 0;
    unsigned char eol = '\r';
    bool seven_bit = false;   // the other side asked for 8th-bit prefixing
};

// Ours: everything this engine can do; streaming offered only on a reliable line.
KermitInit kermit_local_init(bool reliable_line);
std::string kermit_encode_init(const KermitInit &init);
KermitInit kermit_parse_init(const std::string &data);
// The rules of the exchange; sender tells which side we are (the 8th-bit prefix and the
// check type follow who proposed what).
KermitParams kermit_negotiate(const KermitInit &ours, const KermitInit &theirs, bool sender);
// A reliable line is a network call: no speed of its own.
bool kermit_reliable_line(const TransferLine &line);
