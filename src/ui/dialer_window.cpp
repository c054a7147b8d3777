#include "ui/dialer_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/helpers.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "dialdir/dial_directory.h"
#include "ui/directory_save_report.h"
#include "dialdir/last_dial_list.h"
#include "modem/connection.h"
#include "modem/connection_state.h"
#include "modem/dialer.h"
#include "modem/modem_send.h"
#include "port/net_address.h"
#include "port/serial_port.h"
#include "ui/connection_screens.h"
#include "ui/status_line.h"

namespace {

struct DialerWindow {
    Popup *popup;
};

int attr_normal()
{
    return attr_window();
}

int attr_high()
{
    return attr_title();
}

void draw_last_attempt(const DialRun &run)
{
    screen_put_text(10, 14, "Last attempt: ", attr_normal());
    screen_put_field(24, 14, run.last, 45, attr_high());
}

void window_open(void *context)
{
    static_cast<DialerWindow *>(context)->popup = popup_open(8, 7, 63, 11);
    cursor_show(0);
}

void draw_attempt(void *, const DialRun &run)
{
    popup_frame(8, 7, 63, 11, "Redial");
    screen_fill(9, 8, 61, 9, ' ', attr_normal());
    screen_printf(10, 9, attr_normal(), "Redial started at %s", run.started);
    screen_put_text(41, 9, "Press: T to change dial time", attr_normal());
    screen_printf(10, 10, attr_normal(), "Attempt #%d", run.attempt);
    screen_put_text(28, 10, run.attempt_time, attr_normal());
    screen_put_text(48, 10, "D to delete from list", attr_normal());
    screen_put_text(13, 16, "Press Space to cycle to the next number, Esc to exit.", attr_normal());
    screen_put_text(10, 12, "This attempt: ", attr_normal());
    screen_printf(24, 12, attr_high(), "Dialing %-.30s", run.name);
    screen_put_text(29, 13, "at ", attr_normal());
    screen_printf(32, 13, attr_high(), "%-.34s", run.number);
    draw_last_attempt(run);
}

void draw_count_down(void *, const DialRun &run, int seconds_left)
{
    int name_length = static_cast<int>(strlen(run.name));
    if (name_length > 30)
        name_length = 30;
    screen_printf(32 + name_length, 12, attr_high(), " ... %-4d", seconds_left);
    screen_flush();
}

void draw_pause(void *, const DialRun &run)
{
    screen_fill(10, 12, 59, 2, ' ', attr_normal());
    draw_last_attempt(run);
}

void draw_pause_left(void *, const DialRun &, int seconds_left)
{
    screen_printf(10, 12, attr_normal(), "Waiting %d seconds before the next attempt ...  ", seconds_left);
    screen_flush();
}

DialRequest read_request(void *, int wait_ms)
{
    KeyCode key = wait_ms > 0 ? key_wait_timeout(wait_ms) : key_poll();
    if (key == ' ')
        return DialRequest::cycle;
    if (key == Key::esc)
        return DialRequest::quit;
    if (key == 'T' || key == 't')
        return DialRequest::dial_time;
    if (key == 'D' || key == 'd')
        return DialRequest::remove;
    return DialRequest::none;
}

bool ask_dial_time(void *, int *seconds)
{
    char text[8];
    snprintf(text, sizeof text, "%d", *seconds);
    if (!prompt_input("Dial time", "Seconds to wait for a connection:", text, 4, 20))
        return false;
    *seconds = parse_int(text, *seconds);
    return true;
}

void window_close(void *context)
{
    DialerWindow *window = static_cast<DialerWindow *>(context);
    popup_close(window->popup);
    window->popup = nullptr;
}

void window_finished(void *context)
{
    window_close(context);
    screen_flush();
}

// The fingerprint is shown whole, so it can be compared with what the board publishes.
bool trust_host_key(void *, const char *host, const char *fingerprint)
{
    constexpr int kWidth = 76, kHeight = 7, kX = 2, kY = 8;
    Popup *box = popup_open(kX, kY, kWidth, kHeight);
    popup_frame(kX, kY, kWidth, kHeight, "Unknown host");
    screen_printf(kX + 2, kY + 2, attr_window(), "%.50s is not in known_hosts.", host);
    screen_printf(kX + 2, kY + 3, attr_window(), "Trust this host key? %.52s", fingerprint);
    screen_put_text(kX + 2, kY + 4, "Y records it and connects; N or Esc does not connect.", attr_window());
    screen_flush();
    KeyCode key;
    do
        key = key_wait();
    while (key != 'y' && key != 'Y' && key != 'n' && key != 'N' && key != Key::esc);
    popup_close(box);
    screen_flush();
    return key == 'y' || key == 'Y';
}

bool answer_prompt(void *, const char *prompt, bool echo, char *out, size_t size)
{
    char shown[61];
    snprintf(shown, sizeof shown, "%.60s", prompt[0] != '\0' ? prompt : "Answer:");
    int maximum = size > 61 ? 60 : static_cast<int>(size) - 1;
    out[0] = '\0';
    return prompt_input("SSH login", shown, out, maximum, 40, !echo) == 1;
}

void show_warning(void *, const char *title, const char *text)
{
    message_wait(title, text);
    screen_flush();
}

// Kept protected in the directory file, as a password typed into the entry is.
bool keep_password(void *, const char *entry_name)
{
    char question[64];
    snprintf(question, sizeof question, "Keep this password in %.30s?", entry_name);
    bool keep = ask_yes_no(question, 0) == 1;
    screen_flush();
    return keep;
}

void show_refusal(void *, const DialRun &run)
{
    message_wait("Call refused", run.last);
    screen_flush();
}

// Whether a number is for the modem rather than a network address or a device.
bool modem_number(const char *number)
{
    NetAddress address{};
    char why[8];
    return !dialentry_number_is_device(number) && net_address_parse(number, &address, why, sizeof why) == 0;
}

// Whether any number of the dial is for the modem.
bool needs_modem(const int *list, int count, const char *manual)
{
    if (manual != nullptr)
        return modem_number(manual);
    for (int i = 0; i < count; ++i)
        if (list[i] >= 0 && list[i] < dialdir.count && modem_number(dialdir.entries[static_cast<size_t>(list[i])].number))
            return true;
    return false;
}

}  // namespace

int dialer_run(const int *list, int count, const char *manual)
{
    // A port left closed (a run that began with an address call, or one that could not be
    // opened) is opened for a modem number, with its init string, since it never had one.
    if (port_serial_number() == 0 && needs_modem(list, count, manual)) {
        if (port_line_kind() != LineKind::serial) {
            // The call in progress ends first, as any new dial ends it.
            if (connection.online)
                connection_change(0, session.baud, connection_screens);
            port_end_network();
        }
        if (!port_open(static_cast<int>(settings.port))) {
            std::string text = port_open_failure(static_cast<int>(settings.port)) +
                               (serial_port.refused_console ? "." : ".\n\nUse Alt-P to select a port.");
            message_wait("Dial", text.c_str());
            return -1;
        }
        modem_init();
        status_line_update();
    }
    DialerWindow window = {nullptr};
    const DialerView view = {
        .context = &window,
        .open = window_open,
        .attempt = draw_attempt,
        .counting = draw_count_down,
        .pause_begins = draw_pause,
        .pausing = draw_pause_left,
        .request = read_request,
        .ask_dial_time = ask_dial_time,
        .close = window_close,
        .finished = window_finished,
        .trust_host_key = trust_host_key,
        .answer = answer_prompt,
        .warn = show_warning,
        .keep_password = keep_password,
        .refused = show_refusal,
    };
    int connected = dial_engine_run(list, count, manual, view, connection_screens);
    dialdir_save_report();  // the call was recorded in the directory
    return connected;
}

void queue_redial()
{
    char text[71] = "";
    if (!prompt_input("Queue redial", "Entries to dial (for example 1 3 7-9):", text, 70, 50) || text[0] == '\0')
        return;
    // Parsed aside first, so a text without entries leaves the last list as it was.
    static int parsed[kDialEntriesMax];
    int collected = redial_queue_parse(text, dialdir.count, parsed, kDialEntriesMax);
    if (collected == 0)
        return;
    memcpy(last_dial_list.indices, parsed, sizeof(int) * static_cast<size_t>(collected));
    last_dial_list.count = collected;
    dialer_run(last_dial_list.indices, collected, nullptr);
}
