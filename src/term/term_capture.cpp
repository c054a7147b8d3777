#include "term/term_capture.h"

#include <cstdio>

#include "config/session.h"
#include "config/settings.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "term/remote_charset.h"
#include "term/term_screen.h"

bool capture_stream_active = false;

namespace {

// What the files hold is handed to the system within this long of its arrival while data
// flows, and as soon as the line goes quiet, so another program sees it and a crash loses
// at most this much. The C streams buffer in between, which keeps a flood cheap.
constexpr uint32_t kFlushEveryMs = 1000;

FileHandle capture_file;
bool capture_paused = false;
LineStamps capture_stamps;
bool capture_at_line_start = true;
FileHandle printer_file;
bool printer_echo = false;
bool unflushed = false;
uint32_t last_flush = 0;

void update_active()
{
    capture_stream_active = (capture_file != nullptr && !capture_paused) || printer_echo;
}

// Opened at the first output while echo is on; a failed open is tried again next time.
FILE *printer_target()
{
    if (!printer_echo)
        return nullptr;
    if (!printer_file)
        printer_file.reset(platform_fopen_private(settings.printfile, "ab"));
    return printer_file.get();
}

void stamp_capture_line()
{
    char stamp[64];
    size_t n = line_stamp_now(stamp, sizeof stamp, capture_stamps);
    if (n > 0)
        fwrite(stamp, 1, n, capture_file.get());
}

void stream_write(const unsigned char *bytes, size_t n, bool line_end = false)
{
    if (!unflushed) {
        unflushed = true;
        last_flush = platform_tick_ms();  // the second counts from the first byte held
    }
    if (capture_file && !capture_paused) {
        if (capture_at_line_start)
            stamp_capture_line();
        capture_at_line_start = line_end;
        fwrite(bytes, 1, n, capture_file.get());
    }
    if (FILE *f = printer_target())
        fwrite(bytes, 1, n, f);
}

}  // namespace

bool capture_open(const char *path, const LineStamps &stamps)
{
    if (capture_file)
        capture_close();
    capture_file.reset(platform_fopen_private(path, "ab"));
    capture_paused = false;
    capture_stamps = stamps;
    capture_at_line_start = true;
    update_active();
    term_host_status_changed(term_screen.host);
    return capture_file != nullptr;
}

void capture_close()
{
    capture_file.reset();
    capture_paused = false;
    update_active();
    term_host_status_changed(term_screen.host);
}

bool capture_is_open()
{
    return capture_file != nullptr;
}

bool capture_is_paused()
{
    return capture_paused;
}

void capture_set_paused(bool paused)
{
    capture_paused = paused;
    update_active();
    term_host_status_changed(term_screen.host);
}

void printer_echo_set(bool on)
{
    printer_echo = on;
    update_active();
    term_host_status_changed(term_screen.host);
}

bool printer_echo_is_on()
{
    return printer_echo;
}

bool printer_file_is_open()
{
    return printer_file != nullptr;
}

void capture_stream_char(unsigned char c)
{
    if (c == 0x0D)
        return;
    if (c == 0x0A) {
        capture_stream_line_end();
        return;
    }
    stream_write(&c, 1);
}

void capture_stream_bytes(const unsigned char *bytes, size_t n)
{
    if (n > 0)
        stream_write(bytes, n);
}

void capture_stream_line_end()
{
    static const unsigned char crlf[2] = {0x0D, 0x0A};
    stream_write(crlf, 2, true);
}

void capture_after_write()
{
    if (printer_file && !printer_echo)
        printer_file.reset();
    if (unflushed && platform_tick_ms() - last_flush >= kFlushEveryMs)
        capture_flush();
}

void capture_flush()
{
    if (!unflushed)
        return;
    unflushed = false;
    if (capture_file)
        fflush(capture_file.get());
    if (printer_file)
        fflush(printer_file.get());
}

int screen_image_save()
{
    FileHandle f = FileHandle(platform_fopen_private(settings.image, "ab"));
    if (!f) {
        term_host_message(term_screen.host, "Screen image", "Cannot write the screen image file.");
        return 0;
    }
    for (int r = 0; r < term_screen.rows; ++r) {
        const TermCell *cell = term_row(r);
        int last = kTermColumns - 1;
        while (last >= 0 && cell[last].ch == 0x20)
            --last;
        for (int c = 0; c <= last; ++c) {
            unsigned char bytes[kCellMaxBytes];
            fwrite(bytes, 1, remote_encode_cell(session.charset, cell[c].ch, bytes), f.get());
        }
        fputs("\r\n", f.get());
    }
    fputs("\r\n", f.get());
    bool ok = ferror(f.get()) == 0;
    ok = file_close(f) && ok;
    char text[300];
    snprintf(text, sizeof text, "Screen image appended to %s", path_base_name(settings.image));
    term_host_flash(term_screen.host, text, 900);
    return ok ? 1 : 0;
}

void capture_reset()
{
    capture_file.reset();
    printer_file.reset();
    capture_paused = false;
    capture_stamps = LineStamps{};
    capture_at_line_start = true;
    printer_echo = false;
    unflushed = false;
    update_active();
}
