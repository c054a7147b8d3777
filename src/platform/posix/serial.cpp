#include "platform/serial.h"

// termios2 (any speed through BOTHER) comes from the kernel's headers, which cannot be
// mixed with <termios.h>; everything here goes through ioctl instead.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct SpeedCode {
    long baud;
    tcflag_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The settings that a device must keep exactly for the change to count as accepted.
constexpr tcflag_t kCheckedCflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kCheckedIflags = IXON | IXOFF | INPCK;

// The kernel keeps a pseudo-terminal at 8 data bits without parity whatever it is told,
// so on one those two fields are not a refusal (a virtual modem sits on one).
bool is_pseudo_terminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    unsigned kind = major(st.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

long long now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int set_modem_line(int fd, int line, int on)
{
    int bits = line;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 1 : 0;
}

tcflag_t size_flag(int data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// A driver may round an odd speed to what its clock can make; more than 3 % off is a refusal.
bool speed_close(speed_t got, long wanted)
{
    long diff = static_cast<long>(got) - wanted;
    if (diff < 0)
        diff = -diff;
    return diff * 100 <= wanted * 3;
}


// KESTROVA_DEVICE_ROOT stands in for / wherever devices are looked for (/dev, the tty
// class in /sys, the default devices), so a test's folder holds every device the program
// finds or opens by default, and none of the machine's.
std::string system_path(const std::string &path)
{
    const char *root = getenv("KESTROVA_DEVICE_ROOT");
    return root != nullptr && root[0] != '\0' ? root + path : path;
}

// The kernel's console under each of its names: /dev/console, and every device
// console/active lists (often several, "tty0 ttyS0").
std::vector<std::string> console_devices()
{
    std::vector<std::string> paths = {system_path("/dev/console")};
    if (FILE *f = fopen(system_path("/sys/class/tty/console/active").c_str(), "re"); f != nullptr) {
        char name[256];
        while (fscanf(f, "%255s", name) == 1) {
            if (strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
                paths.push_back(system_path("/dev/") + name);
        }
        fclose(f);
    }
    return paths;
}

// ---- UUCP lock files -------------------------------------------------------------------
// minicom, picocom, lockdev and the uucp tools agree on /var/lock/LCK..<device> holding the
// owner's pid as ten ASCII digits and a newline; KESTROVA_LOCK_DIR moves the folder (tests).

std::string lock_dir()
{
    const char *dir = getenv("KESTROVA_LOCK_DIR");
    return dir != nullptr && dir[0] != '\0' ? std::string(dir) : std::string("/var/lock");
}

// The lock file of one name of a device: /dev/pts/3 is LCK..pts_3, /dev/ttyUSB0 is
// LCK..ttyUSB0, a name outside /dev is its last part.
std::string lock_file_named(std::string name)
{
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else if (size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return lock_dir() + "/LCK.." + name;
}

// The lock files an open through this path holds: the device's own name (through any
// link), and the name given when it is another, since a program that opened the link
// looks only at the lock of the link's name.
std::vector<std::string> lock_files_for(const char *device)
{
    std::vector<std::string> files;
    char real[PATH_MAX];
    files.push_back(lock_file_named(realpath(device, real) != nullptr ? real : device));
    if (std::string given = lock_file_named(device); given != files[0])
        files.push_back(given);
    return files;
}

// The forms other programs write for those names besides ours: minicom and picocom take
// the last part of the name they were given (LCK..3 for /dev/pts/3).
std::vector<std::string> others_lock_files_for(const char *device, const std::vector<std::string> &ours)
{
    std::vector<std::string> files;
    char real[PATH_MAX];
    for (std::string name : {std::string(realpath(device, real) != nullptr ? real : device), std::string(device)}) {
        if (size_t slash = name.rfind('/'); slash != std::string::npos)
            name.erase(0, slash + 1);
        std::string file = lock_dir() + "/LCK.." + name;
        if (std::find(ours.begin(), ours.end(), file) == ours.end() &&
            std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return files;
}

// The pid a lock file names: ASCII digits (the usual form) or a binary int (the old one);
// 0 when it names none.
int lock_file_pid(const std::string &file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    if (n == static_cast<ssize_t>(sizeof(int)) && (text[0] < ' ' || text[sizeof(int) - 1] < ' ')) {
        int pid = 0;
        memcpy(&pid, text, sizeof pid);
        return pid > 0 ? pid : 0;
    }
    long pid = strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<int>(pid) : 0;
}

bool process_alive(int pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

std::string process_name(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return {};
    char name[64] = {};
    if (fgets(name, sizeof name, f) == nullptr)
        name[0] = '\0';
    fclose(f);
    name[strcspn(name, "\n")] = '\0';
    return name;
}

enum class LockFile { taken, held, unavailable };

// Made under a temporary name and linked into place, so no reader ever sees a lock file
// without its pid. A lock whose process has died is taken over.
// True when the lock file exists and names a live process other than this one (or none
// that can be read); *holder receives the pid, 0 when unknown.
bool lock_file_held(const std::string &lock, int *holder)
{
    struct stat st {};
    if (lstat(lock.c_str(), &st) != 0)
        return false;
    int pid = lock_file_pid(lock);
    *holder = pid;
    return pid != getpid() && (pid == 0 || process_alive(pid));
}

LockFile lock_file_take(const std::string &lock, int *holder)
{
    *holder = 0;
    // Another program's lock counts even where we may not write a lock of our own.
    if (lock_file_held(lock, holder))
        return LockFile::held;
    *holder = 0;
    std::string temp = lock_dir() + "/LTMP.kestrova.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return LockFile::unavailable;
    char text[16];
    int len = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(len)) == len;
    close(fd);
    LockFile result = LockFile::unavailable;
    for (int attempt = 0; written && attempt < 2; ++attempt) {
        if (link(temp.c_str(), lock.c_str()) == 0) {
            result = LockFile::taken;
            break;
        }
        if (errno != EEXIST)
            break;
        if (lock_file_held(lock, holder)) {
            result = LockFile::held;
            break;
        }
        *holder = 0;
        unlink(lock.c_str());  // stale: its owner is gone (or it is a leftover of ours)
    }
    unlink(temp.c_str());
    return result;
}

// Our lock files by descriptor, removed again by serial_close.
struct HeldLock {
    int fd;
    std::vector<std::string> files;
    pid_t owner;  // a forked child that ends through exit() must not remove its parent's lock
};
std::vector<HeldLock> held_locks;

// A program that ends through exit() without closing its port leaves no lock behind.
void remove_held_locks()
{
    for (const HeldLock &held : held_locks) {
        if (held.owner == getpid())
            for (const std::string &file : held.files)
                unlink(file.c_str());
    }
    held_locks.clear();
}

// Who holds an flock on the device, from /proc/locks; else who has it open, from /proc/*/fd
// (processes of this user only). 0 when nobody can be found.
int device_holder(const char *device)
{
    struct stat st {};
    if (stat(device, &st) != 0)
        return 0;
    if (FILE *f = fopen("/proc/locks", "re"); f != nullptr) {
        char line[256];
        int found = 0;
        while (found == 0 && fgets(line, sizeof line, f) != nullptr) {
            char kind[16] = {};
            int pid = 0;
            unsigned maj = 0, min = 0;
            unsigned long ino = 0;
            if (sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &maj, &min, &ino) == 5 &&
                strcmp(kind, "FLOCK") == 0 && ino == st.st_ino && maj == major(st.st_dev) &&
                min == minor(st.st_dev) && pid != getpid())
                found = pid;
        }
        fclose(f);
        if (found != 0)
            return found;
    }
    char real[PATH_MAX];
    if (realpath(device, real) == nullptr)
        return 0;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    int found = 0;
    while (found == 0) {
        struct dirent *e = readdir(proc);
        if (e == nullptr)
            break;
        int pid = atoi(e->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        std::string fds = std::string("/proc/") + e->d_name + "/fd";
        DIR *dir = opendir(fds.c_str());
        if (dir == nullptr)
            continue;
        while (struct dirent *fd = readdir(dir)) {
            char target[PATH_MAX];
            std::string link_path = fds + "/" + fd->d_name;
            ssize_t n = readlink(link_path.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                if (strcmp(target, real) == 0) {
                    found = pid;
                    break;
                }
            }
        }
        closedir(dir);
    }
    closedir(proc);
    return found;
}

void set_holder(SerialOpenResult &result, int pid)
{
    result.holder_pid = pid;
    result.holder_name = pid > 0 ? process_name(pid) : std::string();
}

SerialOpenFailure open_failure(int code)
{
    switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return SerialOpenFailure::missing;
    case EBUSY:
        return SerialOpenFailure::in_use;
    case EACCES:
    case EPERM:
        return SerialOpenFailure::denied;
    case EISDIR:
        return SerialOpenFailure::not_device;
    default:
        return SerialOpenFailure::other;
    }
}

// The folder of the devices' stable names; KESTROVA_SERIAL_BY_ID stands in for it in tests.
std::string by_id_folder()
{
    const char *by_id = getenv("KESTROVA_SERIAL_BY_ID");
    return by_id != nullptr && by_id[0] != '\0' ? by_id : system_path("/dev/serial/by-id");
}

}  // namespace

void serial_default_path(int number, char *out, size_t size)
{
    snprintf(out, size, "%s/ttyS%d", system_path("/dev").c_str(), number - 1);
}

int serial_is_system_console(const char *path)
{
    // The device number decides: a link, a by-path name or a second node are the same device.
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    for (const std::string &console : console_devices()) {
        struct stat other {};
        if (stat(console.c_str(), &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == st.st_rdev)
            return 1;
    }
    return 0;
}

SerialOpenResult serial_open(const char *path)
{
    SerialOpenResult result;
    struct stat st {};
    if (stat(path, &st) != 0) {
        result.error_code = errno;
        result.failure = open_failure(errno);
        return result;
    }
    if (!S_ISCHR(st.st_mode)) {
        result.error_code = S_ISDIR(st.st_mode) ? EISDIR : ENOTTY;
        result.failure = SerialOpenFailure::not_device;
        return result;
    }
    // A folder we may not write means flock alone, as other programs' users would expect.
    std::vector<std::string> ours = lock_files_for(path);
    std::vector<std::string> taken;
    auto refuse_held = [&](int holder) {
        for (const std::string &file : taken)
            unlink(file.c_str());
        result.error_code = EBUSY;
        result.failure = SerialOpenFailure::in_use;
        set_holder(result, holder);
        return result;
    };
    for (const std::string &lock : others_lock_files_for(path, ours)) {
        if (int holder = 0; lock_file_held(lock, &holder))
            return refuse_held(holder);
    }
    for (const std::string &lock : ours) {
        int holder = 0;
        LockFile state = lock_file_take(lock, &holder);
        if (state == LockFile::held)
            return refuse_held(holder);
        if (state == LockFile::taken)
            taken.push_back(lock);
    }
    auto fail = [&](int code, SerialOpenFailure failure, int fd) {
        if (fd >= 0)
            close(fd);
        for (const std::string &file : taken)
            unlink(file.c_str());
        result.error_code = code;
        result.failure = failure;
        if (failure == SerialOpenFailure::in_use)
            set_holder(result, device_holder(path));
        return result;
    };
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        return fail(code, open_failure(code), -1);
    }
    // The lock comes first: exclusive mode set on a device another program holds would
    // outlive our close and lock that program out of its next open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        return fail(code, code == EWOULDBLOCK ? SerialOpenFailure::in_use : SerialOpenFailure::other, fd);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        // A character device that is no terminal at all.
        return fail(errno, SerialOpenFailure::not_device, fd);
    }
    if (!taken.empty()) {
        static const bool cleanup_registered = atexit(remove_held_locks) == 0;
        (void)cleanup_registered;
        held_locks.push_back({fd, taken, getpid()});
    }
    result.fd = fd;
    return result;
}

void serial_close(int fd)
{
    if (fd < 0)
        return;
    for (auto it = held_locks.begin(); it != held_locks.end(); ++it) {
        if (it->fd == fd) {
            if (it->owner == getpid())
                for (const std::string &file : it->files)
                    unlink(file.c_str());
            held_locks.erase(it);
            break;
        }
    }
    ioctl(fd, TIOCNXCL);
    close(fd);
}

namespace {

// Numbers in a name sort as numbers: ttyUSB2 before ttyUSB10.
bool natural_less(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            unsigned long x = strtoul(a.substr(i, ei - i).c_str(), nullptr, 10);
            unsigned long y = strtoul(b.substr(j, ej - j).c_str(), nullptr, 10);
            if (x != y)
                return x < y;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

std::vector<std::string> names_in(const char *dir, bool (*wanted)(const char *))
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir); d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] != '.' && wanted(e->d_name))
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

bool starts_with(const char *name, const char *prefix)
{
    return strncmp(name, prefix, strlen(prefix)) == 0;
}

// An 8250-style port the kernel found hardware for: its type is not 0 (unknown). Read from
// sysfs, so listing never opens a device (one of them may be the system console).
bool uart_present(const std::string &name)
{
    std::string file = system_path("/sys/class/tty/" + name + "/type");
    FILE *f = fopen(file.c_str(), "re");
    if (f == nullptr)
        return false;
    int type = 0;
    bool known = fscanf(f, "%d", &type) == 1 && type != 0;
    fclose(f);
    return known;
}

}  // namespace

std::vector<SerialDeviceInfo> serial_list_devices()
{
    std::vector<SerialDeviceInfo> list;
    std::vector<std::string> seen;
    auto add = [&](const std::string &path, const std::string &label) {
        char real[PATH_MAX];
        std::string target = realpath(path.c_str(), real) != nullptr ? real : path;
        if (std::find(seen.begin(), seen.end(), target) != seen.end())
            return;
        seen.push_back(target);
        list.push_back({path, label, serial_is_system_console(path.c_str()) != 0});
    };
    std::string by_id_dir = by_id_folder();
    for (const std::string &name : names_in(by_id_dir.c_str(), [](const char *) { return true; })) {
        struct stat st {};
        std::string path = by_id_dir + "/" + name;
        if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
            add(path, name);
    }
    std::string dev = system_path("/dev");
    for (const std::string &name : names_in(dev.c_str(), [](const char *n) {
             return starts_with(n, "ttyUSB") || starts_with(n, "ttyACM");
         }))
        add(dev + "/" + name, dev + "/" + name);
    for (const std::string &name : names_in(dev.c_str(), [](const char *n) { return starts_with(n, "ttyS"); })) {
        if (uart_present(name))
            add(dev + "/" + name, dev + "/" + name);
    }
    return list;
}

SerialApply serial_apply(int fd, const SerialConfig &config, int *error_code)
{
    struct termios2 before {};
    if (ioctl(fd, TCGETS2, &before) != 0) {
        *error_code = errno;
        return SerialApply::read_failed;
    }
    if (config.baud <= 0 || config.data_bits < 5 || config.data_bits > 8) {
        *error_code = EINVAL;
        return SerialApply::refused;
    }

    struct termios2 want = before;
    want.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                          IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF |
                                          IMAXBEL | INPCK);
    want.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    want.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG |
                                          IEXTEN | NOFLSH | TOSTOP);
    want.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR |
                                          CSTOPB | CRTSCTS);
    // CLOCAL: a dropped carrier must not hang the descriptor up; the modem layer watches it.
    want.c_cflag |= CREAD | CLOCAL | size_flag(config.data_bits);

    switch (config.parity) {
    case 'E': want.c_cflag |= PARENB; break;
    case 'O': want.c_cflag |= PARENB | PARODD; break;
    case 'M': want.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': want.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (want.c_cflag & PARENB)
        want.c_iflag |= INPCK;
    if (config.stop_bits == 2)
        want.c_cflag |= CSTOPB;
    if (config.ctsrts)
        want.c_cflag |= CRTSCTS;
    if (config.xonxoff)
        want.c_iflag |= IXON | IXOFF;
    want.c_cc[VSTART] = 0x11;
    want.c_cc[VSTOP] = 0x13;
    // Readable from the first byte on; the descriptor is non-blocking anyway.
    want.c_cc[VMIN] = 1;
    want.c_cc[VTIME] = 0;

    tcflag_t code = BOTHER;
    for (const SpeedCode &s : kSpeeds) {
        if (s.baud == config.baud)
            code = s.code;
    }
    want.c_cflag |= code;
    want.c_ospeed = static_cast<speed_t>(config.baud);
    want.c_ispeed = static_cast<speed_t>(config.baud);

    if (ioctl(fd, TCSETS2, &want) != 0) {
        *error_code = errno;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    // The driver may take part of a change and quietly drop the rest.
    struct termios2 got {};
    if (ioctl(fd, TCGETS2, &got) != 0) {
        *error_code = errno;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    tcflag_t checked = kCheckedCflags;
    if (is_pseudo_terminal(fd))
        checked &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    if ((got.c_cflag & checked) != (want.c_cflag & checked) ||
        (got.c_iflag & kCheckedIflags) != (want.c_iflag & kCheckedIflags) ||
        !speed_close(got.c_ospeed, config.baud)) {
        *error_code = EINVAL;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    *error_code = 0;
    return SerialApply::ok;
}

int serial_set_dtr(int fd, int on)
{
    return set_modem_line(fd, TIOCM_DTR, on);
}

int serial_set_rts(int fd, int on)
{
    return set_modem_line(fd, TIOCM_RTS, on);
}

int serial_set_break(int fd, int on)
{
    return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 1 : 0;
}

int serial_modem_status(int fd)
{
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return -1;
    int bits = 0;
    if (lines & TIOCM_CTS)
        bits |= kModemCts;
    if (lines & TIOCM_DSR)
        bits |= kModemDsr;
    if (lines & TIOCM_RI)
        bits |= kModemRing;
    if (lines & TIOCM_CD)
        bits |= kModemCarrier;
    return bits;
}

int serial_output_pending(int fd)
{
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0)
        return -1;
    return pending;
}

void serial_discard(int fd, int input, int output)
{
    if (input && output)
        ioctl(fd, TCFLSH, TCIOFLUSH);
    else if (input)
        ioctl(fd, TCFLSH, TCIFLUSH);
    else if (output)
        ioctl(fd, TCFLSH, TCOFLUSH);
}

int serial_read(int fd, unsigned char *dest, int max, int *error_code)
{
    for (;;) {
        ssize_t got = read(fd, dest, static_cast<size_t>(max));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0) {
            *error_code = 0;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *error_code = errno;
        return -1;
    }
}

int serial_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    int done = 0;
    while (done < n) {
        ssize_t put = write(fd, data + done, static_cast<size_t>(n - done));
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        long long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd out {fd, POLLOUT, 0};
        int ready = poll(&out, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (out.revents & (POLLERR | POLLNVAL)))
            return -1;
    }
    return n;
}

int serial_error_is_gone(int error_code)
{
    return error_code == 0 || error_code == EIO || error_code == ENXIO || error_code == ENODEV ? 1 : 0;
}

int serial_write_some(int fd, const unsigned char *data, int n, int *error_code)
{
    int done = 0;
    while (done < n) {
        ssize_t put = write(fd, data + done, static_cast<size_t>(n - done));
        if (put > 0) {
            done += static_cast<int>(put);
            // A short write filled the driver's buffer: another now would only fail.
            if (done < n)
                break;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error_code = errno;
            return done > 0 ? done : -1;
        }
        break;
    }
    *error_code = 0;
    return done;
}

int serial_wait_writable(int fd, int timeout_ms)
{
    struct pollfd out {fd, POLLOUT, 0};
    int ready = poll(&out, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    if (out.revents & (POLLERR | POLLNVAL | POLLHUP))
        return -1;
    return 1;
}

int serial_error_counts(int fd, SerialErrorCounts *counts)
{
    struct serial_icounter_struct icount {};
    if (ioctl(fd, TIOCGICOUNT, &icount) != 0)
        return 0;
    counts->overrun = static_cast<long>(icount.overrun) + icount.buf_overrun;
    counts->framing = icount.frame;
    counts->parity = icount.parity;
    return 1;
}

int serial_stable_name(const char *path, char *out, int size)
{
    std::string by_id = by_id_folder();
    const char *kById = by_id.c_str();
    char target[PATH_MAX];
    if (realpath(path, target) == nullptr)
        return 0;
    DIR *dir = opendir(kById);
    if (dir == nullptr)
        return 0;
    int found = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char link[PATH_MAX];
        char resolved[PATH_MAX];
        snprintf(link, sizeof link, "%s/%s", kById, entry->d_name);
        if (realpath(link, resolved) != nullptr && strcmp(resolved, target) == 0 &&
            snprintf(out, static_cast<size_t>(size), "%s", link) < size) {
            found = 1;
            break;
        }
    }
    closedir(dir);
    return found;
}
