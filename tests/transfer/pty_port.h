// COM1 on a pseudo-terminal pair for the transfer tests that put a far program (lrzsz,
// C-Kermit) on the other end: the port is opened on the device side, and the master,
// raw, is the test's. POSIX only, as those tests are.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "port/serial_port.h"

// The master, or -1 when the pair or the port could not be opened (port_error_text says
// why for the port). KESTROVA_COM1 names the device side until the test unsets it.
inline int open_port_on_pty()
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    setenv("KESTROVA_COM1", ttyname(slave), 1);
    bool opened = port_open(1) == 1;
    close(slave);
    if (!opened) {
        close(master);
        return -1;
    }
    struct termios raw {};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    return master;
}
