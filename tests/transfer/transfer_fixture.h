// What the transfer tests share: a scripted line in memory for the framing and the
// engines, a quiet keyboard, and lrzsz programs on the far end of a pseudo-terminal.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"
#include "ui/transfer_commands.h"

// Settings at their defaults, the framing reset, keys from a pseudo-terminal nobody types on.
void transfer_test_setup();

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

// An lrzsz program on the far side of COM1; a relay moves bytes between the
// pseudo-terminal and the program's pipes, so the program never touches the terminal.
// Line faults for the relay: one bit flipped in every nth byte of one direction, and a
// program that dies in the middle.
struct RelayNoise {
    long every = 0;             // 0: a clean line
    bool toward_kestrova = true;
    long kill_after = 0;        // above 0: SIGKILL once that many bytes went toward Kestrova
    long pace_toward_far = 0;   // above 0: bytes a second taken from the line toward the program
};

class LrzszPeer {
public:
    // on_port false: the near side is not opened as COM1 but left raw in slave() for the caller.
    LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise = {},
              bool on_port = true);
    long corrupted() const { return corrupted_; }
    int slave() const { return slave_; }
    // The CPU time the relay thread has used so far (this process's time minus it is ours).
    double relay_cpu_seconds();
    ~LrzszPeer();
    // The program's exit status, waiting at most timeout_ms (-1 when it had to be killed).
    int wait(int timeout_ms);
    std::string errors() const;

private:
    int master_ = -1;
    int slave_ = -1;
    ChildProcess child_;
    int to_child_ = -1;    // child_'s pipes, for the relay
    int from_child_ = -1;
    std::string err_path_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
    RelayNoise noise_;
    std::atomic<long> corrupted_{0};
};
