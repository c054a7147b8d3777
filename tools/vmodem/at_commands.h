// The Hayes command interpreter: the command line, S-registers and result codes.
#pragma once

#include <string>

enum class Result { ok = 0, connect = 1, ring = 2, no_carrier = 3, error = 4, no_dialtone = 6, busy = 7, no_answer = 8 };

// S-registers used by name; the others are stored and shown only.
enum : int {
    S_AUTO_ANSWER = 0, S_RING_COUNT = 1, S_ESCAPE = 2, S_CR = 3, S_LF = 4, S_BS = 5,
    S_DIAL_WAIT = 6, S_CARRIER_WAIT = 7, S_COMMA_PAUSE = 8, S_GUARD = 12,
};
constexpr int kRegisterCount = 40;

struct ModemProfile {
    int s[kRegisterCount] = {};
    bool echo = true;       // E
    bool verbal = true;     // V
    bool quiet = false;     // Q
    int x_level = 4;        // X: X0 leaves the speed out of CONNECT
    int carrier_mode = 1;   // &C
    int dtr_mode = 2;       // &D: 0 ignore, 1 command mode, 2 hang up, 3 reset
};

enum class AtAction { none, dial, redial, answer, online, hang_up, reset };

struct AtOutcome {
    Result result = Result::ok;
    bool has_result = true;
    AtAction action = AtAction::none;
    std::string dial;          // what followed D (without T or P)
    bool dial_stay = false;    // the dial string ended in ';'
    std::string text;          // information lines (I, S?, &V) before the result
};

void profile_factory(ModemProfile &p);
// Runs one command line (the text after "AT"); the command line stops at the first error
// or at an action the modem has to carry out.
void at_execute(ModemProfile &p, const std::string &commands, AtOutcome &out);
// The result as the terminal sees it under V, Q and X.
std::string result_text(const ModemProfile &p, Result r, long speed);

// Collects the command line from the terminal's bytes.
struct CommandLine {
    std::string text;     // from the 'A' on
    std::string last;     // the previous line, for A/
    bool overlong = false; // more came than the buffer holds: the line ends in ERROR
};
enum class LineEvent { none, complete, repeat, erase };
// Feeds one byte; complete: text holds "AT..."; repeat: A/ asks for last again.
LineEvent command_line_feed(CommandLine &line, const ModemProfile &p, char c);
