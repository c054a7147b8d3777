// What the terminal sent to the remote system, as the far side receives it.
#pragma once

#include <string>

void term_peer_clear();
// Everything received since the last call.
std::string term_peer_take();
