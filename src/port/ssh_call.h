// An SSH call (libssh) on a connected socket: the handshake, the host key checked against
// known_hosts in the user's .ssh ($HOME's, else the profile's), logging in (the ssh agent,
// the user's keys, the entry's password, keyboard-interactive, else a password asked of the
// user), then a shell channel with a pty of the emulation's terminal type.
// Every step is taken without blocking, so the dialer keeps counting; the questions go to
// the SshPrompts given. Once the shell runs, a thread of its own moves the channel's data
// to and from one end of a socket pair, which the port then reads and writes as any
// connection. No agent or X11 forwarding is ever asked for.
#pragma once

#include <cstddef>

#include "port/net_address.h"

// What the call asks of the user; any call may be null (an unknown host is then refused,
// and neither keyboard-interactive nor a password the user would type is tried).
struct SshPrompts {
    void *context;
    // "Trust this host key? SHA256:..." for a host not in known_hosts; true to record it.
    bool (*trust_host_key)(void *context, const char *host, const char *fingerprint);
    // One keyboard-interactive prompt, a key's passphrase, or the password when the server
    // takes one and the entry's did not work; echo false for a secret. false when the user
    // gave up.
    bool (*answer)(void *context, const char *prompt, bool echo, char *out, size_t size);
    // A warning the user must see (a changed host key), lines separated by '\n'; may be null.
    void (*warn)(void *context, const char *title, const char *text);
    // The password the user typed logged in: it may be kept for the next call. May be null.
    void (*password_worked)(void *context, const char *password);
};

struct SshCall;

// refused: failed in a way the same call would fail again (the host key or the login was
// refused), so it is not to be made again unasked.
enum class SshStep { working, ready, failed, refused };

// Takes over the socket. The password (may be empty) is copied and wiped once used.
SshCall *ssh_call_begin(int fd, const NetAddress &address, const char *password, const char *terminal_type,
                        int columns, int rows);
// One step further; failed or refused with the reason in why (never containing the password).
SshStep ssh_call_step(SshCall *call, const SshPrompts &prompts, char *why, size_t size);
// After ready: the thread starts; *line_fd is the end the port uses (owned by the caller).
int ssh_call_run(SshCall *call, int *line_fd);
// A new window size for the pty, passed on by the thread.
void ssh_call_set_window(SshCall *call, int columns, int rows);
// Ends the call (the thread stopped, the session closed) and frees it; null is nothing.
void ssh_call_end(SshCall *call);
