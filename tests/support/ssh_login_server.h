// A small SSH server made with libssh's server API, in the test's own process, for the
// ways of logging in that sshd cannot check here without a system account's password:
// one session, the methods asked for, "secret" as the password and "4711" as the answer to
// its one keyboard-interactive prompt; it greets on the shell and closes.
#pragma once

#include <libssh/libssh.h>
#include <libssh/server.h>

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

private:
    void serve();

    int methods_;
    int port_ = 0;
    ssh_bind bind_ = nullptr;
    bool listening_ = false;
    std::thread thread_;
};
