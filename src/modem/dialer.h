// The dial engine: one manual number, or a list of directory entries tried in turn, with a
// redial pause and cycling until one connects or the user gives up. What it shows and the
// keys it obeys go through the DialerView it is given (the dialer window in ui/).
#pragma once

#include <string>

#include <cstddef>

#include "modem/connection.h"

constexpr int kDialListMax = 999;
constexpr int kLastAttemptMax = 95;
constexpr int kDialHeldMax = 4096;

// The dial in progress; the view reads it to draw.
struct DialRun {
    int list[kDialListMax];
    int count;
    int position;
    int attempt;
    char started[16];
    char attempt_time[16];
    char last[kLastAttemptMax + 1];  // how the last attempt ended
    int dial_time;
    char response[256];
    int response_length;
    char connect_line[256];
    long speed;
    unsigned char held[kDialHeldMax];  // what came after the connect line
    int held_count;
    const char *manual;
    char name[64];
    char number[320];  // a phone number, or a network address given whole
    int entry;  // the entry being dialed, -1 for a manual number
};

// What the user asked for with a key during a dial or a redial pause.
enum class DialRequest { none, cycle, quit, remove, dial_time };

// The dialer window, given to the engine at the call. `context` is handed back to each.
struct DialerView {
    void *context;
    // The window opens; the screen beneath it is kept.
    void (*open)(void *context);
    // A new attempt: the whole window for it.
    void (*attempt)(void *context, const DialRun &run);
    // The seconds left of this attempt, shown and flushed.
    void (*counting)(void *context, const DialRun &run, int seconds_left);
    // The pause after a failed attempt begins, and its seconds left (shown and flushed).
    void (*pause_begins)(void *context, const DialRun &run);
    void (*pausing)(void *context, const DialRun &run, int seconds_left);
    // The key pressed, waiting up to wait_ms for it (0: only a key already there).
    DialRequest (*request)(void *context, int wait_ms);
    // Asks for a new dial time, edited in place; false when the user kept the old one.
    bool (*ask_dial_time)(void *context, int *seconds);
    // The window goes before the terminal shows the connect line.
    void (*close)(void *context);
    // The dial is over (the window may already be gone).
    void (*finished)(void *context);
    // An SSH call's questions: a host key not yet known, and keyboard-interactive prompts
    // (echo false for a secret). Either may be null: the host is then refused, the
    // prompts not answered.
    bool (*trust_host_key)(void *context, const char *host, const char *fingerprint);
    bool (*answer)(void *context, const char *prompt, bool echo, char *out, size_t size);
    // A warning shown until a key is pressed (a changed host key); may be null.
    void (*warn)(void *context, const char *title, const char *text);
    // A password typed for an SSH login worked: true to keep it (protected) in the entry
    // named. May be null: nothing is kept.
    bool (*keep_password)(void *context, const char *entry_name);
    // The far side refused the call (the login or the host key): run.last says why, shown
    // until a key is pressed. May be null.
    void (*refused)(void *context, const DialRun &run);
};

// Dials the manual number when it is not null (the list is then ignored), else the
// listed 0-based entry indices; an entry whose call the far side refused is not dialled
// again. The index of the entry that connected, 0 for a manual number that connected, -1
// when nothing connected.
int dial_engine_run(const int *list, int count, const char *manual, const DialerView &view,
                    const ConnectionEvents &events);

// What came after the connect line in the read that brought it, for the last call that
// connected (the terminal has shown it): a script that waits for the far side's first
// prompt begins with it.
extern std::string dial_after_connect;

// Makes the entry's line, terminal and option settings current (in memory only).
void entry_apply(int index);

// The 1-based entry numbers in the text ("1 3 7-9"), kept when 1..entries, as 0-based
// indices; at most max of them. Returns how many.
int redial_queue_parse(const char *text, int entries, int *out, int max);
