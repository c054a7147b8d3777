// What the test end of a pseudo-terminal needs beyond <termios.h>.
#pragma once

// The line speed of the pair as the kernel holds it (any speed, not only the B constants).
long far_side_speed(int fd);
