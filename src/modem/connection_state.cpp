#include "modem/connection_state.h"

// Carrier detect starts as "not read yet", so the first reading cannot count as a change.
ConnectionState connection = {0, 0, "", -1, false, false, "", 0, 0, -1};

void connection_state_reset()
{
    connection = ConnectionState{};
    connection.entry_index = -1;
    connection.last_carrier = -1;
}
