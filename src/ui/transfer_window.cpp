#include "ui/transfer_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "platform/clock.h"

namespace {

constexpr int kFieldWidth = 42;
constexpr int kValueWidth = 9;

int attr_label() { return (settings.mback << 4) | settings.mfore; }
int attr_value() { return (settings.mback << 4) | settings.mbold; }
int attr_rule() { return (settings.mback << 4) | settings.mbord; }

void put_label(const TransferWindow *w, int col, int row, const char *text)
{
    screen_put_text(w->x + col, w->y + row, text, attr_label());
}

void put_value(const TransferWindow *w, int col, int row, const char *text, int width)
{
    screen_put_field(w->x + col, w->y + row, text, width, attr_value());
}

void draw_rule(const TransferWindow *w, int row)
{
    for (int i = 0; i < 54; ++i)
        screen_put_char(w->x + 2 + i, w->y + row, 196, attr_rule());
}

void draw_labels(const TransferWindow *w, int sending)
{
    put_label(w, 2, 2, "File name :");
    put_label(w, 2, 3, "File path :");
    draw_rule(w, 4);
    put_label(w, 2, 5, "Transfer time  :");
    put_label(w, 29, 5, "Approx CPS rate :");
    put_label(w, 2, 6, "Elapsed time   :");
    put_label(w, 29, 6, "Bytes expected  :");
    put_label(w, 2, 7, "Time Remaining :");
    put_label(w, 29, 7, sending ? "Bytes sent      :" : "Bytes received  :");
    draw_rule(w, 8);
    draw_rule(w, 10);
    put_label(w, 2, 11, "Last status/error :");
}

void draw_name_and_path(const TransferWindow *w, const TransferSession *s)
{
    put_value(w, 14, 2, s->file_name.c_str(), kFieldWidth);
    char shown[64];
    const char *path = s->file_path.c_str();
    size_t len = s->file_path.size();
    if (len > static_cast<size_t>(kFieldWidth))
        snprintf(shown, sizeof shown, "%.3s...%s", path, path + len - 36);
    else
        copy_bounded(shown, path, sizeof shown);
    put_value(w, 14, 3, shown, kFieldWidth);
}

void draw_figures(const TransferWindow *w, const TransferSession *s)
{
    uint32_t now = platform_tick_ms();
    // Milliseconds throughout: a fast line moves megabytes in a fraction of a second, and
    // a whole-second count would call that no rate at all. A file done within the tick
    // counts as one millisecond.
    int64_t elapsed_ms = std::max<int64_t>(1, static_cast<int64_t>(now - s->file_start));
    int64_t moved = s->bytes_done - s->resume_offset;
    long rate = moved > 0 ? static_cast<long>(moved * 1000 / elapsed_ms) : 0;
    long estimate = 0;
    long remaining = 0;
    if (moved > 0) {
        // The time a number of bytes takes at the rate so far, in whole seconds.
        auto seconds_for = [&](int64_t bytes) {
            return static_cast<long>(static_cast<double>(bytes) * static_cast<double>(elapsed_ms) /
                                     static_cast<double>(moved) / 1000.0);
        };
        if (s->expected_size >= 1)
            estimate = seconds_for(s->expected_size - s->resume_offset);
        if (s->bytes_done < s->expected_size)
            remaining = seconds_for(s->expected_size - s->bytes_done);
    }
    long session_seconds = static_cast<long>((now - s->session_start) / 1000);

    char text[32];
    duration_text(text, estimate);
    put_value(w, 19, 5, text, kValueWidth);
    duration_text(text, session_seconds);
    put_value(w, 19, 6, text, kValueWidth);
    duration_text(text, remaining);
    put_value(w, 19, 7, text, kValueWidth);
    snprintf(text, sizeof text, "%ld", rate);
    put_value(w, 47, 5, text, kValueWidth);
    if (s->expected_size < 1)
        copy_bounded(text, "unknown", sizeof text);
    else
        snprintf(text, sizeof text, "%lld", static_cast<long long>(s->expected_size));
    put_value(w, 47, 6, text, kValueWidth);
    snprintf(text, sizeof text, "%lld", static_cast<long long>(s->bytes_done));
    put_value(w, 47, 7, text, kValueWidth);

    int64_t percent = s->expected_size >= 1 ? s->bytes_done * 100 / s->expected_size : 0;
    if (percent > 100)
        percent = 100;
    if (percent < 0)
        percent = 0;
    for (int i = 0; i < 40; ++i)
        screen_put_char(w->x + 2 + i, w->y + 9, i < percent * 40 / 100 ? 219 : 176, attr_value());
    snprintf(text, sizeof text, "%3d %% Complete", static_cast<int>(percent));
    screen_put_text(w->x + 42, w->y + 9, text, attr_label());
}

void linger(const TransferWindow *w, int ms)
{
    long scaled = static_cast<long>(ms) * w->linger_percent / 100;
    // In slices: a request to end the program does not wait for the window.
    for (long slept = 0; slept < scaled && !console_end_requested(); slept += 50)
        platform_sleep_ms(static_cast<uint32_t>(scaled - slept < 50 ? scaled - slept : 50));
}

void window_begin(void *context, const TransferSession *s)
{
    auto *w = static_cast<TransferWindow *>(context);
    w->x = 11;
    w->y = 5;
    w->width = 58;
    w->height = 14;
    w->popup = popup_open(w->x, w->y, w->width, w->height);
    cursor_show(0);
    popup_frame(w->x, w->y, w->width, w->height, s->title != nullptr ? s->title : "");
    draw_labels(w, s->sending);
    screen_flush();
}

void window_update(void *context, const TransferSession *s)
{
    auto *w = static_cast<TransferWindow *>(context);
    draw_name_and_path(w, s);
    draw_figures(w, s);
    screen_flush();
}

void window_message(void *context, const TransferSession *s)
{
    auto *w = static_cast<TransferWindow *>(context);
    put_value(w, 22, 11, s->status_text, 34);
    screen_flush();
}

// Keys typed during a transfer are dropped; only the abort keys count.
int window_abort_requested(void *)
{
    // A hang-up or termination signal ends the transfer too, so the program can end.
    if (console_end_requested())
        return 1;
    for (;;) {
        KeyCode key = key_poll();
        if (key < 0)
            return 0;
        if (key == Key::esc || key == 24)
            return 1;
    }
}

void window_end(void *context, const TransferSession *, int success)
{
    auto *w = static_cast<TransferWindow *>(context);
    linger(w, success ? 600 : 1200);
    popup_close(w->popup);
    w->popup = nullptr;
    screen_flush();
}

}  // namespace

TransferView transfer_window_view(TransferWindow *window)
{
    return {window, window_begin, window_update, window_message, window_abort_requested, window_end};
}
