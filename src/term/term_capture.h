// The capture file, the printer-echo file and the screen image: text files fed by the
// emulator with what it puts on the screen.
#pragma once

#include <cstddef>

#include "base/line_stamp.h"

// With stamps on, each line of the capture file begins with the time its first byte came.
bool capture_open(const char *path, const LineStamps &stamps = LineStamps{});
void capture_close();
bool capture_is_open();
bool capture_is_paused();
void capture_set_paused(bool paused);

void printer_echo_set(bool on);
bool printer_echo_is_on();
bool printer_file_is_open();

// True while a byte given to the streams below would go somewhere.
extern bool capture_stream_active;
// A character stored on the screen: CR is dropped, LF becomes CR LF.
void capture_stream_char(unsigned char c);
// The bytes received for a character shown decoded from the remote's set, as they came.
void capture_stream_bytes(const unsigned char *bytes, size_t n);
// A line feed on the screen.
void capture_stream_line_end();
// End of a term_write: the printer file is closed once echo was switched off, and what
// the files hold is handed to the system once a second while data flows.
void capture_after_write();
// Hands what the files hold to the system now (no sync to the disk): when the program goes
// idle.
void capture_flush();

// Appends the terminal rows as text to the `image` file; 1 when written.
int screen_image_save();

// Closes every file and clears the flags.
void capture_reset();
