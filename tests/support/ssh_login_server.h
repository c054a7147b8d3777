// A small SSH server made with libssh's server API, in the test's own process, for the
// ways of logging in that sshd cannot check here without a system account's password:
// one session after another, the methods asked for, "secret" as the password and "4711" as
// the answer to its one keyboard-interactive prompt; it greets on the shell and closes.
// It counts the sessions and the passwords and answers it refused.
#pragma once

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <thread>

extern const char *const kLoginGreeting;
extern const char *const kLoginPrompt;

class LoginServer {
public:
    explicit LoginServer(int methods);
    ~LoginServer();
    LoginServer(const LoginServer &) = delete;
    LoginServer &operator=(const LoginServer &) = delete;
    bool listening() const { return listening_; }
    int port() const { return port_; }
    int sessions() const { return sessions_; }
    int refused_logins() const { return refused_logins_; }

private:
    void serve();
    void serve_one(ssh_session session);

    int methods_;
    int port_ = 0;
    ssh_bind bind_ = nullptr;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    std::atomic<int> refused_logins_{0};
    std::thread thread_;
};
