// The modem's device: the master side of a pseudo-terminal whose slave side the terminal
// program opens as its serial port.
#pragma once

#include <string>

struct PtyDevice {
    int master = -1;
    std::string path;   // the slave side, e.g. /dev/pts/3
    std::string link;   // a symbolic link made to it, removed at close
};

// Opens the pair and puts the slave side in raw mode, as a serial line is. false on failure.
bool pty_device_open(PtyDevice &dev, std::string &error);
// Makes link a symbolic link to the device (replacing an older link, never another file).
bool pty_device_link(PtyDevice &dev, const std::string &link, std::string &error);
void pty_device_close(PtyDevice &dev);

// Opens a new pseudo-terminal pair for a local program run as the far side; the slave is
// raw as well. Returns the master, -1 on failure.
int pty_pair_open(int &slave);
void pty_make_raw(int fd);
