#include "term/line_wait.h"

#include "console/keyboard.h"
#include "port/serial_port.h"
#include "term/term_capture.h"

int wait_port_or_key(int timeout_ms)
{
    capture_flush();  // going idle: what came is in the files before the wait
    return console_wait_input(port_rx_event(), timeout_ms);
}

int wait_port_or_more_keys(int timeout_ms)
{
    capture_flush();
    return console_wait_more_input(port_rx_event(), timeout_ms);
}
