// Alt-X: the exit question, and the hang-up question while a call is up.
#include "console/widgets.h"
#include "app/commands.h"
#include "base/run_state.h"
#include "config/session.h"
#include "modem/connection.h"
#include "port/serial_port.h"
#include "ui/connection_screens.h"

void command_exit()
{
    if (ask_yes_no("Exit Kestrova?", 1) != 1)
        return;
    // A direct line has no call to keep up: its device is closed as the program ends.
    if (connection.online && port_direct_call())
        connection_change(0, session.baud, connection_screens);
    if (connection.online) {
        int answer = ask_yes_no("Hang-up the modem?", 1);
        if (answer < 0)
            return;
        if (answer == 1)
            modem_hangup(connection_screens);
    }
    exit_requested = true;
}
