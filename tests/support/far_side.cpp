// Kept apart because the kernel's termios2 cannot share a file with <termios.h>.
#include "far_side.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

long far_side_speed(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<long>(t.c_ospeed);
}
