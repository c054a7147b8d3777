// OpenSSH's sshd for a test: on 127.0.0.1 and a free port, with its own config, host key
// and authorised client key in a temporary folder, as the current user (as root inside a
// private mount namespace, so its /run/sshd touches nothing of the machine). Every session
// runs the script at script_path() (rewrite it between calls). Stopped when the object goes.
#pragma once

#include <string>

#include "loopback_server.h"
#include "temp_dir.h"

class SshServer {
public:
    // Makes the keys and starts sshd; false (with why()) when sshd cannot run here. With
    // keys_only it offers no password login.
    bool start(const std::string &script, bool keys_only = false);
    int port() const { return server_.port(); }
    std::string user() const;
    std::string script_path() const { return dir_.file("session.sh"); }
    // The authorised client key (private, OpenSSH format), and the host key's public line.
    std::string client_key_path() const { return dir_.file("client_key"); }
    std::string host_public_key() const { return read_file(dir_.file("host_key.pub")); }
    std::string why() const { return why_; }
    // What sshd logged (a "Connection from" line for each connection).
    std::string log() const { return read_file(server_.dir().file("server.err")); }
    // As root with neither a mount namespace nor the machine's /run/sshd, sshd cannot run.
    bool cannot_run_here() const { return cannot_run_here_; }

private:
    TempDir dir_;
    LoopbackServer server_;
    std::string why_;
    bool cannot_run_here_ = false;
};

// Whether an sshd binary is installed.
bool sshd_available();
