// Alt-X: the exit question, and the hang-up question while a call is up.
#include "console/widgets.h"
#include "app/commands.h"
#include "base/run_state.h"
#include "modem/connection.h"
#include "ui/connection_screens.h"

void command_exit()
{
    if (ask_yes_no("Exit Kestrova?", 1) != 1)
        return;
    if (connection.online) {
        int answer = ask_yes_no("Hang-up the modem?", 1);
        if (answer < 0)
            return;
        if (answer == 1)
            modem_hangup(connection_screens);
    }
    exit_requested = true;
}
