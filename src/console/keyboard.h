// The keyboard: raw terminal input decoded into PC-style key codes, a queue of them, and
// the waits for a key or for input on another descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cp437_fold.h"

// 0..255 a code page 437 character, 256 + PC scan code a special key, Key::unicode_first +
// its code a typed character code page 437 lacks, -1 no key.
using KeyCode = int;

namespace Key {
constexpr KeyCode none = -1;
constexpr KeyCode extended = 256;  // the first special key: 256 + scan code 0
constexpr KeyCode backspace = 8;
constexpr KeyCode tab = 9;
constexpr KeyCode ctrl_enter = 10;
constexpr KeyCode enter = 13;
constexpr KeyCode ctrl_y = 25;
constexpr KeyCode esc = 27;
constexpr KeyCode ctrl_backspace = 127;
constexpr KeyCode ctrl_space = 259;  // stands for the NUL character
constexpr KeyCode shift_tab = 271;
constexpr KeyCode alt_q = 272, alt_w = 273, alt_e = 274, alt_r = 275, alt_t = 276, alt_y = 277,
                  alt_u = 278, alt_i = 279, alt_o = 280, alt_p = 281;
constexpr KeyCode alt_a = 286, alt_s = 287, alt_d = 288, alt_f = 289, alt_g = 290, alt_h = 291,
                  alt_j = 292, alt_k = 293, alt_l = 294;
constexpr KeyCode alt_z = 300, alt_x = 301, alt_c = 302, alt_v = 303, alt_b = 304, alt_n = 305,
                  alt_m = 306;
constexpr KeyCode f1 = 315;  // F1..F10 are 315..324
constexpr KeyCode f10 = 324;
constexpr KeyCode home = 327;
constexpr KeyCode up = 328;
constexpr KeyCode pgup = 329;
constexpr KeyCode left = 331;
constexpr KeyCode right = 333;
constexpr KeyCode end = 335;
constexpr KeyCode down = 336;
constexpr KeyCode pgdn = 337;
constexpr KeyCode insert = 338;
constexpr KeyCode del = 339;
constexpr KeyCode shift_f1 = 340;  // ..349
constexpr KeyCode ctrl_f1 = 350;   // ..359
constexpr KeyCode alt_f1 = 360;    // ..369
constexpr KeyCode ctrl_left = 371;
constexpr KeyCode ctrl_right = 372;
constexpr KeyCode ctrl_end = 373;
constexpr KeyCode ctrl_pgdn = 374;
constexpr KeyCode ctrl_home = 375;
constexpr KeyCode alt_1 = 376;  // Alt-1..Alt-9 are 376..384
constexpr KeyCode alt_0 = 385;
constexpr KeyCode alt_minus = 386;
constexpr KeyCode alt_equals = 387;
constexpr KeyCode ctrl_pgup = 388;
constexpr KeyCode f11 = 389, f12 = 390;
constexpr KeyCode shift_f11 = 391, shift_f12 = 392;
constexpr KeyCode ctrl_f11 = 393, ctrl_f12 = 394;
constexpr KeyCode alt_f11 = 395, alt_f12 = 396;
constexpr KeyCode ctrl_up = 397;
constexpr KeyCode ctrl_down = 401;

// A typed character that code page 437 has no glyph for (a CJK character, an emoji):
// those who read text take it, the commands and menus pass over it.
constexpr KeyCode unicode_first = 0x1000;
constexpr KeyCode unicode_char(uint32_t code) { return unicode_first + static_cast<KeyCode>(code); }
constexpr bool is_unicode(KeyCode key) { return key >= unicode_first; }
constexpr uint32_t unicode_of(KeyCode key) { return static_cast<uint32_t>(key - unicode_first); }

// Function key n (1..12) of one set: F11 and F12 came later and sit apart from F1..F10.
constexpr KeyCode function_key(KeyCode f1_code, KeyCode f11_code, int n)
{
    return n <= 10 ? f1_code + n - 1 : f11_code + n - 11;
}
constexpr KeyCode fn(int n) { return function_key(f1, f11, n); }
constexpr KeyCode shift_fn(int n) { return function_key(shift_f1, shift_f11, n); }
constexpr KeyCode ctrl_fn(int n) { return function_key(ctrl_f1, ctrl_f11, n); }
constexpr KeyCode alt_fn(int n) { return function_key(alt_f1, alt_f11, n); }
// Alt-0..Alt-9: the codes run 1..9, then 0, as the keys sit on the keyboard.
constexpr KeyCode alt_digit(int digit) { return digit == 0 ? alt_0 : alt_1 + digit - 1; }
}  // namespace Key

// The Alt code of a letter (either case) or digit, or -1.
KeyCode key_alt_code(int ch);

// The queue holds kKeyQueueSlots - 1 keys. The console reads no more of the terminal's
// input than the queue has room for, so nothing typed or pasted is dropped: the rest stays
// in the terminal until keys are taken.
constexpr int kKeyQueueSlots = 16384;

// Text the terminal marks as pasted (bracketed paste) is queued as character keys flagged
// as pasted. Whoever reads text (the terminal, a prompt's field) takes them in turn with the
// typed keys; whoever reads keys (menus, boxes, the Esc checks) passes over them and leaves
// them for the next reader of text.
struct QueuedKey {
    KeyCode key;
    bool pasted;
};

struct KeyQueue {
    QueuedKey slots[kKeyQueueSlots];
    int write;
    int read;
    int pasted;  // how many of the queued keys are pasted
};

extern KeyQueue key_queue;

void key_queue_reset();
// 1 when queued, 0 when the queue was full.
int key_queue_put(KeyCode key);
int key_queue_put_pasted(KeyCode key);
// The oldest key of either kind, or -1; *pasted (may be null) tells which it was.
KeyCode key_queue_take(bool *pasted = nullptr);
// The oldest typed key, or -1; pasted keys before it stay queued in their order.
KeyCode key_queue_take_typed();
// The oldest typed key without taking it, or -1.
KeyCode key_queue_peek_typed();
int key_queue_count();
int key_queue_typed_count();
// Keys that can still be queued.
int key_queue_room();

// Terminal families whose keys send conflicting sequences (the shifted function keys).
enum class KeyFamily { xterm, linux_console, rxvt };

// The family named by a TERM value ("linux", "rxvt-unicode", "xterm-256color", ...).
KeyFamily key_family_for(const char *term);

// The byte-stream decoder: whole sequences become keys, a sequence split across reads
// waits for its rest, and an Esc followed by nothing for 50 ms is the Esc key.
// Between CSI 200 ~ and CSI 201 ~ (a paste) bytes are characters as they are, ESC too.
struct KeyDecoder {
    KeyFamily family;
    uint8_t pending[64];
    int count;
    uint32_t since;  // tick when the last pending byte arrived
    bool in_paste;
};

constexpr uint32_t kLoneEscMs = 50;

void key_decoder_reset(KeyDecoder &decoder, KeyFamily family);
// Decodes what it can of the bytes (arrived at tick now) into key_queue.
void key_decoder_feed(KeyDecoder &decoder, const uint8_t *bytes, size_t count, uint32_t now);
// Settles bytes left waiting for 50 ms or more; 1 when something was settled.
int key_decoder_expire(KeyDecoder &decoder, uint32_t now);
// Milliseconds until the pending bytes expire, or -1 when nothing waits.
int key_decoder_deadline(const KeyDecoder &decoder, uint32_t now);

extern KeyDecoder key_decoder;


// Raw mode on the console input, once; its modes are remembered for restoring.
void console_input_open();
// The modes from before console_input_open (at exit, before a child program).
void console_input_restore();
// Raw mode again, pending input thrown away, the queue emptied (after a child program).
void console_input_reset();
// Everything back to before console_input_open, without touching the terminal (tests).
void console_input_forget();

// Reads and decodes pending input, first waiting up to wait_ms for some when it is not 0.
void key_decode_events(int wait_ms);

// key_poll, key_wait_timeout and key_wait give typed keys only (see KeyQueue).
KeyCode key_poll();
// The oldest key, pasted or typed (*pasted tells which), for whoever reads text.
KeyCode key_poll_text(bool *pasted);
// 1 when the user pressed Esc (decoding what input is waiting, never waiting for more) or
// the program is asked to end. With take, the Esc and the keys typed before it are
// dropped; without, it stays queued for whoever polls keys next.
int key_esc_waiting(int take);
// Up to ms milliseconds (negative: no limit). Once the program is asked to end, every
// wait returns Esc at once so that modal commands unwind to the main loop.
KeyCode key_wait_timeout(int ms);
// Flushes the screen, then waits for a key without limit.
KeyCode key_wait();
// key_wait, pasted keys included.
KeyCode key_wait_text();

enum : int {
    kInputTimeout = 0,
    kInputConsole = 1,  // a typed key is queued or terminal input is waiting
    kInputExtra = 2,    // extra_fd is readable
};
// One poll() on the terminal input and extra_fd (-1 for none) for up to timeout_ms; a
// typed key already queued is kInputConsole at once.
int console_wait_input(int extra_fd, int timeout_ms);
// The same wait for input that comes after the keys already queued, for a reader that
// cannot take those yet (the line holds them back).
int console_wait_more_input(int extra_fd, int timeout_ms);
