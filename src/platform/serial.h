// Serial devices: exclusive open, line and flow settings, modem lines and non-blocking I/O.
// Every call takes the descriptor serial_open returned.
#pragma once

#include <cstdint>

#include <cstddef>
#include <string>
#include <vector>

// The system's device for COMn: \\.\COMn on Windows, /dev/ttyS<n-1> on POSIX (under
// $KESTROVA_DEVICE_ROOT when that is set, as every device this header looks for).
void serial_default_path(int number, char *out, size_t size);

// 1 when the device is the kernel's console (on POSIX any name that
// /sys/class/tty/console/active lists, or /dev/console), reached through any name: a
// modem program must not type into it unless the user names it. Never on Windows.
int serial_is_system_console(const char *path);

enum class SerialOpenFailure { none, missing, in_use, denied, not_device, other };

struct SerialOpenResult {
    int fd = -1;                // -1 on failure
    SerialOpenFailure failure = SerialOpenFailure::none;
    int error_code = 0;         // the system's code for the failure
    int holder_pid = 0;         // for in_use: the holding process when it can be told, else 0
    std::string holder_name;    // its program name, empty when unknown
};

// Opens for reading and writing, non-blocking, never as a controlling terminal, and
// exclusively: a device another program holds (a lock of any kind the system's other
// serial programs honour, or exclusive mode) is in_use. A path that is a link is locked
// under its own name and under the device's, so programs that opened either are seen.
// Anything but a serial device (a directory, a plain file) is not_device. The locks taken
// are released by serial_close.
SerialOpenResult serial_open(const char *path);
void serial_close(int fd);

struct SerialDeviceInfo {
    std::string path;   // what to open
    std::string label;  // a friendly name (a by-id name), or the path again
    bool system_console = false;  // the kernel's console: listed, never to be chosen
};

// The serial devices present, the ones with friendly names first.
std::vector<SerialDeviceInfo> serial_list_devices();

struct SerialConfig {
    long baud;
    char parity;     // 'E', 'O', 'M', 'S'; anything else is no parity
    int data_bits;   // 5..8
    int stop_bits;   // 2, anything else is one
    int xonxoff;     // software flow control on input and output
    int ctsrts;      // hardware flow control
};

enum class SerialApply { ok, read_failed, refused };

// Puts the device in raw binary mode with these settings. When the device refuses them
// it keeps its previous settings; *error_code receives the system's code.
SerialApply serial_apply(int fd, const SerialConfig &config, int *error_code);

// 1 when the line changed, 0 when the device has no such line (a pseudo-terminal).
int serial_set_dtr(int fd, int on);
int serial_set_rts(int fd, int on);
int serial_set_break(int fd, int on);

enum : int {
    kModemCts = 0x10,
    kModemDsr = 0x20,
    kModemRing = 0x40,
    kModemCarrier = 0x80,
};
// The kModem bits of the status lines, or -1 when the device cannot report them.
int serial_modem_status(int fd);

// Bytes still waiting in the driver's output queue, or -1.
int serial_output_pending(int fd);

// Discards what the driver holds: received data (input), unsent data (output), or both.
void serial_discard(int fd, int input, int output);

// Bytes read (1..max), 0 when nothing is there now, -1 on failure with *error_code set
// (0 when the device reported an end of file).
int serial_read(int fd, unsigned char *dest, int max, int *error_code);

// 1 when a failed read's code (as serial_read gives it) means the device itself has gone:
// hung up, unplugged, or its far side closed.
int serial_error_is_gone(int error_code);

// Writes what the device takes now without waiting: bytes written 0..n, or -1 when the
// device failed (*error_code set).
int serial_write_some(int fd, const unsigned char *data, int n, int *error_code);

// Waits up to timeout_ms until the device takes more output: 1 when it does, 0 when the
// time passed or a signal came, -1 when the device failed or hung up.
int serial_wait_writable(int fd, int timeout_ms);

// Writes all n bytes, waiting for room as long as timeout_ms allows. Returns n, or -1
// on failure or time-out (some bytes may have gone out).
int serial_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms);

// What the driver counted of characters it lost or received damaged since the device was
// opened: hardware and buffer overruns, framing and parity errors.
struct SerialErrorCounts {
    long overrun;
    long framing;
    long parity;
};
// 1 with *counts filled in; 0 when the device keeps no such counts (a pseudo-terminal).
int serial_error_counts(int fd, SerialErrorCounts *counts);

// The other name of the device path under /dev/serial/by-id ($KESTROVA_SERIAL_BY_ID when
// set), which stays with the adapter when it comes back under another number; 1 when there is one.
int serial_stable_name(const char *path, char *out, int size);
