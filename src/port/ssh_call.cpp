#include "port/ssh_call.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "base/file_handle.h"
#include "base/helpers.h"
#include "platform/net.h"
#include "platform/process_env.h"
#include "platform/user_places.h"
#include "platform/wait.h"
#include "port/ssh_library.h"

namespace {

enum class Phase {
    handshake, host_key, auth_none, auth_agent, auth_keys, auth_password, auth_kbdint, auth_kbdint_asked,
    auth_asked_password, channel, pty, shell, ready, failed
};

constexpr int kPumpChunk = 16384;
constexpr int kPumpPollMs = 100;

void wipe(char *text, size_t size)
{
    volatile char *p = text;
    for (size_t i = 0; i < size; ++i)
        p[i] = '\0';
}

}  // namespace

struct SshCall {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    int socket = -1;
    Phase phase = Phase::handshake;
    int methods = 0;
    bool agent_tried = false;
    bool password_refused = false;  // a password was tried and refused
    bool password_asked = false;
    bool kbdint_secret_seen = false;  // keyboard-interactive's round of one secret prompt came
    bool stored_in_kbdint = false;    // and the entry's password answered it
    char typed[256] = "";             // what the user typed there
    char host[kNetHostMax + 1] = "";
    std::string known_hosts = "~/.ssh/known_hosts";  // as the warning names it
    char password[256] = "";
    char terminal_type[41] = "ansi";
    std::atomic<int> columns{80};
    std::atomic<int> rows{24};
    ssh_callbacks_struct callbacks{};
    const SshPrompts *prompts = nullptr;  // while a step runs: where a key's passphrase is asked
    std::thread pump;
    std::atomic<bool> stop{false};
    int near_end = -1;  // the pump's end of the socket pair
    int stop_pipe[2] = {-1, -1};
};

namespace {

SshStep failed(SshCall *call, char *why, size_t size, const char *text)
{
    call->phase = Phase::failed;
    wipe(call->password, sizeof call->password);
    wipe(call->typed, sizeof call->typed);
    snprintf(why, size, "%s", text);
    return SshStep::failed;
}

SshStep refused(SshCall *call, char *why, size_t size, const char *text)
{
    failed(call, why, size, text);
    return SshStep::refused;
}

// libssh appends a new host key after the file's last byte: a last line without its
// newline would have the new entry glued onto it, and both be lost.
void end_last_line(const std::string &path)
{
    FileHandle file = file_open(path.c_str(), "rb+");
    if (!file || fseek(file.get(), -1, SEEK_END) != 0)
        return;  // none yet, or empty
    int last = fgetc(file.get());
    if (last == EOF || last == '\n' || fseek(file.get(), 0, SEEK_END) != 0)
        return;
    fputc('\n', file.get());
    file_close(file);
}

// The host key against known_hosts: ok, asked and recorded, or refused.
SshStep check_host_key(SshCall *call, const SshPrompts &prompts, char *why, size_t size)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(call->session, &key) != SSH_OK)
        return failed(call, why, size, "the server sent no host key");
    unsigned char *hash = nullptr;
    size_t hash_length = 0;
    int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_length);
    ssh_key_free(key);
    if (rc != 0)
        return failed(call, why, size, "cannot read the host key");
    char *fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_length);
    ssh_clean_pubkey_hash(&hash);
    std::string shown = fingerprint != nullptr ? fingerprint : "?";
    ssh_string_free_char(fingerprint);

    switch (ssh_session_is_known_server(call->session)) {
    case SSH_KNOWN_HOSTS_OK:
        return SshStep::working;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        if (prompts.warn != nullptr) {
            char text[400];
            snprintf(text, sizeof text,
                     "WARNING: the host key of %.50s has CHANGED.\n"
                     "It is now %.60s\n"
                     "Someone may be listening in: Kestrova does not connect.\n"
                     "If the change is expected, remove the old key from %.100s.",
                     call->host, shown.c_str(), call->known_hosts.c_str());
            prompts.warn(prompts.context, "Host key changed", text);
        }
        // Short enough for the Redial box's last-attempt line, so it is seen whole there too.
        return refused(call, why, size, "HOST KEY CHANGED: call refused");
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (prompts.trust_host_key == nullptr || !prompts.trust_host_key(prompts.context, call->host, shown.c_str()))
            return refused(call, why, size, "the host key was not trusted");
        if (call->known_hosts.rfind("~", 0) != 0)
            end_last_line(call->known_hosts);
        if (ssh_session_update_known_hosts(call->session) != SSH_OK)
            return refused(call, why, size, "cannot record the host key in known_hosts");
        return SshStep::working;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    return refused(call, why, size, "cannot read known_hosts");
}

// The next way of logging in the server allows and this call has.
Phase next_auth(const SshCall *call, Phase after)
{
    const Phase order[] = {Phase::auth_agent, Phase::auth_keys, Phase::auth_password, Phase::auth_kbdint,
                           Phase::auth_kbdint_asked, Phase::auth_asked_password};
    bool past = after == Phase::auth_none;
    for (Phase p : order) {
        if (!past) {
            past = p == after;
            continue;
        }
        if ((p == Phase::auth_agent || p == Phase::auth_keys) && (call->methods & SSH_AUTH_METHOD_PUBLICKEY) == 0)
            continue;
        if (p == Phase::auth_agent && !ssh_agent_usable())
            continue;
        if (p == Phase::auth_password && ((call->methods & SSH_AUTH_METHOD_PASSWORD) == 0 || call->password[0] == '\0'))
            continue;
        if (p == Phase::auth_kbdint && (call->methods & SSH_AUTH_METHOD_INTERACTIVE) == 0)
            continue;
        // Once more, asking the user, when the entry's password was refused there.
        if (p == Phase::auth_kbdint_asked && !call->stored_in_kbdint)
            continue;
        // Keyboard-interactive asks the user already: one question of a secret per call.
        if (p == Phase::auth_asked_password &&
            ((call->methods & SSH_AUTH_METHOD_PASSWORD) == 0 || (call->methods & SSH_AUTH_METHOD_INTERACTIVE) != 0))
            continue;
        return p;
    }
    return Phase::failed;
}

// One keyboard-interactive round; SSH_AUTH_INFO is answered through the prompts.
// A host that takes no password method asks for it this way instead: a round of one
// secret prompt is answered with the entry's password on the first try, and what the user
// types there is the password that may be kept.
int kbdint(SshCall *call, const SshPrompts &prompts)
{
    int rc = ssh_userauth_kbdint(call->session, nullptr, nullptr);
    while (rc == SSH_AUTH_INFO) {
        int count = ssh_userauth_kbdint_getnprompts(call->session);
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char *prompt = ssh_userauth_kbdint_getprompt(call->session, static_cast<unsigned>(i), &echo);
            char answer[256] = "";
            bool password_round = count == 1 && echo == 0 && !call->kbdint_secret_seen;
            if (password_round)
                call->kbdint_secret_seen = true;
            if (password_round && call->phase == Phase::auth_kbdint && call->password[0] != '\0' &&
                (call->methods & SSH_AUTH_METHOD_PASSWORD) == 0) {
                copy_bounded(answer, call->password, sizeof answer);
                call->stored_in_kbdint = true;
            } else if (prompts.answer == nullptr ||
                       !prompts.answer(prompts.context, prompt != nullptr ? prompt : "", echo != 0, answer,
                                       sizeof answer)) {
                wipe(answer, sizeof answer);
                return SSH_AUTH_DENIED;
            } else if (password_round) {
                copy_bounded(call->typed, answer, sizeof call->typed);
            }
            ssh_userauth_kbdint_setanswer(call->session, static_cast<unsigned>(i), answer);
            wipe(answer, sizeof answer);
        }
        rc = ssh_userauth_kbdint(call->session, nullptr, nullptr);
    }
    return rc;
}

// The password, asked of the user once. false when none was given.
bool ask_password(SshCall *call, const SshPrompts &prompts)
{
    call->password_asked = true;
    wipe(call->password, sizeof call->password);
    if (prompts.answer == nullptr)
        return false;
    char *user = nullptr;
    char prompt[kNetHostMax + 80];
    if (ssh_options_get(call->session, SSH_OPTIONS_USER, &user) == SSH_OK && user != nullptr)
        snprintf(prompt, sizeof prompt, "Password for %.30s@%.40s:", user, call->host);
    else
        snprintf(prompt, sizeof prompt, "Password for %.40s:", call->host);
    ssh_string_free_char(user);
    bool given = prompts.answer(prompts.context, prompt, false, call->password, sizeof call->password);
    return given && call->password[0] != '\0';
}

SshStep auth_step(SshCall *call, const SshPrompts &prompts, char *why, size_t size)
{
    int rc = SSH_AUTH_ERROR;
    switch (call->phase) {
    case Phase::auth_none:
        rc = ssh_userauth_none(call->session, nullptr);
        break;
    case Phase::auth_agent:
        rc = ssh_agent_login(call->session);
        break;
    case Phase::auth_keys:
        rc = ssh_userauth_publickey_auto(call->session, nullptr, nullptr);
        break;
    case Phase::auth_password:
        rc = ssh_userauth_password(call->session, nullptr, call->password);
        break;
    case Phase::auth_kbdint:
    case Phase::auth_kbdint_asked:
        rc = kbdint(call, prompts);
        break;
    case Phase::auth_asked_password:
        if (!call->password_asked && !ask_password(call, prompts))
            return refused(call, why, size,
                           call->password_refused ? "login refused: wrong password?" : "login refused: no password given");
        rc = ssh_userauth_password(call->session, nullptr, call->password);
        break;
    default:
        break;
    }
    if (rc == SSH_AUTH_AGAIN)
        return SshStep::working;
    if (rc == SSH_AUTH_SUCCESS) {
        if (prompts.password_worked != nullptr) {
            if (call->phase == Phase::auth_asked_password)
                prompts.password_worked(prompts.context, call->password);
            else if (call->typed[0] != '\0')
                prompts.password_worked(prompts.context, call->typed);
        }
        wipe(call->password, sizeof call->password);
        wipe(call->typed, sizeof call->typed);
        call->phase = Phase::channel;
        return SshStep::working;
    }
    if (rc == SSH_AUTH_ERROR)
        return failed(call, why, size, "the connection failed while logging in");
    if (call->phase == Phase::auth_none)
        call->methods = ssh_userauth_list(call->session, nullptr);
    Phase tried = call->phase;
    if (tried == Phase::auth_password || tried == Phase::auth_asked_password ||
        (tried == Phase::auth_kbdint && call->stored_in_kbdint))
        call->password_refused = true;
    if (tried == Phase::auth_kbdint || tried == Phase::auth_kbdint_asked) {
        call->kbdint_secret_seen = false;
        wipe(call->typed, sizeof call->typed);
    }
    call->phase = next_auth(call, tried);
    if (call->phase == Phase::failed) {
        if (tried == Phase::auth_none)
            return refused(call, why, size, "no login method the server accepts");
        if (call->password_refused)
            return refused(call, why, size, "login refused: wrong password?");
        return refused(call, why, size, "login refused");
    }
    return SshStep::working;
}

// libssh asks for the passphrase of an encrypted key of the user's.
int key_passphrase(const char *, char *buf, size_t len, int, int, void *userdata)
{
    auto *call = static_cast<SshCall *>(userdata);
    if (call->prompts == nullptr || call->prompts->answer == nullptr || len == 0)
        return -1;
    return call->prompts->answer(call->prompts->context, "Passphrase of your SSH key:", false, buf, len) ? 0 : -1;
}

// To the port's end of the pair: a port that is not reading holds the pump, never past a stop.
bool pump_to_port(SshCall *call, const char *data, int n)
{
    int done = 0;
    while (done < n) {
        int put = net_write_some(call->near_end, reinterpret_cast<const unsigned char *>(data + done), n - done);
        if (put < 0)
            return false;
        done += put;
        if (done < n) {
            if (call->stop)
                return false;
            net_wait_writable(call->near_end, kPumpPollMs);
        }
    }
    return true;
}

void pump_main(SshCall *call)
{
    char buffer[kPumpChunk];
    int ssh_fd = ssh_get_fd(call->session);
    int last_columns = call->columns, last_rows = call->rows;
    for (;;) {
        // What libssh holds already goes first: a write may have read it in.
        int got;
        while ((got = ssh_channel_read_nonblocking(call->channel, buffer, sizeof buffer, 0)) > 0)
            if (!pump_to_port(call, buffer, got))
                return;
        if (got == SSH_ERROR || ssh_channel_is_eof(call->channel) || ssh_channel_is_closed(call->channel))
            return;
        if (call->stop)
            return;
        if (call->columns != last_columns || call->rows != last_rows) {
            last_columns = call->columns;
            last_rows = call->rows;
            ssh_channel_change_pty_size(call->channel, last_columns, last_rows);
        }
        int fds[3] = {ssh_fd, call->near_end, call->stop_pipe[0]};
        unsigned events[3] = {0, 0, 0};
        platform_wait(fds, events, 3, kPumpPollMs);
        if (events[2] != 0)
            return;
        if (events[1] != 0) {
            int code = 0;
            int n = net_read(call->near_end, reinterpret_cast<unsigned char *>(buffer), sizeof buffer, &code);
            if (n < 0)
                return;
            if (n > 0 && ssh_channel_write(call->channel, buffer, static_cast<uint32_t>(n)) == SSH_ERROR)
                return;
        }
    }
}

void pump_run(SshCall *call)
{
    pump_main(call);
    // The far side or a failure ended it: the port sees the pair close, as a hang-up.
    net_close(call->near_end);
    call->near_end = -1;
}

}  // namespace

SshCall *ssh_call_begin(int fd, const NetAddress &address, const char *password, const char *terminal_type,
                        int columns, int rows)
{
    auto *call = new SshCall;
    call->socket = fd;
    snprintf(call->host, sizeof call->host, "%s", address.host);
    snprintf(call->password, sizeof call->password, "%s", password != nullptr ? password : "");
    snprintf(call->terminal_type, sizeof call->terminal_type, "%s", terminal_type);
    call->columns = columns;
    call->rows = rows;
    ssh_library_prepare();
    call->session = ssh_new();
    if (call->session == nullptr) {
        call->phase = Phase::failed;
        return call;
    }
    ssh_session s = call->session;
    ssh_options_set(s, SSH_OPTIONS_HOST, address.host);
    unsigned int port = static_cast<unsigned int>(address.port);
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    if (address.user[0] != '\0')
        ssh_options_set(s, SSH_OPTIONS_USER, address.user);
    // Only what is named here: no ~/.ssh/config, and the files of $HOME, not of the passwd entry.
    bool no = false;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // libssh's own log would go to the terminal the screen is drawn on.
    int quiet = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    // $HOME's .ssh where HOME is set, else the profile's (Windows, whose own ssh keeps it there).
    char home[1024];
    std::string dir;
    if (platform_getenv("HOME", home, sizeof home) && home[0] != '\0')
        dir = std::string(home) + "/.ssh";
    else if (std::string profile = platform_user_places().home; !profile.empty())
        dir = profile + "/.ssh";
    if (!dir.empty()) {
        call->known_hosts = dir + "/known_hosts";
        ssh_options_set(s, SSH_OPTIONS_SSH_DIR, dir.c_str());
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, call->known_hosts.c_str());
    }
    socket_t sock = fd;
    ssh_options_set(s, SSH_OPTIONS_FD, &sock);
    call->callbacks.userdata = call;
    call->callbacks.auth_function = key_passphrase;
    ssh_callbacks_init(&call->callbacks);
    ssh_set_callbacks(s, &call->callbacks);
    ssh_set_blocking(s, 0);
    return call;
}

SshStep ssh_call_step(SshCall *call, const SshPrompts &prompts, char *why, size_t size)
{
    if (size > 0)
        why[0] = '\0';
    int rc = SSH_OK;
    switch (call->phase) {
    case Phase::handshake:
        rc = ssh_connect(call->session);
        if (rc == SSH_AGAIN)
            return SshStep::working;
        if (rc != SSH_OK) {
            char text[200];
            snprintf(text, sizeof text, "SSH handshake failed: %.150s", ssh_get_error(call->session));
            return failed(call, why, size, text);
        }
        call->phase = Phase::host_key;
        return SshStep::working;
    case Phase::host_key: {
        SshStep checked = check_host_key(call, prompts, why, size);
        if (checked != SshStep::working)
            return checked;
        call->phase = Phase::auth_none;
        return SshStep::working;
    }
    case Phase::auth_none:
    case Phase::auth_agent:
    case Phase::auth_keys:
    case Phase::auth_password:
    case Phase::auth_kbdint:
    case Phase::auth_kbdint_asked:
    case Phase::auth_asked_password: {
        call->prompts = &prompts;
        SshStep step = auth_step(call, prompts, why, size);
        call->prompts = nullptr;
        return step;
    }
    case Phase::channel:
        if (call->channel == nullptr)
            call->channel = ssh_channel_new(call->session);
        if (call->channel == nullptr)
            return failed(call, why, size, "cannot open a channel");
        rc = ssh_channel_open_session(call->channel);
        if (rc == SSH_AGAIN)
            return SshStep::working;
        if (rc != SSH_OK)
            return failed(call, why, size, "the server refused a session channel");
        call->phase = Phase::pty;
        return SshStep::working;
    case Phase::pty:
        rc = ssh_channel_request_pty_size(call->channel, call->terminal_type, call->columns, call->rows);
        if (rc == SSH_AGAIN)
            return SshStep::working;
        if (rc != SSH_OK)
            return failed(call, why, size, "the server refused a terminal");
        call->phase = Phase::shell;
        return SshStep::working;
    case Phase::shell:
        rc = ssh_channel_request_shell(call->channel);
        if (rc == SSH_AGAIN)
            return SshStep::working;
        if (rc != SSH_OK)
            return failed(call, why, size, "the server refused a shell");
        call->phase = Phase::ready;
        return SshStep::ready;
    case Phase::ready:
        return SshStep::ready;
    case Phase::failed:
        break;
    }
    return failed(call, why, size, "the SSH call failed");
}

int ssh_call_run(SshCall *call, int *line_fd)
{
    if (call->phase != Phase::ready)
        return 0;
    int pair[2];
    if (!net_socket_pair(pair))
        return 0;
    if (!net_socket_pair(call->stop_pipe)) {
        net_close(pair[0]);
        net_close(pair[1]);
        return 0;
    }
    // From here the thread writes blocking; a server that stops taking data holds it at
    // most this long, so a hang-up never waits for ever.
    long timeout_s = 10;
    ssh_options_set(call->session, SSH_OPTIONS_TIMEOUT, &timeout_s);
    ssh_set_blocking(call->session, 1);
    call->near_end = pair[0];
    try {
        call->pump = std::thread(pump_run, call);
    } catch (const std::system_error &) {
        net_close(pair[0]);
        net_close(pair[1]);
        call->near_end = -1;
        return 0;
    }
    *line_fd = pair[1];
    return 1;
}

void ssh_call_set_window(SshCall *call, int columns, int rows)
{
    if (call == nullptr)
        return;
    call->columns = columns;
    call->rows = rows;
}

void ssh_call_end(SshCall *call)
{
    if (call == nullptr)
        return;
    call->stop = true;
    if (call->stop_pipe[1] >= 0) {
        const unsigned char one = 1;
        net_write(call->stop_pipe[1], &one, 1, 100);
    }
    if (call->pump.joinable())
        call->pump.join();
    if (call->near_end >= 0)
        net_close(call->near_end);
    net_close(call->stop_pipe[0]);
    net_close(call->stop_pipe[1]);
    if (call->channel != nullptr) {
        ssh_channel_close(call->channel);
        ssh_channel_free(call->channel);
    }
    if (call->session != nullptr) {
        if (ssh_is_connected(call->session))
            ssh_disconnect(call->session);
        ssh_free(call->session);
    }
    else
        net_close(call->socket);  // a session, once made, owns the socket and closes it
    wipe(call->password, sizeof call->password);
    wipe(call->typed, sizeof call->typed);
    delete call;
}
