#include "port/serial_port.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/helpers.h"
#include "config/settings.h"
#include "platform/process_env.h"
#include "platform/error_text.h"
#include "platform/serial.h"
#include "platform/signals.h"
#include "port/line_health.h"
#include "port/network_line.h"
#include "port/port_reader.h"
#include "port/receive_ring.h"

namespace {

constexpr SerialPort kInitial = {
    -1, 0, 9600, 'N', 8, 1, 0, 0, 0, 0, 1, 1, {}, {}, 0, LineKind::serial, 0, -1, 0,
};

// Zero exactly when run_device_path is empty; there is one override at a time, and a second one
// replaces the first.
int run_device_number = 0;
std::string run_device_path;

// A directory entry's device standing in for COMn's own during its call.
struct DirectCall {
    int number = 0;  // the COMn it stands in for; 0 for none
    std::string path;
    int xonxoff = 0;  // COMn's flow control, back after the call
    int ctsrts = 0;
    int dsrdtr = 0;
};
DirectCall direct_call;

constexpr int kComSettings = static_cast<int>(sizeof(Settings::comdev) / sizeof(Settings::comdev[0]));

// The pid and name are added only as far as they are known: pid 1234 without a name gives "in use
// by another program (pid 1234)".
void open_failure_text(const SerialOpenResult &opened, char *text, size_t size)
{
    switch (opened.failure) {
    case SerialOpenFailure::none:
        text[0] = '\0';
        break;
    case SerialOpenFailure::missing:
        snprintf(text, size, "no such device");
        break;
    case SerialOpenFailure::in_use:
        if (opened.holder_pid > 0 && !opened.holder_name.empty())
            snprintf(text, size, "in use by another program (pid %d, %s)", opened.holder_pid,
                     opened.holder_name.c_str());
        else if (opened.holder_pid > 0)
            snprintf(text, size, "in use by another program (pid %d)", opened.holder_pid);
        else
            snprintf(text, size, "in use by another program");
        break;
    case SerialOpenFailure::denied:
        snprintf(text, size, "permission denied: add your user to the dialout group and log in again");
        break;
    case SerialOpenFailure::not_device:
        snprintf(text, size, "not a serial device");
        break;
    case SerialOpenFailure::other:
        snprintf(text, size, "%s", platform_error_text(opened.error_code).c_str());
        break;
    }
}

// The device that went away, for finding it again.
struct LostDevice {
    // Zero means nothing is lost. The two paths keep their old text then, so this field is the one
    // to test.
    int number;
    char path[1024];
    char stable[1024];  // its /dev/serial/by-id name, or empty
};
LostDevice lost{};
char open_stable[1024];  // the /dev/serial/by-id name of the device open now, or empty
SerialConfig parked_line{};  // the line settings of the port set aside, as they were then

int open_device(int number, const char *path);
void close_line();
void resume_parked();

}  // namespace

SerialPort serial_port = kInitial;

namespace {

SerialConfig line_config()
{
    SerialConfig config{};
    config.baud = serial_port.baud;
    config.parity = serial_port.parity;
    config.data_bits = serial_port.data_bits;
    config.stop_bits = serial_port.stop_bits;
    config.xonxoff = serial_port.xonxoff && !serial_port.xonxoff_suspended;
    config.ctsrts = serial_port.ctsrts;
    return config;
}

bool same_line(const SerialConfig &a, const SerialConfig &b)
{
    return a.baud == b.baud && a.parity == b.parity && a.data_bits == b.data_bits && a.stop_bits == b.stop_bits &&
           a.xonxoff == b.xonxoff && a.ctsrts == b.ctsrts;
}

}  // namespace

void port_reset()
{
    port_close();
    port_forget_lost();
    unsigned opens = serial_port.opens;
    serial_port = kInitial;
    serial_port.opens = opens;
    run_device_number = 0;
    run_device_path.clear();
    direct_call = DirectCall{};
    ring_clear();
}

int port_device_path(int number, char *out, size_t size)
{
    if (direct_call.number != 0 && number == direct_call.number) {
        copy_bounded(out, direct_call.path.c_str(), size);
        return 0;
    }
    if (number == run_device_number && !run_device_path.empty()) {
        copy_bounded(out, run_device_path.c_str(), size);
        return 0;
    }
    char name[32];
    snprintf(name, sizeof name, "KESTROVA_COM%d", number);
    if (platform_getenv(name, out, size) && out[0] != '\0')
        return 0;
    if (number >= 1 && number <= kComSettings && settings.comdev[number - 1][0] != '\0') {
        copy_bounded(out, settings.comdev[number - 1], size);
        return 0;
    }
    serial_default_path(number, out, size);
    return 1;
}

void port_set_run_device(int number, const char *path)
{
    run_device_number = path != nullptr && path[0] != '\0' ? number : 0;
    run_device_path = run_device_number != 0 ? path : "";
}

const char *port_direct_line_device()
{
    if (direct_call.number != 0)
        return serial_port.kind == LineKind::serial && serial_port.handle >= 0 ? direct_call.path.c_str() : nullptr;
    bool direct = serial_port.kind == LineKind::serial && serial_port.handle >= 0 && run_device_number != 0 &&
                  serial_port.number == run_device_number;
    return direct ? run_device_path.c_str() : nullptr;
}

void port_describe(int number, char *out, size_t size)
{
    char path[260];
    port_device_path(number, path, sizeof path);
    snprintf(out, size, "COM%d (%s)", number, path);
}

int port_open_direct(int number, const char *path, int xonxoff, int ctsrts)
{
    port_close();
    port_forget_lost();
    if (direct_call.number == 0) {
        direct_call.xonxoff = serial_port.xonxoff;
        direct_call.ctsrts = serial_port.ctsrts;
        direct_call.dsrdtr = serial_port.dsrdtr;
    }
    direct_call.number = number;
    direct_call.path = path;
    serial_port.xonxoff = xonxoff;
    serial_port.ctsrts = ctsrts;
    serial_port.dsrdtr = 0;
    return open_device(number, path);
}

int port_direct_call()
{
    return direct_call.number != 0 ? 1 : 0;
}

int port_end_direct()
{
    if (direct_call.number == 0)
        return 0;
    int number = direct_call.number;
    serial_port.xonxoff = direct_call.xonxoff;
    serial_port.ctsrts = direct_call.ctsrts;
    serial_port.dsrdtr = direct_call.dsrdtr;
    return port_open(number);  // forgets the direct call
}

int port_open(int number)
{
    port_close();
    port_forget_lost();
    direct_call.number = 0;
    direct_call.path.clear();
    char path[sizeof serial_port.device];
    bool by_default = port_device_path(number, path, sizeof path) != 0;
    // A default that is the kernel's console would get the modem's init string typed into
    // the machine's login; only a user who names it means it.
    if (by_default && serial_is_system_console(path)) {
        copy_bounded(serial_port.device, path, sizeof serial_port.device);
        snprintf(serial_port.error_text, sizeof serial_port.error_text, "the system console");
        serial_port.refused_console = 1;
        return 0;
    }
    return open_device(number, path);
}

std::string port_open_failure(int number)
{
    char name[300];
    port_describe(number, name, sizeof name);
    if (serial_port.refused_console)
        return std::string(name) + " is the system console; choose a device with Alt-P";
    return std::string(name) + " could not be opened: " + serial_port.error_text;
}

namespace {

int open_device(int number, const char *path)
{
    serial_port.error_text[0] = '\0';
    serial_port.refused_console = 0;
    copy_bounded(serial_port.device, path, sizeof serial_port.device);
    SerialOpenResult opened;
    if (number > 0)
        opened = serial_open(path);
    else
        opened.failure = SerialOpenFailure::missing;
    if (opened.failure != SerialOpenFailure::none) {
        open_failure_text(opened, serial_port.error_text, sizeof serial_port.error_text);
        return 0;
    }
    char *text = serial_port.error_text;
    size_t size = sizeof serial_port.error_text;

    serial_port.handle = opened.fd;
    serial_port.number = number;
    ++serial_port.opens;
    serial_port.dtr_state = 1;
    serial_port.rts_state = 1;
    port_apply_settings();  // a refusal leaves the port open with its text in error_text
    serial_set_dtr(serial_port.handle, 1);
    if (!serial_port.ctsrts)
        serial_set_rts(serial_port.handle, 1);
    serial_discard(serial_port.handle, 1, 1);

    ring_create();
    ring_clear();
    if (!reader_start(serial_port.handle)) {
        serial_close(serial_port.handle);
        serial_port.handle = -1;
        serial_port.number = 0;
        snprintf(text, size, "its reader thread could not be started");
        return 0;
    }
    if (!serial_stable_name(path, open_stable, static_cast<int>(sizeof open_stable)))
        open_stable[0] = '\0';
    return 1;
}

}  // namespace

namespace {

// The line in use, network call or serial port; a serial port parked behind a call stays.
void close_line()
{
    if (serial_port.handle < 0)
        return;
    reader_stop();
    if (serial_port.kind != LineKind::serial) {
        netline_close();
        serial_port.kind = LineKind::serial;
    } else {
        // A line held back by the far side would keep close() waiting for the output to drain.
        if (platform_signal_end_requested() || line_health_gone())
            serial_discard(serial_port.handle, 0, 1);
        serial_close(serial_port.handle);
    }
    serial_port.handle = -1;
    serial_port.number = 0;
}

// The serial port a network call stood in for is the line again, as it was left.
void resume_parked()
{
    int fd = serial_port.parked_handle;
    int number = serial_port.resume_number;
    serial_port.parked_handle = -1;
    serial_port.resume_number = 0;
    if (fd < 0)
        return;
    ring_create();
    ring_clear();
    serial_port.handle = fd;
    serial_port.number = number;
    serial_port.kind = LineKind::serial;
    ++serial_port.opens;  // replies queued for the call are not for the port
    // Settings changed during the call (Comm Parameters) reach the device now.
    if (!same_line(line_config(), parked_line))
        port_apply_settings();
    if (!reader_start(fd)) {
        serial_close(fd);
        serial_port.handle = -1;
        serial_port.number = 0;
        snprintf(serial_port.error_text, sizeof serial_port.error_text, "its reader thread could not be started");
    }
}

}  // namespace

void port_close()
{
    close_line();
    if (serial_port.parked_handle >= 0) {
        if (platform_signal_end_requested())
            serial_discard(serial_port.parked_handle, 0, 1);
        serial_close(serial_port.parked_handle);
        serial_port.parked_handle = -1;
    }
    serial_port.resume_number = 0;
}

int port_check_gone()
{
    if (!port_is_open() || !line_health_gone())
        return 0;
    // Copied before port_close, which sets the number to 0. A network call has number 0 already,
    // so losing one leaves nothing for port_reopen_lost.
    lost.number = serial_port.number;
    copy_bounded(lost.path, serial_port.device, sizeof lost.path);
    copy_bounded(lost.stable, open_stable, sizeof lost.stable);
    port_close();
    return 1;
}

int port_lost_number()
{
    return lost.number;
}

int port_reopen_lost()
{
    if (lost.number == 0 || port_is_open())
        return 0;
    int number = lost.number;
    // An adapter that was /dev/ttyUSB0 and returns as /dev/ttyUSB1 fails on the path and is found
    // by its by-id name. If both fail, lost.number stays set and the caller can try again.
    if (!open_device(number, lost.path) && (lost.stable[0] == '\0' || !open_device(number, lost.stable)))
        return 0;
    // The same adapter under a new number keeps its by-id name for the next time.
    lost.number = 0;
    return 1;
}

void port_forget_lost()
{
    lost.number = 0;
}

int port_is_open()
{
    return serial_port.handle >= 0 ? 1 : 0;
}

int port_serial_number()
{
    if (serial_port.parked_handle >= 0)
        return serial_port.resume_number;
    return port_is_open() && serial_port.kind == LineKind::serial ? serial_port.number : 0;
}

int port_number()
{
    return serial_port.number;
}

const char *port_error_text()
{
    return serial_port.error_text;
}

// Values given while the port is closed are kept, and open_device applies them at the next open.
int port_set_line(int baud, char parity, int data_bits, int stop_bits)
{
    serial_port.baud = baud;
    serial_port.parity = parity;
    serial_port.data_bits = data_bits;
    serial_port.stop_bits = stop_bits;
    return port_is_open() ? port_apply_settings() : 0;
}

void port_set_flow(int xonxoff, int ctsrts, int dsrdtr)
{
    serial_port.xonxoff = xonxoff;
    serial_port.ctsrts = ctsrts;
    serial_port.dsrdtr = dsrdtr;
    if (port_is_open())
        port_apply_settings();
}

void port_suspend_xonxoff(int flag)
{
    if (flag == serial_port.xonxoff_suspended)
        return;
    serial_port.xonxoff_suspended = flag;
    // Without XON/XOFF chosen the suspension changes nothing in the configuration, so the device
    // is left alone.
    if (port_is_open() && serial_port.xonxoff)
        port_apply_settings();
}

int port_apply_settings()
{
    if (!port_is_open())
        return 0;
    if (serial_port.kind != LineKind::serial)
        return 1;  // a network call has no line settings; a port set aside gets them back after it
    SerialConfig config = line_config();
    int code = 0;
    switch (serial_apply(serial_port.handle, config, &code)) {
    case SerialApply::ok:
        break;
    case SerialApply::read_failed:
        snprintf(serial_port.error_text, sizeof serial_port.error_text,
                 "GetCommState failed (error %lu)", static_cast<unsigned long>(code));
        return 0;
    case SerialApply::refused:
        snprintf(serial_port.error_text, sizeof serial_port.error_text,
                 "the port does not support %ld %c-%d-%d (error %lu)",
                 static_cast<long>(serial_port.baud), serial_port.parity, serial_port.data_bits,
                 serial_port.stop_bits, static_cast<unsigned long>(code));
        return 0;
    }
    // No DSR/DTR handshake here, so DTR always follows dtr_state; with CTS/RTS the driver owns RTS.
    serial_set_dtr(serial_port.handle, serial_port.dtr_state);
    if (!serial_port.ctsrts)
        serial_set_rts(serial_port.handle, serial_port.rts_state);
    return 1;
}

int port_rx_event()
{
    // Whoever waits on the event needs the reader thread to fill the ring.
    reader_resume();
    return ring_create().data_event;
}

int port_open_network()
{
    // Closing the serial port would drop DTR (HUPCL) and hang up a modem call in progress:
    // it is only set aside, its reader stopped so the call's reader has the ring.
    if (serial_port.kind == LineKind::serial && serial_port.handle >= 0) {
        reader_stop();
        parked_line = line_config();
        serial_port.parked_handle = serial_port.handle;
        serial_port.resume_number = serial_port.number;
        serial_port.handle = -1;
        serial_port.number = 0;
    } else {
        close_line();
    }
    serial_port.error_text[0] = '\0';
    LineSource source{};
    bool started = netline_start(&source) != 0;
    if (started) {
        ring_create();
        ring_clear();
        serial_port.handle = source.fd;
        serial_port.kind = netline_kind();
        ++serial_port.opens;  // what was queued for the serial port is not for the call
        started = reader_start_source(source) != 0;
        if (!started) {
            serial_port.handle = -1;
            serial_port.kind = LineKind::serial;
        }
    }
    if (!started) {
        // The call is dropped, the serial port is the line again, and the reason stays for the Redial box.
        netline_close();
        resume_parked();
        snprintf(serial_port.error_text, sizeof serial_port.error_text, "the call could not become the line");
        return 0;
    }
    return 1;
}

void port_end_network()
{
    if (serial_port.kind == LineKind::serial)
        return;
    close_line();
    resume_parked();
}

LineKind port_line_kind()
{
    return serial_port.kind;
}
