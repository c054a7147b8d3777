/*
 * Creates a raw pseudo-terminal pair, publishes the path of its slave side, if wanted through a
 * symbolic link, and tears both down. pty_device_open builds on pty_pair_open and keeps just the
 * master open; pty_device_link needs the path it stored. pty_device_close can be repeated, since
 * it clears the link and resets the master.
 */
#include "pty_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

void pty_make_raw(int fd)
{
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return;
    cfmakeraw(&mode);
    // CLOCAL ignores the modem control lines and CREAD enables input; with VMIN 1 and VTIME 0 a
    // blocking read waits for one byte, with no timer.
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &mode);
}

int pty_pair_open(int &slave)
{
    int master = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    pty_make_raw(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

bool pty_device_open(PtyDevice &dev, std::string &error)
{
    int slave = -1;
    dev.master = pty_pair_open(slave);
    if (dev.master < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (ttyname_r(slave, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        close(slave);
        close(dev.master);
        dev.master = -1;
        return false;
    }
    dev.path = name;
    // The slave is not kept open: its last close is how a terminal program drops DTR.
    close(slave);
    return true;
}

bool pty_device_link(PtyDevice &dev, const std::string &link, std::string &error)
{
    struct stat st {};
    // lstat looks at the link itself, so a link whose old device is gone is still found and
    // replaced; symlink would fail on the existing name.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(dev.path.c_str(), link.c_str()) != 0) {
        error = "cannot make " + link + ": " + std::strerror(errno);
        return false;
    }
    dev.link = link;
    return true;
}

void pty_device_close(PtyDevice &dev)
{
    if (!dev.link.empty()) {
        char target[256];
        // readlink adds no terminator, so n gives the string its length.
        ssize_t n = readlink(dev.link.c_str(), target, sizeof target - 1);
        // Only our own link goes; another modem may have taken the name since.
        if (n > 0 && dev.path == std::string(target, static_cast<size_t>(n)))
            unlink(dev.link.c_str());
        dev.link.clear();
    }
    if (dev.master >= 0)
        close(dev.master);
    dev.master = -1;
}
