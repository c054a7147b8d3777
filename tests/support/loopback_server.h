// A server program for a test, listening on 127.0.0.1: the test telnet server
// (tests/support/telnet_server.py) or any program told its port on the command line.
// Stopped when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

class LoopbackServer {
public:
    // The test telnet server with these arguments (--board, --raw, --exec ...); its log is log().
    bool start_telnet(const std::vector<std::string> &args, const std::string &workdir);
    // A program given a free port as `{port}` in its arguments; waits until it listens.
    bool start_on_free_port(std::vector<std::string> argv, int timeout_ms = 10000);
    // A program that listens on the port it was told of otherwise; waits until it does.
    bool start_on_port(const std::vector<std::string> &argv, int port, int timeout_ms = 10000);
    int port() const { return port_; }
    // What the server logged, then what its program wrote to standard error.
    std::string log() const { return read_file(dir_.file("server.log")) + read_file(dir_.file("server.log.program")); }
    const TempDir &dir() const { return dir_; }
    void stop()
    {
        if (child_)
            child_->stop(2000);
    }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> child_;  // a fresh one for each start
    int port_ = 0;
};

// Whether something accepts connections on 127.0.0.1:port.
bool loopback_listening(int port);
