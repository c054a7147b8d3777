#include "term/connection_state.h"

ConnectionState connection_state = {0, 0, "", 0, "", 0, 0, -1};

void connection_state_reset()
{
    connection_state = ConnectionState{};
    connection_state.last_carrier = -1;
}
