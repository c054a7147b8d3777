#include "term/connection_state.h"

ConnectionState connection;

void connection_state_reset()
{
    connection = ConnectionState{};
    connection.last_carrier = -1;
}
