// The speed the terminal program set on its side of the device, as a real modem senses the
// DTE rate from the AT it receives.
#pragma once

// Bit/s of the pseudo-terminal whose master side fd is; -1 when it cannot be read.
long line_speed(int master_fd);
