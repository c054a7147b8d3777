#include "platform/serial.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/win32/serial_wait.h"
#include "platform/win32/text.h"

namespace {

// A read returns when a pause of this length follows a byte, or when nothing came for the
// total: the reader never waits in WaitCommEvent, and never sleeps through the data.
constexpr DWORD kIntervalMs = 1;
constexpr DWORD kTotalMs = 200;
// A read that ends empty long before its total means the far side has closed.
constexpr uint64_t kClosedMs = kTotalMs / 4;
constexpr DWORD kChunk = 4096;
// How long serial_write_some lets the driver take bytes, and the output queue below which
// the device counts as writable.
constexpr DWORD kWriteSomeMs = 20;
constexpr DWORD kWritableBelow = 4096;
constexpr int kPortsMax = 16;

struct Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED read {};
    bool pending = false;
    uint64_t started = 0;
    unsigned char data[kChunk];
    DWORD have = 0;  // bytes of data not yet taken
    DWORD taken = 0;
    DWORD failed = 0;  // the error of a read that could not be started
    // The read in flight was cut short by a purge: how it ends says nothing of the line
    // (Wine ends it with a broken pipe on a pseudo-terminal).
    bool purged = false;
    SerialErrorCounts counts {};  // what ClearCommError reported, one per report
    std::mutex lock;
};

Port ports[kPortsMax];
std::mutex table_lock;

Port *find(int fd)
{
    if (fd < 0)
        return nullptr;
    HANDLE h = win32_handle(fd);
    std::lock_guard<std::mutex> hold(table_lock);
    for (Port &p : ports) {
        if (p.handle == h)
            return &p;
    }
    return nullptr;
}

// Starts a read when none is in flight; the result is collected by finish_read.
void start_read(Port &p)
{
    if (p.pending || p.have > p.taken)
        return;
    p.have = 0;
    p.taken = 0;
    ResetEvent(p.read.hEvent);
    p.started = win32_now_ms();
    DWORD got = 0;
    if (ReadFile(p.handle, p.data, kChunk, &got, &p.read)) {
        p.have = got;
        p.pending = got == 0;  // an empty result is still looked at by finish_read
        if (got == 0)
            SetEvent(p.read.hEvent);
        return;
    }
    DWORD error = GetLastError();
    p.pending = error == ERROR_IO_PENDING;
    if (!p.pending)
        p.failed = error;
}

// 1 with bytes in data, 0 while the read runs or after it timed out empty, -1 when the
// far side has gone (*error_code 0) or the read failed.
int finish_read(Port &p, int *error_code)
{
    if (!p.pending) {
        if (p.failed != 0) {
            *error_code = static_cast<int>(p.failed);
            p.failed = 0;
            return -1;
        }
        return p.have > p.taken ? 1 : 0;
    }
    DWORD got = 0;
    if (!GetOverlappedResult(p.handle, &p.read, &got, FALSE)) {
        DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return 0;
        p.pending = false;
        bool purged = p.purged;
        p.purged = false;
        if (error == ERROR_OPERATION_ABORTED || purged)
            return 0;  // discarded by PurgeComm
        *error_code = static_cast<int>(error);
        return -1;
    }
    p.pending = false;
    p.have = got;
    p.taken = 0;
    bool purged = p.purged;
    p.purged = false;
    if (got > 0)
        return 1;
    if (!purged && win32_now_ms() - p.started < kClosedMs) {
        *error_code = 0;
        return -1;
    }
    return 0;
}

SerialOpenFailure failure_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_BAD_NETPATH:
        return SerialOpenFailure::missing;
    // A port another program holds answers "access denied" on Windows.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return SerialOpenFailure::in_use;
    default:
        return SerialOpenFailure::other;
    }
}

// \\.\COMn or COMn: a port by the system's own name, not a file or a device path.
bool names_com_port(const char *path)
{
    if (strncmp(path, "\\\\.\\", 4) == 0)
        path += 4;
    if (_strnicmp(path, "COM", 3) != 0 || path[3] == '\0')
        return false;
    for (const char *p = path + 3; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

}  // namespace

void serial_default_path(int number, char *out, size_t size)
{
    snprintf(out, size, "\\\\.\\COM%d", number);
}

// Windows gives a COM port to no console of its own.
int serial_is_system_console(const char *)
{
    return 0;
}

SerialOpenResult serial_open(const char *path)
{
    SerialOpenResult result;
    // No sharing: the port is ours alone while it is open.
    HANDLE h = CreateFileW(win32_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        result.error_code = static_cast<int>(error);
        result.failure = failure_of(error);
        return result;
    }
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = kIntervalMs;
    timeouts.ReadTotalTimeoutConstant = kTotalMs;
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
        result.error_code = static_cast<int>(GetLastError());
        // A COM number that opens but is no port (under Wine one whose device is not
        // there) has nothing behind it, as a missing device on POSIX.
        result.failure = names_com_port(path) ? SerialOpenFailure::missing : SerialOpenFailure::not_device;
        CloseHandle(h);
        return result;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::lock_guard<std::mutex> hold(table_lock);
    for (Port &p : ports) {
        if (p.handle == INVALID_HANDLE_VALUE) {
            p.handle = h;
            p.read = OVERLAPPED{};
            p.read.hEvent = event;
            p.pending = false;
            p.have = 0;
            p.taken = 0;
            p.failed = 0;
            p.counts = SerialErrorCounts{};
            result.fd = win32_descriptor(h);
            return result;
        }
    }
    CloseHandle(event);
    CloseHandle(h);
    result.failure = SerialOpenFailure::other;
    result.error_code = ERROR_TOO_MANY_OPEN_FILES;
    return result;
}

void serial_close(int fd)
{
    Port *p = find(fd);
    if (p == nullptr)
        return;
    std::lock_guard<std::mutex> hold(p->lock);
    if (p->pending) {
        CancelIoEx(p->handle, &p->read);
        DWORD got = 0;
        GetOverlappedResult(p->handle, &p->read, &got, TRUE);
    }
    CloseHandle(p->read.hEvent);
    CloseHandle(p->handle);
    std::lock_guard<std::mutex> table(table_lock);
    p->handle = INVALID_HANDLE_VALUE;
    p->pending = false;
}

SerialApply serial_apply(int fd, const SerialConfig &config, int *error_code)
{
    HANDLE h = win32_handle(fd);
    DCB before {};
    before.DCBlength = sizeof before;
    if (!GetCommState(h, &before)) {
        *error_code = static_cast<int>(GetLastError());
        return SerialApply::read_failed;
    }
    if (config.baud <= 0 || config.data_bits < 5 || config.data_bits > 8) {
        *error_code = ERROR_INVALID_PARAMETER;
        return SerialApply::refused;
    }
    DCB want = before;
    want.BaudRate = static_cast<DWORD>(config.baud);
    want.fBinary = TRUE;
    want.ByteSize = static_cast<BYTE>(config.data_bits);
    switch (config.parity) {
    case 'E': want.Parity = EVENPARITY; break;
    case 'O': want.Parity = ODDPARITY; break;
    case 'M': want.Parity = MARKPARITY; break;
    case 'S': want.Parity = SPACEPARITY; break;
    default: want.Parity = NOPARITY; break;
    }
    want.fParity = want.Parity != NOPARITY;
    want.StopBits = config.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    want.fOutxCtsFlow = config.ctsrts ? TRUE : FALSE;
    want.fRtsControl = config.ctsrts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    want.fOutxDsrFlow = FALSE;
    want.fDsrSensitivity = FALSE;
    want.fDtrControl = DTR_CONTROL_ENABLE;
    want.fOutX = config.xonxoff ? TRUE : FALSE;
    want.fInX = config.xonxoff ? TRUE : FALSE;
    want.fTXContinueOnXoff = TRUE;
    want.XonChar = 0x11;
    want.XoffChar = 0x13;
    want.XonLim = 2048;
    want.XoffLim = 512;
    want.fErrorChar = FALSE;
    want.fNull = FALSE;
    want.fAbortOnError = FALSE;
    if (!SetCommState(h, &want)) {
        *error_code = static_cast<int>(GetLastError());
        SetCommState(h, &before);
        return SerialApply::refused;
    }
    *error_code = 0;
    return SerialApply::ok;
}

int serial_set_dtr(int fd, int on)
{
    return EscapeCommFunction(win32_handle(fd), on ? SETDTR : CLRDTR) ? 1 : 0;
}

int serial_set_rts(int fd, int on)
{
    return EscapeCommFunction(win32_handle(fd), on ? SETRTS : CLRRTS) ? 1 : 0;
}

int serial_set_break(int fd, int on)
{
    return EscapeCommFunction(win32_handle(fd), on ? SETBREAK : CLRBREAK) ? 1 : 0;
}

int serial_modem_status(int fd)
{
    // The MS_ bits are the kModem bits; a driver without the lines (error 50) has none.
    DWORD lines = 0;
    if (!GetCommModemStatus(win32_handle(fd), &lines))
        return -1;
    return static_cast<int>(lines & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON));
}

int serial_output_pending(int fd)
{
    DWORD errors = 0;
    COMSTAT status {};
    if (!ClearCommError(win32_handle(fd), &errors, &status))
        return -1;
    return static_cast<int>(status.cbOutQue);
}

void serial_discard(int fd, int input, int output)
{
    DWORD flags = 0;
    if (input)
        flags |= PURGE_RXCLEAR;
    if (output)
        flags |= PURGE_TXCLEAR | PURGE_TXABORT;
    Port *p = find(fd);
    if (input && p != nullptr) {
        std::lock_guard<std::mutex> hold(p->lock);
        p->purged = p->pending;
    }
    if (flags != 0)
        PurgeComm(win32_handle(fd), flags);
    if (input && p != nullptr) {
        std::lock_guard<std::mutex> hold(p->lock);
        p->taken = p->have;
    }
}

int serial_read(int fd, unsigned char *dest, int max, int *error_code)
{
    Port *p = find(fd);
    if (p == nullptr || max <= 0) {
        *error_code = ERROR_INVALID_HANDLE;
        return -1;
    }
    std::lock_guard<std::mutex> hold(p->lock);
    if (p->have <= p->taken) {
        start_read(*p);
        int state = finish_read(*p, error_code);
        if (state <= 0)
            return state;
    }
    DWORD n = p->have - p->taken;
    if (n > static_cast<DWORD>(max))
        n = static_cast<DWORD>(max);
    memcpy(dest, p->data + p->taken, n);
    p->taken += n;
    return static_cast<int>(n);
}

bool win32_serial_wait_handle(int fd, bool *ready, HANDLE *event)
{
    Port *p = find(fd);
    if (p == nullptr)
        return false;
    std::lock_guard<std::mutex> hold(p->lock);
    *ready = p->have > p->taken;
    *event = p->read.hEvent;
    if (!*ready)
        start_read(*p);
    if (!p->pending)
        *ready = true;  // the read ended at once: serial_read tells how
    return true;
}

int serial_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms)
{
    HANDLE h = win32_handle(fd);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return -1;
    uint64_t deadline = win32_now_ms() + timeout_ms;
    int done = 0;
    while (done < n) {
        OVERLAPPED write {};
        write.hEvent = event;
        DWORD put = 0;
        if (!WriteFile(h, data + done, static_cast<DWORD>(n - done), &put, &write)) {
            if (GetLastError() != ERROR_IO_PENDING)
                break;
            uint64_t now = win32_now_ms();
            DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
            if (WaitForSingleObject(event, left) != WAIT_OBJECT_0) {
                CancelIoEx(h, &write);
                GetOverlappedResult(h, &write, &put, TRUE);
                done += static_cast<int>(put);
                break;
            }
            if (!GetOverlappedResult(h, &write, &put, FALSE))
                break;
        }
        done += static_cast<int>(put);
        if (put == 0 && win32_now_ms() >= deadline)
            break;
    }
    CloseHandle(event);
    return done == n ? n : -1;
}

std::vector<SerialDeviceInfo> serial_list_devices()
{
    std::vector<SerialDeviceInfo> found;
    wchar_t target[1024];
    for (int n = 1; n <= 256; ++n) {
        wchar_t name[16];
        swprintf(name, 16, L"COM%d", n);
        if (QueryDosDeviceW(name, target, 1024) == 0)
            continue;
        char path[32];
        serial_default_path(n, path, sizeof path);
        char label[16];
        snprintf(label, sizeof label, "COM%d", n);
        found.push_back(SerialDeviceInfo{path, label});
    }
    return found;
}

int serial_error_is_gone(int error_code)
{
    switch (error_code) {
    case 0:                           // the far side closed (a pseudo-terminal under Wine)
    case ERROR_BROKEN_PIPE:           // the same, once the pseudo-terminal was hung up
    case ERROR_ACCESS_DENIED:         // a USB adapter pulled out
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return 1;
    default:
        return 0;
    }
}

int serial_write_some(int fd, const unsigned char *data, int n, int *error_code)
{
    *error_code = 0;
    if (n <= 0)
        return 0;
    HANDLE h = win32_handle(fd);
    OVERLAPPED write {};
    write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (write.hEvent == nullptr) {
        *error_code = static_cast<int>(GetLastError());
        return -1;
    }
    DWORD put = 0;
    int result = -1;
    if (WriteFile(h, data, static_cast<DWORD>(n), &put, &write)) {
        result = static_cast<int>(put);
    } else if (GetLastError() == ERROR_IO_PENDING) {
        // The driver takes what it has room for; what it has not taken after a moment
        // stays with the caller, as a POSIX non-blocking write leaves it.
        if (WaitForSingleObject(write.hEvent, kWriteSomeMs) != WAIT_OBJECT_0)
            CancelIoEx(h, &write);
        if (GetOverlappedResult(h, &write, &put, TRUE) || GetLastError() == ERROR_OPERATION_ABORTED)
            result = static_cast<int>(put);
        else
            *error_code = static_cast<int>(GetLastError());
    } else {
        *error_code = static_cast<int>(GetLastError());
    }
    CloseHandle(write.hEvent);
    return result;
}

int serial_wait_writable(int fd, int timeout_ms)
{
    uint64_t deadline = win32_now_ms() + static_cast<uint64_t>(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        DWORD errors = 0;
        COMSTAT status {};
        if (!ClearCommError(win32_handle(fd), &errors, &status))
            return -1;
        if (status.cbOutQue < kWritableBelow)
            return 1;
        if (win32_now_ms() >= deadline)
            return 0;
        Sleep(1);
    }
}

int serial_error_counts(int fd, SerialErrorCounts *counts)
{
    Port *p = find(fd);
    DWORD errors = 0;
    COMSTAT status {};
    if (p == nullptr || !ClearCommError(win32_handle(fd), &errors, &status))
        return 0;
    std::lock_guard<std::mutex> hold(p->lock);
    if (errors & (CE_OVERRUN | CE_RXOVER))
        ++p->counts.overrun;
    if (errors & CE_FRAME)
        ++p->counts.framing;
    if (errors & CE_RXPARITY)
        ++p->counts.parity;
    *counts = p->counts;
    return 1;
}

// Windows keeps an adapter's COM number itself: there is no second name to look for.
int serial_stable_name(const char *, char *out, int size)
{
    if (size > 0)
        out[0] = '\0';
    return 0;
}
