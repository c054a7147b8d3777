#include "base/run_state.h"

bool exit_requested = false;
bool doorway_mode = false;
int exit_status = 0;

void run_state_reset()
{
    exit_requested = false;
    doorway_mode = false;
    exit_status = 0;
}
