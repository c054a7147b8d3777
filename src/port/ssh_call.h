// An SSH call (libssh) on a connected socket: the handshake, the host key checked against
// known_hosts in the user's .ssh ($HOME's, else the profile's), logging in (the ssh agent,
// the user's keys, the entry's password, keyboard-interactive), then a shell channel with a
// pty of the emulation's terminal type.
// Every step is taken without blocking, so the dialer keeps counting; the questions go to
// the SshPrompts given. Once the shell runs, a thread of its own moves the channel's data
// to and from one end of a socket pair, which the port then reads and writes as any
// connection. No agent or X11 forwarding is ever asked for.
#pragma once

#include <cstddef>

#include "port/net_address.h"

// What the call asks of the user; either call may be null (an unknown host is then refused,
// and keyboard-interactive is not tried).
struct SshPrompts {
    void *context;
    // "Trust this host key? SHA256:..." for a host not in known_hosts; true to record it.
    bool (*trust_host_key)(void *context, const char *host, const char *fingerprint);
    // One keyboard-interactive prompt; echo false for a secret. false when the user gave up.
    bool (*answer)(void *context, const char *prompt, bool echo, char *out, size_t size);
    // A warning the user must see (a changed host key), lines separated by '\n'; may be null.
    void (*warn)(void *context, const char *title, const char *text);
};

struct SshCall;

enum class SshStep { working, ready, failed };

// Takes over the socket. The password (may be empty) is copied and wiped once used.
SshCall *ssh_call_begin(int fd, const NetAddress &address, const char *password, const char *terminal_type,
                        int columns, int rows);
// One step further; failed with the reason in why (never containing the password).
SshStep ssh_call_step(SshCall *call, const SshPrompts &prompts, char *why, size_t size);
// After ready: the thread starts; *line_fd is the end the port uses (owned by the caller).
int ssh_call_run(SshCall *call, int *line_fd);
// A new window size for the pty, passed on by the thread.
void ssh_call_set_window(SshCall *call, int columns, int rows);
// Ends the call (the thread stopped, the session closed) and frees it; null is nothing.
void ssh_call_end(SshCall *call);
