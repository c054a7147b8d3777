// Kept apart because the kernel's termios2 cannot share a file with <termios.h>.
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

long line_speed(int master_fd)
{
    // On the master side the kernel answers with the slave's settings.
    struct termios2 t {};
    if (ioctl(master_fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<long>(t.c_ospeed);
}
