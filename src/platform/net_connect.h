// What each system's network code gives the dial machinery of net_dial.cpp: one blocking
// connection attempt, made on the dial's own thread.
#pragma once

#include <functional>
#include <string>

#include "platform/net.h"

struct NetConnectOutcome {
    NetDialState state = NetDialState::failed;
    int fd = -1;      // the socket when connected
    std::string why;  // the reason otherwise
};

// Resolves host and tries each of its addresses on port; cancelled is asked between slices
// of the wait, and a dial found cancelled gives the state pending with no socket.
NetConnectOutcome net_connect(const std::string &host, int port, const std::function<bool()> &cancelled);
