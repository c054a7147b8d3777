#include "modem/dialer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/session.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/usage_log.h"
#include "dialdir/dial_directory.h"
#include "modem/connection.h"
#include "modem/modem_send.h"
#include "platform/clock.h"
#include "port/net_address.h"
#include "port/network_line.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "modem/connection_state.h"
#include "term/line_wait.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"

namespace {

enum class Outcome { dialing, connected, failed, refused, cycled, removed, quit };

const char *const kResultWords[] = {"NO ANSWER", "ERROR", "NO DIALTONE", "NO DIAL TONE",
                                    "BUSY", "NO CARRIER", "DELAYED", "BLACKLISTED"};

int starts_nocase(const char *text, const char *word)
{
    size_t n = strlen(word);
    if (strlen(text) < n)
        return 0;
    char head[32];
    copy_bounded(head, text, n + 1 < sizeof head ? n + 1 : sizeof head);
    return equal_nocase(head, word);
}

DialRun run;

// After a cancelled dial the modem still answers it (NO CARRIER, or an echo): that late
// line is thrown away here, so the next attempt cannot take it for its own result.
void settle_after_cancel()
{
    constexpr uint32_t kQuietMs = 250;
    constexpr uint32_t kLongestMs = 1500;
    uint32_t begun = platform_tick_ms();
    uint32_t last_data = begun;
    unsigned char discard[512];
    while (platform_tick_ms() - last_data < kQuietMs && platform_tick_ms() - begun < kLongestMs) {
        if (port_read(discard, sizeof discard) > 0)
            last_data = platform_tick_ms();
        else
            platform_sleep_ms(20);
    }
}

// Drops the current entry; the position wraps to the start when it falls off the end.
void remove_current()
{
    if (run.count <= 0)
        return;
    memmove(&run.list[run.position], &run.list[run.position + 1],
            sizeof(int) * static_cast<size_t>(run.count - run.position - 1));
    --run.count;
    if (run.position >= run.count)
        run.position = 0;
}

void advance()
{
    if (run.count > 0)
        run.position = (run.position + 1) % run.count;
    ++run.attempt;
}

const char *dial_prefix(int prefix)
{
    if (prefix == 2)
        return settings.dpref2;
    if (prefix == 3)
        return settings.dpref3;
    return settings.dpref;
}

void ask_dial_time(const DialerView &view)
{
    int value = run.dial_time;
    if (!view.ask_dial_time(view.context, &value))
        return;
    if (value < 5)
        value = 5;
    run.dial_time = value;
    settings.dtime = value;
}

// One finished result line; sets the outcome when it ends the attempt.
Outcome classify(const char *line)
{
    if (settings.connect[0] != '\0' && strncmp(line, settings.connect, strlen(settings.connect)) == 0) {
        run.speed = connect_speed_parse(line);
        copy_bounded(run.connect_line, line, sizeof run.connect_line);
        return Outcome::connected;
    }
    const char *failure = nullptr;
    for (const char *busy : settings.busy)
        if (failure == nullptr && busy[0] != '\0' && contains_nocase(line, busy))
            failure = busy;
    for (const char *word : kResultWords)
        if (failure == nullptr && starts_nocase(line, word))
            failure = word;
    if (failure == nullptr)
        return Outcome::dialing;
    snprintf(run.last, sizeof run.last, "%s at %s", failure, run.attempt_time);
    return Outcome::failed;
}

Outcome scan(const unsigned char *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (c != '\r' && c != '\n') {
            if (c >= 32 && run.response_length < 255)
                run.response[run.response_length++] = static_cast<char>(c);
            continue;
        }
        run.response[run.response_length] = '\0';
        run.response_length = 0;
        char *line = trim_blanks(run.response);
        if (line[0] == '\0')
            continue;
        Outcome outcome = classify(line);
        if (outcome == Outcome::connected) {
            int rest = n - i - 1;
            run.held_count = rest < kDialHeldMax ? rest : kDialHeldMax;
            memcpy(run.held, bytes + i + 1, static_cast<size_t>(run.held_count));
        }
        if (outcome != Outcome::dialing)
            return outcome;
    }
    return Outcome::dialing;
}

void net_failure(NetDialState state, const char *why)
{
    if (state == NetDialState::refused)
        snprintf(run.last, sizeof run.last, "BUSY at %s", run.attempt_time);
    else if (state == NetDialState::timed_out)
        snprintf(run.last, sizeof run.last, "NO ANSWER at %s", run.attempt_time);
    else
        snprintf(run.last, sizeof run.last, "%.70s at %s", why, run.attempt_time);
}

// An SSH call's questions go to the view; a password the user typed that worked may be
// kept in the entry, where the next call finds it.
bool relay_trust_host_key(void *context, const char *host, const char *fingerprint)
{
    const DialerView &view = *static_cast<const DialerView *>(context);
    return view.trust_host_key != nullptr && view.trust_host_key(view.context, host, fingerprint);
}

bool relay_answer(void *context, const char *prompt, bool echo, char *out, size_t size)
{
    const DialerView &view = *static_cast<const DialerView *>(context);
    return view.answer != nullptr && view.answer(view.context, prompt, echo, out, size);
}

void relay_warn(void *context, const char *title, const char *text)
{
    const DialerView &view = *static_cast<const DialerView *>(context);
    if (view.warn != nullptr)
        view.warn(view.context, title, text);
}

void offer_to_keep_password(void *context, const char *password)
{
    const DialerView &view = *static_cast<const DialerView *>(context);
    if (run.manual != nullptr || run.entry < 0 || run.entry >= dialdir.count || view.keep_password == nullptr)
        return;
    DialEntry &entry = dialdir.entries[static_cast<size_t>(run.entry)];
    // Kept only whole, and only where it can be kept protected.
    std::string reason;
    if (strlen(password) > kDialPasswordMax || strcmp(password, entry.password) == 0 || !dialdir_can_protect(reason))
        return;
    if (!view.keep_password(view.context, run.name))
        return;
    dialentry_set_password(entry, password);
    dialdir_save();
}

// A call to a network address: the connection is made off the main thread while the
// Redial box counts down and the keys work, with a refusal as BUSY and no answer within
// the dial time as NO ANSWER, as the modem's results are.
Outcome network_attempt(const DialerView &view, const NetAddress &address)
{
    usage_log_write(usage_file(settings), "Dialing %s (%s)", run.name, run.number);
    const char *password = run.manual == nullptr ? dialdir.entries[static_cast<size_t>(run.entry)].password : "";
    const char *terminal_type = run.manual == nullptr ? dialdir.entries[static_cast<size_t>(run.entry)].termtype : "";
    // The far side learns the terminal's size as the call starts; the main loop tells it of changes.
    int columns = 0;
    int rows = 0;
    term_size(&columns, &rows);
    port_set_window(columns, rows);
    netline_dial(address, password, terminal_type);
    const SshPrompts prompts{const_cast<DialerView *>(&view), relay_trust_host_key, relay_answer, relay_warn,
                             offer_to_keep_password};
    uint32_t begun = platform_tick_ms();
    run.dial_time = settings.dtime > 0 ? settings.dtime : 60;
    run.held_count = 0;
    for (;;) {
        int remaining = run.dial_time - static_cast<int>((platform_tick_ms() - begun) / 1000);
        view.counting(view.context, run, remaining > 0 ? remaining : 0);
        if (remaining <= 0) {
            netline_dial_cancel();
            net_failure(NetDialState::timed_out, "");
            return Outcome::failed;
        }
        char why[128];
        uint32_t asked = platform_tick_ms();
        NetDialState state = netline_dial_poll(why, sizeof why, prompts);
        // Time spent answering a question (a host key, a login prompt) is not dial time.
        uint32_t spent = platform_tick_ms() - asked;
        if (spent > 500)
            begun += spent;
        if (state == NetDialState::connected) {
            if (!port_open_network()) {
                net_failure(NetDialState::failed, port_error_text());
                return Outcome::failed;
            }
            break;
        }
        if (state != NetDialState::pending) {
            bool refused = netline_dial_refused();
            netline_dial_cancel();
            net_failure(state, why);
            return refused ? Outcome::refused : Outcome::failed;
        }
        DialRequest request = view.request(view.context, 50);
        if (request == DialRequest::cycle || request == DialRequest::quit ||
            (request == DialRequest::remove && run.manual == nullptr)) {
            netline_dial_cancel();
            if (request == DialRequest::quit)
                return Outcome::quit;
            if (request == DialRequest::remove) {
                copy_bounded(run.last, "Entry deleted from list", sizeof run.last);
                return Outcome::removed;
            }
            snprintf(run.last, sizeof run.last, "Cycled at %s", run.attempt_time);
            return Outcome::cycled;
        }
        if (request == DialRequest::dial_time)
            ask_dial_time(view);
    }
    run.speed = 0;
    snprintf(run.connect_line, sizeof run.connect_line, "CONNECTED to %s", netline_address_text());
    return Outcome::connected;
}

// A directory entry's device (a board's console, a cable to another machine) is a direct
// line: it is open or it is not, nothing is typed into it, and it is connected once open.
Outcome direct_attempt()
{
    usage_log_write(usage_file(settings), "Dialing %s (%s)", run.name, run.number);
    int flow = run.manual == nullptr ? dialdir.entries[static_cast<size_t>(run.entry)].flow : direct_flow_none;
    if (!port_open_direct(settings.port, run.number, flow == direct_flow_soft, flow == direct_flow_hard)) {
        snprintf(run.last, sizeof run.last, "%.50s at %s", port_error_text(), run.attempt_time);
        return Outcome::failed;
    }
    run.speed = session.baud;
    snprintf(run.connect_line, sizeof run.connect_line, "CONNECTED to %.200s", run.number);
    return Outcome::connected;
}

Outcome dial_attempt(const DialerView &view)
{
    if (dialentry_number_is_device(run.number))
        return direct_attempt();
    // The modem, and the port a network call sets aside, are COMn's own device again.
    if (port_direct_call() && !port_end_direct()) {
        snprintf(run.last, sizeof run.last, "%.50s at %s", port_error_text(), run.attempt_time);
        return Outcome::failed;
    }
    NetAddress address{};
    char why[96];
    int network = net_address_parse(run.number, &address, why, sizeof why);
    if (network < 0) {
        snprintf(run.last, sizeof run.last, "%.70s at %s", why, run.attempt_time);
        return Outcome::failed;
    }
    if (network > 0)
        return network_attempt(view, address);
    char command[sizeof run.number + 160];
    snprintf(command, sizeof command, "%s%s%s",
             dial_prefix(run.manual != nullptr ? 1 : dialdir.entries[static_cast<size_t>(run.entry)].prefix),
             run.number, settings.dpost);
    port_purge();
    modem_send(command);
    usage_log_write(usage_file(settings), "Dialing %s (%s)", run.name, run.number);

    uint32_t begun = platform_tick_ms();
    run.dial_time = settings.dtime > 0 ? settings.dtime : 60;
    run.response_length = 0;
    run.held_count = 0;
    for (;;) {
        int remaining = run.dial_time - static_cast<int>((platform_tick_ms() - begun) / 1000);
        view.counting(view.context, run, remaining > 0 ? remaining : 0);
        if (remaining <= 0) {
            modem_send(settings.dcancel);
            snprintf(run.last, sizeof run.last, "No connect at %s", run.attempt_time);
            return Outcome::failed;
        }
        DialRequest request = view.request(view.context, 0);
        if (request == DialRequest::cycle) {
            modem_send(settings.dcancel);
            snprintf(run.last, sizeof run.last, "Cycled at %s", run.attempt_time);
            settle_after_cancel();
            return Outcome::cycled;
        }
        if (request == DialRequest::quit) {
            modem_send(settings.dcancel);
            return Outcome::quit;
        }
        if (request == DialRequest::dial_time) {
            ask_dial_time(view);
            continue;
        }
        if (request == DialRequest::remove && run.manual == nullptr) {
            copy_bounded(run.last, "Entry deleted from list", sizeof run.last);
            // The modem is still dialing the deleted entry; unless the dialer ends here, it
            // is stopped first, or it would swallow the next dial command as a keypress.
            if (run.count > 1) {
                modem_send(settings.dcancel);
                settle_after_cancel();
            }
            return Outcome::removed;
        }
        unsigned char block[512];
        int got = port_read(block, sizeof block);
        if (got <= 0) {
            wait_port_or_key(100);
            continue;
        }
        Outcome outcome = scan(block, got);
        if (outcome != Outcome::dialing)
            return outcome;
    }
}

// A number for the modem, not a network address (faulty addresses included) nor a device.
bool modem_number(const char *number)
{
    NetAddress address{};
    char why[8];
    return !dialentry_number_is_device(number) && net_address_parse(number, &address, why, sizeof why) == 0;
}

// How the pause after a failed attempt ended: the next entry is due, the entry that failed
// was removed (the next one is already current), or the user ended the dialer.
enum class PauseEnd { next, removed, quit };

// The keys of the dial work here too: a number that fails at once leaves no other time
// to remove it or to change the dial time.
PauseEnd redial_pause(const DialerView &view)
{
    // What the modem says meanwhile is no answer to anything; a port an address call
    // did not use is left alone.
    bool modem_attempt = modem_number(run.number);
    int pause = settings.ptime > 0 ? settings.ptime : 1;
    view.pause_begins(view.context, run);
    uint32_t begun = platform_tick_ms();
    for (;;) {
        uint32_t passed = platform_tick_ms() - begun;
        if (passed >= static_cast<uint32_t>(pause) * 1000)
            return PauseEnd::next;
        int left = pause - static_cast<int>(passed / 1000);
        view.pausing(view.context, run, left);
        DialRequest request = view.request(view.context, 200);
        if (request == DialRequest::quit)
            return PauseEnd::quit;
        if (request == DialRequest::cycle)
            return PauseEnd::next;
        if (request == DialRequest::remove && run.manual == nullptr) {
            copy_bounded(run.last, "Entry deleted from list", sizeof run.last);
            return PauseEnd::removed;
        }
        if (request == DialRequest::dial_time)
            ask_dial_time(view);
        if (modem_attempt)
            port_purge();
    }
}

void note_connect(const char *entry_name)
{
    copy_bounded(connection.entry_name, entry_name, 64);  // at most 63 characters
}

void record_call(DialEntry &entry)
{
    char date[16];
    date_text(date);
    LocalTime now = platform_local_time();
    snprintf(entry.lastcall, sizeof entry.lastcall, "%.5s-%02d", date, now.year % 100);
    ++entry.calls;
    dialdir_save();
}

}  // namespace

void entry_apply(int index)
{
    if (index < 0 || index >= dialdir.count)
        return;
    const DialEntry &entry = dialdir.entries[static_cast<size_t>(index)];
    // The entry is for this call only: the defaults in settings stay as they were. An
    // address has no line settings: the serial port stays as it is for after the call.
    if (modem_number(entry.number) || dialentry_number_is_device(entry.number)) {
        session.baud = entry.baud;
        session.parity = entry.parity;
        session.data = entry.data;
        session.stop = entry.stop;
        port_set_line(session.baud, session.parity, session.data, session.stop);
    }
    term_set_emulation(entry.terminal);
    session.echo = entry.echo;
    session.addlf = entry.addlf;
    session.astriph = entry.strip;
    session.destbs = entry.destbs;
    session.swapbs = entry.bsdel;
    session.charset = entry.charset;
    session.defproto = entry.protocol;
}

std::string dial_after_connect;

int dial_engine_run(const int *list, int count, const char *manual, const DialerView &view,
                    const ConnectionEvents &events)
{
    if (manual == nullptr && (list == nullptr || count <= 0))
        return -1;
    run.manual = manual;
    run.count = manual != nullptr ? 1 : (count < kDialListMax ? count : kDialListMax);
    if (manual == nullptr)
        memcpy(run.list, list, sizeof(int) * static_cast<size_t>(run.count));
    copy_bounded(run.last, "None", sizeof run.last);
    time_text(run.started);
    // A network call in progress holds the line the next dial needs: it ends first. A
    // direct line's call ends too; its device stays the line until the next attempt opens
    // another.
    if (port_line_kind() != LineKind::serial) {
        if (connection.online)
            connection_change(0, session.baud, events);
        port_end_network();
    } else if (port_direct_call() && connection.online) {
        connection_change(0, session.baud, events);
    }
    view.open(view.context);
    run.attempt = 1;
    run.position = 0;
    int result = -1;

    while (run.count > 0) {
        if (manual != nullptr) {
            run.entry = -1;
            copy_bounded(run.name, "manually entered number", sizeof run.name);
            copy_bounded(run.number, manual, sizeof run.number);
        } else {
            run.entry = run.list[run.position];
            const DialEntry *entry = nullptr;
            if (run.entry >= 0 && run.entry < dialdir.count) {
                entry_apply(run.entry);
                if (events.status_changed != nullptr)
                    events.status_changed();
                entry = &dialdir.entries[static_cast<size_t>(run.entry)];
            }
            if (entry == nullptr || entry->number[0] == '\0') {
                snprintf(run.last, sizeof run.last, "Entry %d has no number", run.entry + 1);
                remove_current();
                continue;
            }
            copy_bounded(run.name, entry->name[0] != '\0' ? entry->name : "(no name)", sizeof run.name);
            copy_bounded(run.number, entry->number, sizeof run.number);
        }
        time_text(run.attempt_time);
        view.attempt(view.context, run);
        Outcome outcome = dial_attempt(view);
        if (outcome == Outcome::quit)
            break;
        if (outcome == Outcome::connected) {
            view.close(view.context);
            if (manual != nullptr) {
                note_connect(manual);
                connection.entry_index = -1;
                connection.entry_script_due = false;
                result = 0;
            } else {
                DialEntry &entry = dialdir.entries[static_cast<size_t>(run.entry)];
                record_call(entry);
                note_connect(entry.name);
                connection.entry_index = run.entry;
                connection.entry_script_due = entry.script[0] != '\0';
                result = run.entry;
            }
            term_show_text("\r\n");
            term_show_text(run.connect_line);
            term_show_text("\r\n");
            connection_change(1, run.speed, events);
            if (settings.alarm)
                for (int i = 0; i < 3; ++i) {
                    beep();
                    platform_sleep_ms(250);
                }
            dial_after_connect.assign(reinterpret_cast<const char *>(run.held), static_cast<size_t>(run.held_count));
            if (run.held_count > 0)
                term_write(run.held, static_cast<size_t>(run.held_count));
            break;
        }
        // Dialling again would be refused again (and a host counts every refused login).
        if (outcome == Outcome::refused) {
            if (view.refused != nullptr)
                view.refused(view.context, run);
            if (manual != nullptr)
                break;
            remove_current();
            ++run.attempt;
            continue;
        }
        PauseEnd pause_end = outcome == Outcome::failed ? redial_pause(view) : PauseEnd::next;
        if (pause_end == PauseEnd::quit)
            break;
        if (outcome == Outcome::removed || pause_end == PauseEnd::removed) {
            remove_current();
            ++run.attempt;
            continue;
        }
        advance();
    }
    view.finished(view.context);
    return result;
}
