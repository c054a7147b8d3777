#include "transfer/transfer_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "base/helpers.h"
#include "platform/clock.h"

int transfer_linger_scale_percent = 100;

namespace {

constexpr const char *kProtocolNames[kProtocolCount] = {
    "ASCII", "Xmodem", "1k-Xmodem", "G-1k-Xmodem", "Ymodem (Batch)", "Ymodem-g", "Zmodem"};

constexpr int kFieldWidth = 42;
constexpr int kValueWidth = 9;

int attr_label() { return (settings.mback << 4) | settings.mfore; }
int attr_value() { return (settings.mback << 4) | settings.mbold; }
int attr_rule() { return (settings.mback << 4) | settings.mbord; }

void put_label(const TransferSession *s, int col, int row, const char *text)
{
    screen_put_text(s->x + col, s->y + row, text, attr_label());
}

void put_value(const TransferSession *s, int col, int row, const char *text, int width)
{
    screen_put_field(s->x + col, s->y + row, text, width, attr_value());
}

void draw_rule(const TransferSession *s, int row)
{
    for (int i = 0; i < 54; ++i)
        screen_put_char(s->x + 2 + i, s->y + row, 196, attr_rule());
}

void draw_labels(const TransferSession *s)
{
    put_label(s, 2, 2, "File name :");
    put_label(s, 2, 3, "File path :");
    draw_rule(s, 4);
    put_label(s, 2, 5, "Transfer time  :");
    put_label(s, 29, 5, "Approx CPS rate :");
    put_label(s, 2, 6, "Elapsed time   :");
    put_label(s, 29, 6, "Bytes expected  :");
    put_label(s, 2, 7, "Time Remaining :");
    put_label(s, 29, 7, s->sending ? "Bytes sent      :" : "Bytes received  :");
    draw_rule(s, 8);
    draw_rule(s, 10);
    put_label(s, 2, 11, "Last status/error :");
}

void draw_name_and_path(const TransferSession *s)
{
    put_value(s, 14, 2, s->file_name, kFieldWidth);
    char shown[64];
    size_t len = strlen(s->file_path);
    if (len > static_cast<size_t>(kFieldWidth))
        snprintf(shown, sizeof shown, "%.3s...%s", s->file_path, s->file_path + len - 36);
    else
        copy_bounded(shown, s->file_path, sizeof shown);
    put_value(s, 14, 3, shown, kFieldWidth);
}

void draw_figures(TransferSession *s)
{
    uint32_t now = platform_tick_ms();
    s->last_update = now;
    double elapsed = static_cast<double>(now - s->file_start) / 1000.0;
    long rate = 0;
    if (elapsed > 0.5)
        rate = static_cast<long>(static_cast<int32_t>(static_cast<double>(s->bytes_done - s->resume_offset) / elapsed));
    long estimate = 0;
    bool rate_known = false;
    if (rate > 0) {
        estimate = s->expected_size >= 1 ? static_cast<long>((s->expected_size - s->resume_offset) / rate) : 0;
        rate_known = true;
    }
    long session_seconds = static_cast<long>((now - s->session_start) / 1000);
    long remaining = 0;
    if (rate_known && s->bytes_done < s->expected_size)
        remaining = static_cast<long>((s->expected_size - s->bytes_done) / rate);

    char text[32];
    duration_text(text, estimate);
    put_value(s, 19, 5, text, kValueWidth);
    duration_text(text, session_seconds);
    put_value(s, 19, 6, text, kValueWidth);
    duration_text(text, remaining);
    put_value(s, 19, 7, text, kValueWidth);
    snprintf(text, sizeof text, "%ld", rate);
    put_value(s, 47, 5, text, kValueWidth);
    if (s->expected_size < 1)
        copy_bounded(text, "unknown", sizeof text);
    else
        snprintf(text, sizeof text, "%lld", static_cast<long long>(s->expected_size));
    put_value(s, 47, 6, text, kValueWidth);
    snprintf(text, sizeof text, "%lld", static_cast<long long>(s->bytes_done));
    put_value(s, 47, 7, text, kValueWidth);

    int64_t percent = s->expected_size >= 1 ? s->bytes_done * 100 / s->expected_size : 0;
    if (percent > 100)
        percent = 100;
    if (percent < 0)
        percent = 0;
    for (int i = 0; i < 40; ++i)
        screen_put_char(s->x + 2 + i, s->y + 9, i < percent * 40 / 100 ? 219 : 176, attr_value());
    snprintf(text, sizeof text, "%3d %% Complete", static_cast<int>(percent));
    screen_put_text(s->x + 42, s->y + 9, text, attr_label());
    screen_flush();
}

void linger(int ms)
{
    long scaled = static_cast<long>(ms) * transfer_linger_scale_percent / 100;
    if (scaled > 0)
        platform_sleep_ms(static_cast<uint32_t>(scaled));
}

}  // namespace

const char *protocol_name(int protocol)
{
    return protocol >= 0 && protocol < kProtocolCount ? kProtocolNames[protocol] : "";
}

void transfer_open(TransferSession *session, const char *title, int sending)
{
    memset(session, 0, sizeof *session);
    session->title = title;
    session->sending = sending;
    session->x = 11;
    session->y = 5;
    session->width = 58;
    session->height = 14;
    session->session_start = session->file_start = platform_tick_ms();
    session->popup = popup_open(session->x, session->y, session->width, session->height);
    cursor_show(0);
    popup_frame(session->x, session->y, session->width, session->height, title != nullptr ? title : "");
    draw_labels(session);
    transfer_progress(session, 0, 1);
    screen_flush();
}

void transfer_begin_file(TransferSession *session, const char *name, const char *path, int64_t expected_size)
{
    copy_bounded(session->file_name, name != nullptr ? name : "", sizeof session->file_name);
    copy_bounded(session->file_path, path != nullptr ? path : "", sizeof session->file_path);
    session->expected_size = expected_size;
    session->bytes_done = 0;
    session->resume_offset = 0;
    session->file_start = platform_tick_ms();
    draw_name_and_path(session);
    transfer_progress(session, 0, 1);
}

void transfer_progress(TransferSession *session, int64_t bytes, int force)
{
    session->bytes_done = bytes;
    if (!force && platform_tick_ms() - session->last_update < 200)
        return;
    draw_figures(session);
}

void transfer_status(TransferSession *session, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(session->status_text, sizeof session->status_text, format, args);
    va_end(args);
    put_value(session, 22, 11, session->status_text, 34);
    screen_flush();
}

int transfer_poll_abort(TransferSession *session)
{
    for (;;) {
        KeyCode key = key_poll();
        if (key < 0)
            return session->aborted;
        if (key == Key::esc || key == 24) {
            session->aborted = 1;
            return 1;
        }
    }
}

void transfer_close(TransferSession *session, int success)
{
    transfer_progress(session, session->bytes_done, 1);
    if (success) {
        transfer_status(session, "Transfer complete");
        linger(600);
    } else {
        linger(1200);
    }
    popup_close(session->popup);
    session->popup = nullptr;
    screen_flush();
}

int unique_file_name(char *path, size_t capacity)
{
    if (!file_exists(path))
        return 1;
    char work[260];
    copy_bounded(work, path, sizeof work);
    const char *dot = strrchr(work, '.');
    const char *slash = nullptr;
    for (const char *p = work; *p != '\0'; ++p)
        if (is_path_separator(*p))
            slash = p;
    if (dot == nullptr || (slash != nullptr && dot < slash)) {
        size_t len = strlen(work);
        snprintf(work + len, sizeof work - len, ".000");
    }
    size_t len = strlen(work);
    if (len < 2)
        return 0;
    char candidate[260];
    for (int n = 0; n < 100; ++n) {
        copy_bounded(candidate, work, sizeof candidate);
        if (n < 10) {
            candidate[len - 1] = static_cast<char>('0' + n);
        } else {
            candidate[len - 2] = static_cast<char>('0' + n / 10);
            candidate[len - 1] = static_cast<char>('0' + n % 10);
        }
        if (!file_exists(candidate)) {
            copy_bounded(path, candidate, capacity);
            return 1;
        }
    }
    // Every name is taken: never fall back to replacing the user's file.
    return 0;
}
