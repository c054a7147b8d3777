// What the transfer tests share: a scripted line in memory for the framing and the
// engines, a quiet keyboard, and lrzsz programs on the far end of COM1 (lrzsz_peer.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lrzsz_peer.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"
#include "ui/transfer_commands.h"

// n bytes of the pseudo-random sequence seed picks.
std::string random_bytes(size_t n, unsigned seed);
// As random_bytes, but not ending in SUB, so Xmodem's padding rule keeps all of it.
std::string xmodem_payload(size_t n, unsigned seed);

// The program at its defaults (program_state_reset), the framing reset, keys from a
// terminal nobody types on.
void transfer_test_setup();

// Makes the folder and puts downloads there.
void transfer_test_download_to(const std::string &folder);

// The transfer window for the engines under test; it closes without a pause.
const TransferView *test_window();
// The transfer commands on the port, without their closing pauses.
TransferRun test_run();

// A line of these buffers for the engines (line()), or for the framing called directly
// (install() points the Zmodem link and the Xmodem reader at it).
struct MemoryLine {
    std::vector<unsigned char> input;
    size_t pos = 0;
    std::vector<unsigned char> output;
    // When at least 0: Esc is queued once this many bytes have been read, the line is quiet
    // for that one wait, and bytes come one at a time (none is ever waiting unread).
    long esc_at = -1;
    bool esc_given = false;
    // Keeps received bytes out of sight until read (the sender then never looks back
    // while streaming), and makes purging a no-op.
    bool trickle = false;
    bool keep_on_purge = false;
    TransferLine line() const;
    void install();
    void feed(const std::string &bytes);
    void feed(const std::vector<unsigned char> &bytes);
};
extern MemoryLine memory_line;

// Scripted keys for the modal commands: each key wait that finds the queue empty keeps
// the screen and takes the next key.
void key_script(const std::vector<int> &keys);
void key_script_end();
// Whether a screen kept at a key wait since key_script showed the text.
bool screen_seen(const std::string &text);

// Bytes the framing sends, captured (for building scripts and checking encodings).
std::vector<unsigned char> capture_output(void (*send)());
