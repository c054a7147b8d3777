// The line: the serial port (opening COMn, its line and flow settings) or a network call
// in its place, and the reader thread that fills the receive ring. There is never more
// than one line open.
#pragma once

#include <cstddef>
#include <string>

#include "port/net_address.h"

struct SerialPort {
    int handle;              // device descriptor, -1 while closed
    int number;              // n of the open COMn, 0 while closed
    int baud;
    char parity;             // 'N', 'E', 'O', 'M' or 'S'
    int data_bits;
    int stop_bits;
    int xonxoff;
    int ctsrts;
    int dsrdtr;              // kept and shown; no such flow control on this system
    int xonxoff_suspended;   // set while a binary transfer runs
    int dtr_state;
    int rts_state;
    char error_text[160];    // the last open or configure failure
    char device[260];        // the device of the COMn last opened or tried
    unsigned opens;          // counts the opens, so what belonged to an earlier one is told apart
    LineKind kind;           // serial, or the network call that stands in for the port
    int resume_number;       // the COMn a network call stands in for, the line again when it ends
    int parked_handle;       // that port's descriptor, kept open and untouched meanwhile; -1 for none
    int refused_console;     // the last port_open found the system console as COMn's default
};

// The one line, whatever it is: besides the serial port it holds a network call (telnet,
// SSH, TCP) standing in for it; kind says which.
extern SerialPort serial_port;

// Closes any open port, empties the ring and puts every field back to its initial value.
void port_reset();

// Device path of COMn: a directory entry's device during its direct call, else this run's
// device given to port_set_run_device, else the environment variable KESTROVA_COM<n>, else
// the com<n> setting, else the system's default (/dev/ttyS<n-1>). Returns 1 for the
// default, which nobody chose.
int port_device_path(int number, char *out, size_t size);

// COMn means this device for the rest of the run (the command line's DEVICE); the settings
// are not changed. A null or empty path takes the override back.
void port_set_run_device(int number, const char *path);

// The device when the line now is this run's DEVICE, a direct line (a board's console,
// no modem behind it: no modem strings, the status line names it); nullptr otherwise.
const char *port_direct_line_device();

// A directory entry's device becomes the line of COMn for its call, a direct line with
// the flow control given (the current one is kept for afterwards); any line open is
// closed first, even when this open fails. 1 when open, else 0 with error_text set.
int port_open_direct(int number, const char *path, int xonxoff, int ctsrts);
// 1 while COMn's line is (or was last tried as) a directory entry's device.
int port_direct_call();
// The entry's device is closed and COMn's own device opened again with the flow control
// it had; nothing when no direct call was opened. 1 when COMn is open again.
int port_end_direct();

// "COM1 (/dev/ttyUSB0)": how every message names a port.
void port_describe(int number, char *out, size_t size);

// 1 when COMn is open with its reader running; 0 with error_text set to the reason ("no
// such device", "in use by another program (pid 1234, minicom)"). Any open port is closed
// first, even when this open fails. The system console is opened only when named (the
// command line, KESTROVA_COM<n>, the com<n> setting), never as the default.
int port_open(int number);
// What the last failed port_open(number) tells the user: "COM1 (/dev/ttyS0) is the system
// console; choose a device with Alt-P" or "COM1 (/dev/ttyUSB0) could not be opened: no
// such device".
std::string port_open_failure(int number);
void port_close();
int port_is_open();
// n of the serial port open, as the line or set aside behind a network call; 0 for none.
int port_serial_number();
int port_number();
const char *port_error_text();

// Store the values and, while a port is open, apply all settings (result as
// port_apply_settings; port_set_line gives 0 while no port is open).
int port_set_line(int baud, char parity, int data_bits, int stop_bits);
void port_set_flow(int xonxoff, int ctsrts, int dsrdtr);
void port_suspend_xonxoff(int flag);
// 1 when the device took every setting; 0 with the refusal in error_text.
int port_apply_settings();

// Once the reader saw the device go away (hang-up, unplugged, far side closed): closes it,
// remembers it as lost and returns 1; 0 at every other call.
int port_check_gone();
// n of the COMn that went away and has not been opened since; 0 when none.
int port_lost_number();
// Opens the lost device again (its path, else the /dev/serial/by-id name it had) with the
// line settings; 1 when it is back. The caller paces the attempts.
int port_reopen_lost();
// No reopening wanted any more.
void port_forget_lost();

// The ring's data event: a descriptor that is readable exactly while the ring holds
// data. Creates the ring on the first call; valid for the whole run.
int port_rx_event();

// The network call just connected (netline_dial_poll) becomes the line in place of the
// serial port, which stays open and untouched meanwhile: no DTR drop, nothing written, its
// locks held. 1 when the call's reader runs; else the serial port is the line again.
int port_open_network();
// Ends a network call; the serial port it stood in for is the line again as it was;
// nothing for a serial line. port_close closes both.
void port_end_network();
LineKind port_line_kind();
