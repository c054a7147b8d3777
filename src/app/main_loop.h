// The one loop that moves received bytes to the terminal and typed keys to the commands
// or the remote system, until the exit command (or a hang-up signal) ends the program.
#pragma once

#include "app/terminal_pass.h"

void main_loop_run();
