#include "console/keyboard.h"

#include <cstdlib>
#include <cstring>

#include "console/console_internal.h"
#include "console/shadow_screen.h"
#include "platform/clock.h"
#include "platform/process_env.h"
#include "platform/signals.h"
#include "platform/terminal.h"

KeyQueue key_queue;
KeyDecoder key_decoder;

namespace {

bool input_open = false;

// ---- key codes ---------------------------------------------------------------------

enum class Special {
    up, down, left, right, home, end, pgup, pgdn, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, shift_tab,
};

enum : int { kShift = 1, kAlt = 2, kCtrl = 4 };

struct MovementCodes {
    KeyCode plain;
    KeyCode ctrl;
};

// Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete: Shift and Alt change nothing.
constexpr MovementCodes kMovement[] = {
    {Key::up, Key::ctrl_up},       {Key::down, Key::ctrl_down}, {Key::left, Key::ctrl_left},
    {Key::right, Key::ctrl_right}, {Key::home, Key::ctrl_home}, {Key::end, Key::ctrl_end},
    {Key::pgup, Key::ctrl_pgup},   {Key::pgdn, Key::ctrl_pgdn}, {Key::insert, Key::insert},
    {Key::del, Key::del},
};

KeyCode special_code(Special key, int mods)
{
    int index = static_cast<int>(key);
    if (key == Special::shift_tab)
        return Key::shift_tab;
    if (index <= static_cast<int>(Special::del))
        return mods & kCtrl ? kMovement[index].ctrl : kMovement[index].plain;
    int n = index - static_cast<int>(Special::f1) + 1;  // 1..12
    // The first modifier held in the order Alt, Ctrl, Shift chooses the variant.
    if (mods & kAlt)
        return Key::alt_fn(n);
    if (mods & kCtrl)
        return Key::ctrl_fn(n);
    if (mods & kShift)
        return Key::shift_fn(n);
    return Key::fn(n);
}

// ---- one token from the byte stream ------------------------------------------------

enum class Status { incomplete, done };

struct Token {
    Status status;
    int used;      // bytes consumed
    KeyCode key;   // -1: the bytes are dropped
};

constexpr int kLongestSequence = 32;

// Not keys: the start and end of a bracketed paste.
constexpr KeyCode kPasteStart = -2;
constexpr KeyCode kPasteEnd = -3;
constexpr char kPasteEndBytes[] = "\x1b[201~";
constexpr int kPasteEndLength = 6;

Token incomplete()
{
    return Token{Status::incomplete, 0, Key::none};
}

Token done(int used, KeyCode key)
{
    return Token{Status::done, used, key};
}

// Modifier parameter of xterm-style sequences: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
int modifiers_from(int parameter)
{
    if (parameter < 2)
        return 0;
    int bits = parameter - 1;
    int mods = bits & (kShift | kAlt | kCtrl);
    if (bits & 8)
        mods |= kAlt;
    return mods;
}

// Keys of the "CSI n ~" form; the shifted function keys depend on the family.
int tilde_key(int number, KeyFamily family, int *mods)
{
    switch (number) {
    case 1: case 7: return static_cast<int>(Special::home);
    case 2: return static_cast<int>(Special::insert);
    case 3: return static_cast<int>(Special::del);
    case 4: case 8: return static_cast<int>(Special::end);
    case 5: return static_cast<int>(Special::pgup);
    case 6: return static_cast<int>(Special::pgdn);
    case 11: case 12: case 13: case 14: case 15:
        return static_cast<int>(Special::f1) + number - 11;
    case 17: case 18: case 19: case 20: case 21:
        return static_cast<int>(Special::f6) + number - 17;
    case 23: return static_cast<int>(Special::f11);
    case 24: return static_cast<int>(Special::f12);
    default: break;
    }
    // F13..F20: Shift-F1..F8 on the Linux console, Shift-F3..F10 elsewhere (F(n+10)).
    static constexpr int kHigh[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (kHigh[i] == number) {
            *mods |= kShift;
            int first = family == KeyFamily::linux_console ? 0 : 2;
            return static_cast<int>(Special::f1) + first + i;
        }
    }
    return -1;
}

// Final letters shared by CSI and SS3 sequences.
int letter_key(uint8_t final, int *mods, bool ss3)
{
    switch (final) {
    case 'A': return static_cast<int>(Special::up);
    case 'B': return static_cast<int>(Special::down);
    case 'C': return static_cast<int>(Special::right);
    case 'D': return static_cast<int>(Special::left);
    case 'H': return static_cast<int>(Special::home);
    case 'F': return static_cast<int>(Special::end);
    case 'P': return static_cast<int>(Special::f1);
    case 'Q': return static_cast<int>(Special::f2);
    case 'R': return static_cast<int>(Special::f3);
    case 'S': return static_cast<int>(Special::f4);
    case 'Z': return ss3 ? -1 : static_cast<int>(Special::shift_tab);
    // rxvt: Shift-arrows as CSI a..d, Ctrl-arrows as SS3 a..d
    case 'a': *mods |= ss3 ? kCtrl : kShift; return static_cast<int>(Special::up);
    case 'b': *mods |= ss3 ? kCtrl : kShift; return static_cast<int>(Special::down);
    case 'c': *mods |= ss3 ? kCtrl : kShift; return static_cast<int>(Special::right);
    case 'd': *mods |= ss3 ? kCtrl : kShift; return static_cast<int>(Special::left);
    default: return -1;
    }
}

// The numeric keypad in application mode.
KeyCode keypad_char(uint8_t final)
{
    if (final == 'M')
        return Key::enter;
    if (final == 'X')
        return '=';
    if (final >= 'j' && final <= 'y')
        return "*+,-./0123456789"[final - 'j'];
    return Key::none;
}

KeyCode code_for(int special, int mods)
{
    return special < 0 ? Key::none : special_code(static_cast<Special>(special), mods);
}

// ESC [ ... : parameters, intermediates, a final byte.
Token parse_csi(const uint8_t *b, int n, KeyFamily family, bool final_pass, int extra_mods)
{
    int i = 2;
    if (i < n && b[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (n < 4)
            return final_pass ? done(n, Key::none) : incomplete();
        if (b[3] >= 'A' && b[3] <= 'E')
            return done(4, code_for(static_cast<int>(Special::f1) + b[3] - 'A', extra_mods));
        return done(3, Key::none);
    }
    int params[4] = {0, 0, 0, 0};
    int param_count = 0;
    bool private_marker = false;
    bool any_digit = false;
    for (; i < n; ++i) {
        uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            if (param_count == 0)
                param_count = 1;
            if (param_count <= 4 && params[param_count - 1] < 10000)
                params[param_count - 1] = params[param_count - 1] * 10 + (c - '0');
            any_digit = true;
        } else if (c == ';') {
            param_count = param_count == 0 ? 2 : param_count + 1;
        } else if (c >= 0x3A && c <= 0x3F) {
            private_marker = true;  // mouse reports, terminal replies: not keys
        } else if (c == '$' && any_digit) {
            break;  // rxvt's shifted keys end in '$'
        } else if (c >= 0x20 && c <= 0x2F) {
            // intermediate byte; the final follows
        } else {
            break;
        }
        if (i >= kLongestSequence)
            return done(i + 1, Key::none);
    }
    if (i >= n) {
        if (!final_pass)
            return incomplete();
        // An Esc and '[' typed alone: the '[' with Alt, which adds nothing to it.
        return done(n, n == 2 ? '[' : Key::none);
    }
    uint8_t final = b[i];
    int used = i + 1;
    if (final < 0x20 || final == 0x7F || final >= 0x80)
        return done(i, Key::none);  // broken off by another byte: drop what came before it
    if (private_marker)
        return done(used, Key::none);
    int mods = extra_mods;
    int special = -1;
    if (final == '~' && param_count == 1 && (params[0] == 200 || params[0] == 201))
        return done(used, params[0] == 200 ? kPasteStart : kPasteEnd);
    switch (final) {
    case '~': case '$': case '^': case '@':
        if (param_count >= 2)
            mods |= modifiers_from(params[1]);
        if (final == '$')
            mods |= kShift;
        else if (final == '^')
            mods |= kCtrl;
        else if (final == '@')
            mods |= kCtrl | kShift;
        special = tilde_key(params[0], family, &mods);
        break;
    default:
        if (param_count >= 2)
            mods |= modifiers_from(params[1]);
        special = letter_key(final, &mods, false);
        break;
    }
    return done(used, code_for(special, mods));
}

// ESC O [modifier] final.
Token parse_ss3(const uint8_t *b, int n, bool final_pass, int extra_mods)
{
    int i = 2;
    int parameter = 0;
    while (i < n && b[i] >= '0' && b[i] <= '9' && i < 6)
        parameter = parameter * 10 + (b[i++] - '0');
    if (i >= n)
        return final_pass ? done(n, n == 2 ? Key::alt_o : Key::none) : incomplete();
    uint8_t final = b[i];
    if (final < 0x40 || final > 0x7E)
        return i == 2 ? done(2, Key::alt_o) : done(i, Key::none);  // Alt-Shift-O, then another key
    int mods = extra_mods | modifiers_from(parameter);
    KeyCode pad = keypad_char(final);
    if (pad >= 0)
        return done(i + 1, pad);
    int special = letter_key(final, &mods, true);
    return done(i + 1, code_for(special, mods));
}

// One character: ASCII, a control key, or UTF-8 through code page 437 (a character it lacks
// as a Unicode key).
Token parse_char(const uint8_t *b, int n, bool final_pass)
{
    uint8_t c = b[0];
    if (c == 0x00)
        return done(1, Key::ctrl_space);
    if (c == 0x7F || c == 0x08)
        return done(1, Key::backspace);  // the Backspace key sends DEL or BS
    if (c < 0x80)
        return done(1, c);
    int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0)
        return done(1, Key::none);
    int code = c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return final_pass ? done(n, Key::none) : incomplete();
        if ((b[i] & 0xC0) != 0x80)
            return done(i, Key::none);
        code = (code << 6) | (b[i] & 0x3F);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < (length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000))
        return done(length, Key::none);
    int own = code <= 0xFFFF ? char_to_cp437(code) : -1;
    return done(length, own >= 0 ? own : Key::unicode_char(static_cast<uint32_t>(code)));
}

KeyCode with_alt(KeyCode key)
{
    if (key < 0 || key > 255)
        return key;
    if (key == '=')
        return Key::alt_equals;
    if (key == '-')
        return Key::alt_minus;
    KeyCode alt = key_alt_code(key);
    return alt >= 0 ? alt : key;  // Alt with any other key leaves the key as it is
}

Token parse_token(const uint8_t *b, int n, KeyFamily family, bool final_pass, int extra_mods = 0)
{
    if (b[0] != 0x1B)
        return parse_char(b, n, final_pass);
    if (n < 2)
        return final_pass ? done(1, Key::esc) : incomplete();
    if (b[1] == '[')
        return parse_csi(b, n, family, final_pass, extra_mods);
    if (b[1] == 'O')
        return parse_ss3(b, n, final_pass, extra_mods);
    // ESC as the Alt prefix of the next key or sequence.
    Token next = parse_token(b + 1, n - 1, family, final_pass, extra_mods | kAlt);
    if (next.status == Status::incomplete)
        return next;
    if (b[1] == 0x1B && next.used == 1 && next.key == Key::esc)
        return done(2, Key::esc);
    return done(next.used + 1, b[1] == 0x1B ? next.key : with_alt(next.key));
}

// Inside a paste: the end marker, or one character (UTF-8 through code page 437) that is
// never a command, whatever control character it is.
Token parse_pasted(const uint8_t *b, int n, bool final_pass)
{
    if (b[0] == 0x1B) {
        int seen = n < kPasteEndLength ? n : kPasteEndLength;
        if (memcmp(b, kPasteEndBytes, static_cast<size_t>(seen)) != 0)
            return done(1, 0x1B);
        if (seen == kPasteEndLength)
            return done(kPasteEndLength, kPasteEnd);
        return final_pass ? done(1, 0x1B) : incomplete();
    }
    if (b[0] < 0x80)
        return done(1, b[0]);
    return parse_char(b, n, final_pass);
}

void decode_pending(KeyDecoder &d, bool final_pass)
{
    int i = 0;
    while (i < d.count) {
        const uint8_t *b = d.pending + i;
        int n = d.count - i;
        Token t = d.in_paste ? parse_pasted(b, n, final_pass) : parse_token(b, n, d.family, final_pass);
        if (t.status == Status::incomplete)
            break;
        if (t.key == kPasteStart || t.key == kPasteEnd)
            d.in_paste = t.key == kPasteStart;
        else if (t.key >= 0 && d.in_paste)
            key_queue_put_pasted(t.key);
        else if (t.key >= 0)
            key_queue_put(t.key);
        i += t.used > 0 ? t.used : 1;
    }
    if (i > 0) {
        memmove(d.pending, d.pending + i, static_cast<size_t>(d.count - i));
        d.count -= i;
    }
}

}  // namespace

// ---- alt codes, queue, conversion --------------------------------------------------

KeyCode key_alt_code(int ch)
{
    static constexpr char kRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
    if (ch >= 'a' && ch <= 'z')
        ch -= 'a' - 'A';
    if (ch >= 'A' && ch <= 'Z') {
        for (int i = 0; i < static_cast<int>(sizeof kRows); ++i)
            if (kRows[i] == ch)
                return Key::alt_q + i;
        return Key::none;
    }
    if (ch >= '0' && ch <= '9')
        return Key::alt_digit(ch - '0');
    return Key::none;
}

void key_queue_reset()
{
    key_queue.write = 0;
    key_queue.read = 0;
    key_queue.pasted = 0;
}

namespace {

int next_slot(int i)
{
    return (i + 1) % kKeyQueueSlots;
}

int queue_put(KeyCode key, bool pasted)
{
    int next = next_slot(key_queue.write);
    if (next == key_queue.read)
        return 0;
    key_queue.slots[key_queue.write] = QueuedKey{key, pasted};
    key_queue.write = next;
    if (pasted)
        ++key_queue.pasted;
    return 1;
}

// The slot of the oldest typed key, or -1.
int first_typed_slot()
{
    if (key_queue_typed_count() == 0)
        return -1;
    for (int i = key_queue.read; i != key_queue.write; i = next_slot(i))
        if (!key_queue.slots[i].pasted)
            return i;
    return -1;
}

}  // namespace

int key_queue_put(KeyCode key)
{
    return queue_put(key, false);
}

int key_queue_put_pasted(KeyCode key)
{
    return queue_put(key, true);
}

KeyCode key_queue_take(bool *pasted)
{
    if (key_queue.read == key_queue.write)
        return Key::none;
    QueuedKey taken = key_queue.slots[key_queue.read];
    key_queue.read = next_slot(key_queue.read);
    if (taken.pasted)
        --key_queue.pasted;
    if (pasted != nullptr)
        *pasted = taken.pasted;
    return taken.key;
}

KeyCode key_queue_take_typed()
{
    int at = first_typed_slot();
    if (at < 0)
        return Key::none;
    KeyCode key = key_queue.slots[at].key;
    // The pasted keys before it move up one slot, keeping their order.
    for (int i = at; i != key_queue.read;) {
        int before = (i + kKeyQueueSlots - 1) % kKeyQueueSlots;
        key_queue.slots[i] = key_queue.slots[before];
        i = before;
    }
    key_queue.read = next_slot(key_queue.read);
    return key;
}

KeyCode key_queue_peek_typed()
{
    int at = first_typed_slot();
    return at < 0 ? Key::none : key_queue.slots[at].key;
}

int key_queue_count()
{
    return (key_queue.write - key_queue.read + kKeyQueueSlots) % kKeyQueueSlots;
}

int key_queue_typed_count()
{
    return key_queue_count() - key_queue.pasted;
}

int key_queue_room()
{
    return kKeyQueueSlots - 1 - key_queue_count();
}

// ---- the decoder -------------------------------------------------------------------

KeyFamily key_family_for(const char *term)
{
    if (term == nullptr)
        return KeyFamily::xterm;
    if (strcmp(term, "linux") == 0 || strncmp(term, "linux-", 6) == 0 || strncmp(term, "con", 3) == 0)
        return KeyFamily::linux_console;
    if (strncmp(term, "rxvt", 4) == 0)
        return KeyFamily::rxvt;
    return KeyFamily::xterm;
}

void key_decoder_reset(KeyDecoder &decoder, KeyFamily family)
{
    decoder = KeyDecoder{};
    decoder.family = family;
}

void key_decoder_feed(KeyDecoder &d, const uint8_t *bytes, size_t count, uint32_t now)
{
    while (count > 0) {
        size_t room = sizeof d.pending - static_cast<size_t>(d.count);
        size_t take = count < room ? count : room;
        memcpy(d.pending + d.count, bytes, take);
        d.count += static_cast<int>(take);
        bytes += take;
        count -= take;
        decode_pending(d, false);
        if (d.count > 0)
            d.since = now;  // the 50 ms are counted from the last byte that came
    }
}

int key_decoder_expire(KeyDecoder &d, uint32_t now)
{
    if (d.count == 0 || now - d.since < kLoneEscMs)
        return 0;
    decode_pending(d, true);
    return 1;
}

int key_decoder_deadline(const KeyDecoder &d, uint32_t now)
{
    if (d.count == 0)
        return -1;
    uint32_t waited = now - d.since;
    return waited >= kLoneEscMs ? 0 : static_cast<int>(kLoneEscMs - waited);
}

// ---- the console input -------------------------------------------------------------

void console_input_open()
{
    if (input_open)
        return;
    input_open = true;
    static bool exit_hook = false;
    if (!exit_hook) {
        exit_hook = true;
        atexit(console_input_restore);  // a fatal path through exit() leaves no raw terminal
    }
    platform_terminal_raw_enter(console_input_fd());
    char term[64];
    platform_getenv("TERM", term, sizeof term);
    key_decoder_reset(key_decoder, key_family_for(term));
}

void console_input_restore()
{
    if (input_open)
        platform_terminal_raw_leave();
}

void console_input_reset()
{
    console_input_open();
    platform_terminal_raw_enter(console_input_fd());
    platform_terminal_discard_input(console_input_fd());
    key_queue_reset();
    key_decoder_reset(key_decoder, key_decoder.family);
}

void console_input_forget()
{
    input_open = false;
    platform_terminal_raw_forget();
    key_queue_reset();
    key_decoder_reset(key_decoder, KeyFamily::xterm);
}

namespace {

// What the terminal holds now, into the decoder. Every byte makes at most one key: what is
// read always fits, and what does not fit waits in the terminal (on Windows, in the
// console's input buffer).
void read_waiting_input(int fd)
{
    uint8_t bytes[4096];
    for (;;) {
        int room = key_queue_room() - key_decoder.count;
        if (room <= 0)
            break;
        size_t want = static_cast<size_t>(room) < sizeof bytes ? static_cast<size_t>(room) : sizeof bytes;
        int n = platform_terminal_read(fd, bytes, want);
        if (n < 0) {
            console_note_terminal_lost();
            break;
        }
        if (n == 0)
            break;
        key_decoder_feed(key_decoder, bytes, static_cast<size_t>(n), platform_tick_ms());
        if (static_cast<size_t>(n) < want)
            break;
    }
}

}  // namespace

void key_decode_events(int wait_ms)
{
    console_input_open();
    if (platform_signal_take_resize())
        resize_pending = true;
    if (console_end_requested())
        return;
    int fd = console_input_fd();
    if (wait_ms != 0) {
        int deadline = key_decoder_deadline(key_decoder, platform_tick_ms());
        if (deadline >= 0 && (wait_ms < 0 || deadline < wait_ms))
            wait_ms = deadline;
        platform_terminal_wait(fd, -1, wait_ms);
        if (platform_signal_take_resize())
            resize_pending = true;
    }
    read_waiting_input(fd);
    // A lone Esc is one that nothing followed by its deadline. The terminal is looked at
    // once more before taking it as one: this process may have been kept from running
    // while the rest of a sequence (tmux writes Alt's ESC apart from its key) arrived.
    if (key_decoder_deadline(key_decoder, platform_tick_ms()) == 0)
        read_waiting_input(fd);
    key_decoder_expire(key_decoder, platform_tick_ms());
}

namespace {

KeyCode take_key(bool text, bool *pasted)
{
    if (text)
        return key_queue_take(pasted);
    if (pasted != nullptr)
        *pasted = false;
    return key_queue_take_typed();
}

int keys_for(bool text)
{
    return text ? key_queue_count() : key_queue_typed_count();
}

KeyCode poll_key(bool text, bool *pasted)
{
    if (keys_for(text) == 0)
        key_decode_events(0);
    return take_key(text, pasted);
}

KeyCode wait_key(int ms, bool text)
{
    uint32_t start = platform_tick_ms();
    for (;;) {
        if (console_end_requested())
            return Key::esc;
        if (keys_for(text) == 0)
            key_decode_events(0);
        KeyCode key = take_key(text, nullptr);
        KeyIdle idle = console_key_idle();
        if (key < 0 && idle.call != nullptr) {
            idle.call(idle.context);
            key = take_key(text, nullptr);
        }
        if (key >= 0)
            return key;
        if (console_end_requested())
            return Key::esc;
        if (resize_pending || console_repaint_due())
            screen_flush();
        uint32_t elapsed = platform_tick_ms() - start;
        if (ms >= 0 && elapsed >= static_cast<uint32_t>(ms))
            return Key::none;
        int wait = 100;
        if (ms >= 0 && static_cast<uint32_t>(ms) - elapsed < 100u)
            wait = static_cast<int>(static_cast<uint32_t>(ms) - elapsed);
        key_decode_events(wait < 1 ? 1 : wait);
    }
}

// The one wait on the terminal and extra_fd; the terminal is left out while the queue has
// no room, since what it holds then cannot be read yet.
int wait_input(int extra_fd, int timeout_ms)
{
    int wait = timeout_ms;
    int deadline = key_decoder_deadline(key_decoder, platform_tick_ms());
    bool esc_due = deadline >= 0 && (wait < 0 || deadline <= wait);
    if (esc_due)
        wait = deadline;
    bool room = key_queue_room() > key_decoder.count;
    int ready = platform_terminal_wait(room ? console_input_fd() : -1, extra_fd, wait);
    if (ready == kTerminalWaitInput)
        return kInputConsole;
    if (ready == kTerminalWaitExtra)
        return kInputExtra;
    if (esc_due && key_decoder_deadline(key_decoder, platform_tick_ms()) == 0)
        return kInputConsole;  // a lone Esc is ready to be taken
    return kInputTimeout;
}

}  // namespace

KeyCode key_poll()
{
    return poll_key(false, nullptr);
}

KeyCode key_poll_text(bool *pasted)
{
    return poll_key(true, pasted);
}

int key_esc_waiting(int take)
{
    if (console_end_requested())
        return 1;
    key_decode_events(0);
    for (int i = key_queue.read; i != key_queue.write; i = next_slot(i)) {
        // An ESC inside pasted text is text for the line, never the Esc key.
        if (key_queue.slots[i].key != Key::esc || key_queue.slots[i].pasted)
            continue;
        if (take) {
            // The Esc and the typed keys before it are dropped; pasted text stays queued.
            while (key_queue_take_typed() != Key::esc) {
            }
        }
        return 1;
    }
    return console_end_requested();
}

KeyCode key_wait_timeout(int ms)
{
    return wait_key(ms, false);
}

KeyCode key_wait()
{
    screen_flush();
    return wait_key(-1, false);
}

KeyCode key_wait_text()
{
    screen_flush();
    return wait_key(-1, true);
}

int console_wait_input(int extra_fd, int timeout_ms)
{
    console_input_open();
    if (key_queue_typed_count() > 0 || console_end_requested())
        return kInputConsole;
    return wait_input(extra_fd, timeout_ms);
}

int console_wait_more_input(int extra_fd, int timeout_ms)
{
    console_input_open();
    if (console_end_requested())
        return kInputConsole;
    return wait_input(extra_fd, timeout_ms);
}
