// The byte-stream decoder per terminal family, the key queue, and the waits on a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console_fixture.h"
#include "platform/signals.h"

namespace {

struct Case {
    const char *name;
    std::string bytes;
    std::vector<KeyCode> keys;
};

std::vector<KeyCode> decode(KeyFamily family, const std::string &bytes)
{
    key_queue_reset();
    KeyDecoder d;
    key_decoder_reset(d, family);
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 1000);
    key_decoder_expire(d, 2000);
    std::vector<KeyCode> keys;
    for (KeyCode k = key_queue_take(); k >= 0; k = key_queue_take())
        keys.push_back(k);
    return keys;
}

void check(KeyFamily family, const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(decode(family, c.bytes), c.keys) << c.name;
}

// Bytes every family sends alike.
const std::vector<Case> kCommon = {
    {"letters and digits", "aZ5", {'a', 'Z', '5'}},
    {"Enter", "\r", {Key::enter}},
    {"Ctrl-Enter (LF)", "\n", {Key::ctrl_enter}},
    {"Tab", "\t", {Key::tab}},
    {"Backspace as DEL", "\x7f", {Key::backspace}},
    {"Backspace as BS", "\x08", {Key::backspace}},
    {"Ctrl-Space", std::string(1, '\0'), {Key::ctrl_space}},
    {"Ctrl-A, Ctrl-C, Ctrl-Z", "\x01\x03\x1a", {1, 3, 26}},
    {"Shift-Tab", "\x1b[Z", {Key::shift_tab}},
    {"Alt-letters ignore Shift", "\x1bx\x1bX\x1bq\x1bm", {Key::alt_x, Key::alt_x, Key::alt_q, Key::alt_m}},
    {"Alt-digits", "\x1b" "1\x1b" "9\x1b" "0", {Key::alt_digit(1), Key::alt_digit(9), Key::alt_digit(0)}},
    {"Alt-= and Alt-minus", "\x1b=\x1b-", {Key::alt_equals, Key::alt_minus}},
    {"Alt with another key gives the key", "\x1b.\x1b\r", {'.', 13}},
    {"lone Esc", "\x1b", {Key::esc}},
    {"Alt-Esc is Esc", "\x1b\x1b", {Key::esc}},
    {"UTF-8 letters of code page 437", "\xc3\xa9\xc3\x87\xc3\xbf", {0x82, 0x80, 0x98}},
    {"UTF-8 box drawing", "\xe2\x94\x82\xe2\x95\x90", {0xB3, 0xCD}},
    {"euro sign", "\xe2\x82\xac", {'E'}},
    {"typographic quotes and dashes", "\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\x93",
     {'\'', '\'', '"', '"', '-'}},
    {"a character code page 437 lacks is a Unicode key", "a\xe2\x82\xb9" "b\xf0\x9f\x98\x80" "c\xe4\xb8\xad",
     {'a', Key::unicode_char(0x20B9), 'b', Key::unicode_char(0x1F600), 'c', Key::unicode_char(0x4E2D)}},
    {"surrogates and overlong forms are dropped", "\xed\xa0\x80x\xe0\x80\xafy", {'x', 'y'}},
    {"broken UTF-8 is dropped", "\xc3(\xff\x80z", {'(', 'z'}},
    {"Alt with a UTF-8 letter", "\x1b\xc3\xa9", {0x82}},
    {"unknown sequences are dropped", "\x1b[99~x\x1b[<0;3;4M\x1b[I", {'x'}},
    {"a broken sequence is dropped before the next byte", "\x1b[1;\rq", {13, 'q'}},
};

TEST(KeyDecoder, CommonBytes)
{
    check(KeyFamily::xterm, kCommon);
    check(KeyFamily::linux_console, kCommon);
    check(KeyFamily::rxvt, kCommon);
}

TEST(KeyDecoder, Xterm)
{
    check(KeyFamily::xterm, {
        {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {Key::up, Key::down, Key::left, Key::right}},
        {"arrows in application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {Key::up, Key::down, Key::left, Key::right}},
        {"Ctrl-arrows", "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C", {Key::ctrl_up, Key::ctrl_down, Key::ctrl_left, Key::ctrl_right}},
        {"Shift- and Alt-arrows are plain", "\x1b[1;2A\x1b[1;3B", {Key::up, Key::down}},
        {"Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {Key::home, Key::end, Key::home, Key::end}},
        {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {Key::ctrl_home, Key::ctrl_end}},
        {"Insert Delete PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Key::insert, Key::del, Key::pgup, Key::pgdn}},
        {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {Key::ctrl_pgup, Key::ctrl_pgdn}},
        {"Ctrl-Delete is Delete", "\x1b[3;5~", {Key::del}},
        {"F1..F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Key::fn(1), Key::fn(2), Key::fn(3), Key::fn(4)}},
        {"F5..F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {Key::fn(5), Key::fn(6), Key::fn(7), Key::fn(8), Key::fn(9), Key::fn(10), Key::fn(11), Key::fn(12)}},
        {"Shift-F1 Shift-F5 Shift-F12", "\x1b[1;2P\x1b[15;2~\x1b[24;2~", {Key::shift_fn(1), Key::shift_fn(5), Key::shift_fn(12)}},
        {"Ctrl-F1 Ctrl-F10 Ctrl-F11", "\x1b[1;5P\x1b[21;5~\x1b[23;5~", {Key::ctrl_fn(1), Key::ctrl_fn(10), Key::ctrl_fn(11)}},
        {"Alt-F1 Alt-F4 Alt-F12", "\x1b[1;3P\x1b[1;3S\x1b[24;3~", {Key::alt_fn(1), Key::alt_fn(4), Key::alt_fn(12)}},
        {"Alt wins over Ctrl and Shift", "\x1b[15;8~\x1b[15;6~", {Key::alt_fn(5), Key::ctrl_fn(5)}},
        {"Alt-F1 as ESC prefix", "\x1b\x1bOP", {Key::alt_fn(1)}},
        {"Alt-Up as ESC prefix is Up", "\x1b\x1b[A", {Key::up}},
        {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
        {"old modifier form", "\x1bO5A\x1bO2P", {Key::ctrl_up, Key::shift_fn(1)}},
    });
}

TEST(KeyDecoder, Vt220AndTmux)
{
    // VT220-style keyboards and tmux: Home/End as Find/Select, F1..F5 as CSI 11~..15~.
    check(KeyFamily::xterm, {
        {"Home End", "\x1b[1~\x1b[4~", {Key::home, Key::end}},
        {"Ctrl-Home Ctrl-End", "\x1b[1;5~\x1b[4;5~", {Key::ctrl_home, Key::ctrl_end}},
        {"F1..F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {Key::fn(1), Key::fn(2), Key::fn(3), Key::fn(4), Key::fn(5)}},
        {"F13..F20 are Shift-F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~",
         {Key::shift_fn(3), Key::shift_fn(4), Key::shift_fn(5), Key::shift_fn(6), Key::shift_fn(7), Key::shift_fn(10)}},
        {"tmux Shift-Tab and Ctrl-Up", "\x1b[Z\x1b[1;5A", {Key::shift_tab, Key::ctrl_up}},
    });
}

TEST(KeyDecoder, LinuxConsole)
{
    check(KeyFamily::linux_console, {
        {"F1..F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {Key::fn(1), Key::fn(2), Key::fn(3), Key::fn(4), Key::fn(5)}},
        {"F6..F12", "\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {Key::fn(6), Key::fn(10), Key::fn(11), Key::fn(12)}},
        {"Shift-F1..F8", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
         {Key::shift_fn(1), Key::shift_fn(2), Key::shift_fn(3), Key::shift_fn(4), Key::shift_fn(5), Key::shift_fn(6), Key::shift_fn(7), Key::shift_fn(8)}},
        {"Home End Insert Delete", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~", {Key::home, Key::end, Key::insert, Key::del}},
        {"arrows", "\x1b[A\x1b[D", {Key::up, Key::left}},
        {"Alt-F1 as ESC prefix", "\x1b\x1b[[A", {Key::alt_fn(1)}},
    });
}

TEST(KeyDecoder, Rxvt)
{
    check(KeyFamily::rxvt, {
        {"Home End", "\x1b[7~\x1b[8~", {Key::home, Key::end}},
        {"Ctrl-Home Ctrl-End", "\x1b[7^\x1b[8^", {Key::ctrl_home, Key::ctrl_end}},
        {"Shift-arrows are plain", "\x1b[a\x1b[b\x1b[c\x1b[d", {Key::up, Key::down, Key::right, Key::left}},
        {"Ctrl-arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {Key::ctrl_up, Key::ctrl_down, Key::ctrl_right, Key::ctrl_left}},
        {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5^\x1b[6^", {Key::ctrl_pgup, Key::ctrl_pgdn}},
        {"F1 F10", "\x1b[11~\x1b[21~", {Key::fn(1), Key::fn(10)}},
        {"Ctrl-F1 Ctrl-F12", "\x1b[11^\x1b[24^", {Key::ctrl_fn(1), Key::ctrl_fn(12)}},
        {"Shift-F11 with $", "\x1b[23$", {Key::shift_fn(11)}},
        {"Shift-F3 as F13", "\x1b[25~", {Key::shift_fn(3)}},
        {"Alt-F1 as ESC prefix", "\x1b\x1b[11~", {Key::alt_fn(1)}},
    });
}

TEST(KeyDecoder, FamilyFromTerm)
{
    EXPECT_EQ(key_family_for("linux"), KeyFamily::linux_console);
    EXPECT_EQ(key_family_for("rxvt-unicode-256color"), KeyFamily::rxvt);
    EXPECT_EQ(key_family_for("xterm-256color"), KeyFamily::xterm);
    EXPECT_EQ(key_family_for("tmux-256color"), KeyFamily::xterm);
    EXPECT_EQ(key_family_for(""), KeyFamily::xterm);
}

TEST(KeyDecoder, SequenceSplitAcrossReads)
{
    const std::string whole = "\x1b[15;5~\xe2\x82\xac\x1bx";
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        key_queue_reset();
        KeyDecoder d;
        key_decoder_reset(d, KeyFamily::xterm);
        key_decoder_feed(d, reinterpret_cast<const uint8_t *>(whole.data()), cut, 100);
        key_decoder_feed(d, reinterpret_cast<const uint8_t *>(whole.data()) + cut, whole.size() - cut, 110);
        key_decoder_expire(d, 200);
        std::vector<KeyCode> keys;
        for (KeyCode k = key_queue_take(); k >= 0; k = key_queue_take())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<KeyCode>{354, 'E', 301})) << "cut at " << cut;
    }
}

TEST(KeyDecoder, LoneEscWaitsFiftyMilliseconds)
{
    key_queue_reset();
    KeyDecoder d;
    key_decoder_reset(d, KeyFamily::xterm);
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>("\x1b"), 1, 1000);
    EXPECT_EQ(key_decoder_deadline(d, 1010), 40);
    EXPECT_EQ(key_decoder_expire(d, 1049), 0);
    EXPECT_EQ(key_queue_count(), 0);
    EXPECT_EQ(key_decoder_expire(d, 1050), 1);
    EXPECT_EQ(key_queue_take(), Key::esc);
    EXPECT_EQ(key_decoder_deadline(d, 1050), -1);
    // Alt-Shift-O cannot be told from the start of SS3 until the time is up.
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>("\x1bO"), 2, 2000);
    EXPECT_EQ(key_queue_count(), 0);
    key_decoder_expire(d, 2050);
    EXPECT_EQ(key_queue_take(), Key::alt_o);
    // The time counts from the last byte: a sequence that trickles in stays whole.
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>("\x1b"), 1, 3000);
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>("["), 1, 3040);
    EXPECT_EQ(key_decoder_expire(d, 3080), 0);
    key_decoder_feed(d, reinterpret_cast<const uint8_t *>("A"), 1, 3085);
    EXPECT_EQ(key_queue_take(), Key::up);
    EXPECT_EQ(key_queue_take(), -1);
}

TEST(CharToCp437, Table)
{
    EXPECT_EQ(char_to_cp437('A'), 'A');
    EXPECT_EQ(char_to_cp437(0x7F), -1);
    EXPECT_EQ(char_to_cp437(0x00E9), 0x82);
    EXPECT_EQ(char_to_cp437(0x2588), 0xDB);
    EXPECT_EQ(char_to_cp437(0x00DF), 0xE1);
    EXPECT_EQ(char_to_cp437(0x2014), '-');
    EXPECT_EQ(char_to_cp437(0x20AC), 'E');
    EXPECT_EQ(char_to_cp437(0x0100), -1);
    EXPECT_EQ(char_to_cp437(0x263A), -1);  // the glyphs of 0x01..0x1F are not searched
}

TEST(KeyQueue, HoldsAllButOneSlot)
{
    key_queue_reset();
    for (int i = 0; i < kKeyQueueSlots - 1; ++i)
        ASSERT_EQ(key_queue_put(100 + i), 1);
    EXPECT_EQ(key_queue_put(-999), 0);
    EXPECT_EQ(key_queue_room(), 0);
    EXPECT_EQ(key_queue_take(), 100);
    EXPECT_EQ(key_queue_put(-999), 1);
    for (int i = 1; i < kKeyQueueSlots - 1; ++i)
        ASSERT_EQ(key_queue_take(), 100 + i);
    EXPECT_EQ(key_queue_take(), -999);
    EXPECT_EQ(key_queue_take(), -1);
}

// What a bracketed paste holds is characters as they are, ESC and control bytes included;
// the keys typed around it are keys as ever.
TEST(KeyDecoder, BracketedPasteIsTextMarkedAsPasted)
{
    const std::string whole = std::string("a\x1b[200~p\x1b[Aq\r\x1b") + '\0' + "\x7f\x08\xc3\xa9\x1bx\x1b[201~\x1bx\x1b[A";
    struct Want {
        KeyCode key;
        bool pasted;
        bool operator==(const Want &o) const { return key == o.key && pasted == o.pasted; }
    };
    const std::vector<Want> want = {{'a', false}, {'p', true},  {27, true},   {'[', true}, {'A', true},
                                    {'q', true},  {13, true},   {27, true},   {0, true},   {0x7f, true},
                                    {8, true},    {0x82, true}, {27, true},   {'x', true}, {Key::alt_x, false},
                                    {Key::up, false}};
    // Whole, and cut anywhere: the end marker and a character split between reads stay whole.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        key_queue_reset();
        KeyDecoder d;
        key_decoder_reset(d, KeyFamily::xterm);
        key_decoder_feed(d, reinterpret_cast<const uint8_t *>(whole.data()), cut, 100);
        key_decoder_feed(d, reinterpret_cast<const uint8_t *>(whole.data()) + cut, whole.size() - cut, 110);
        key_decoder_expire(d, 200);
        std::vector<Want> got;
        bool pasted = false;
        for (KeyCode k = key_queue_take(&pasted); k >= 0; k = key_queue_take(&pasted))
            got.push_back({k, pasted});
        ASSERT_EQ(got.size(), want.size()) << "cut at " << cut;
        EXPECT_TRUE(got == want) << "cut at " << cut;
    }
}

TEST(KeyAltCode, LettersAndDigits)
{
    EXPECT_EQ(key_alt_code('q'), Key::alt_q);
    EXPECT_EQ(key_alt_code('P'), Key::alt_p);
    EXPECT_EQ(key_alt_code('a'), Key::alt_a);
    EXPECT_EQ(key_alt_code('l'), Key::alt_l);
    EXPECT_EQ(key_alt_code('z'), Key::alt_z);
    EXPECT_EQ(key_alt_code('M'), Key::alt_m);
    EXPECT_EQ(key_alt_code('5'), Key::alt_digit(5));
    EXPECT_EQ(key_alt_code('!'), -1);
}

// The codes are 256 + the PC scan code (DOORWAY mode sends that scan code), so every
// other test can name the keys and this one holds the numbers.
TEST(KeyCode, PcScanCodes)
{
    EXPECT_EQ(Key::backspace, 8);
    EXPECT_EQ(Key::tab, 9);
    EXPECT_EQ(Key::ctrl_enter, 10);
    EXPECT_EQ(Key::enter, 13);
    EXPECT_EQ(Key::esc, 27);
    EXPECT_EQ(Key::extended, 256);
    EXPECT_EQ(Key::ctrl_space, 259);
    EXPECT_EQ(Key::shift_tab, 271);
    const KeyCode top[] = {Key::alt_q, Key::alt_w, Key::alt_e, Key::alt_r, Key::alt_t,
                           Key::alt_y, Key::alt_u, Key::alt_i, Key::alt_o, Key::alt_p};
    const KeyCode middle[] = {Key::alt_a, Key::alt_s, Key::alt_d, Key::alt_f, Key::alt_g,
                              Key::alt_h, Key::alt_j, Key::alt_k, Key::alt_l};
    const KeyCode bottom[] = {Key::alt_z, Key::alt_x, Key::alt_c, Key::alt_v, Key::alt_b, Key::alt_n, Key::alt_m};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(top[i], 272 + i);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(middle[i], 286 + i);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bottom[i], 300 + i);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Key::fn(n), 314 + n) << n;
        EXPECT_EQ(Key::shift_fn(n), 339 + n) << n;
        EXPECT_EQ(Key::ctrl_fn(n), 349 + n) << n;
        EXPECT_EQ(Key::alt_fn(n), 359 + n) << n;
    }
    EXPECT_EQ(Key::f10, 324);
    EXPECT_EQ(Key::fn(11), 389);
    EXPECT_EQ(Key::fn(12), 390);
    EXPECT_EQ(Key::shift_fn(11), 391);
    EXPECT_EQ(Key::shift_fn(12), 392);
    EXPECT_EQ(Key::ctrl_fn(11), 393);
    EXPECT_EQ(Key::ctrl_fn(12), 394);
    EXPECT_EQ(Key::alt_fn(11), 395);
    EXPECT_EQ(Key::alt_fn(12), 396);
    EXPECT_EQ(Key::home, 327);
    EXPECT_EQ(Key::up, 328);
    EXPECT_EQ(Key::pgup, 329);
    EXPECT_EQ(Key::left, 331);
    EXPECT_EQ(Key::right, 333);
    EXPECT_EQ(Key::end, 335);
    EXPECT_EQ(Key::down, 336);
    EXPECT_EQ(Key::pgdn, 337);
    EXPECT_EQ(Key::insert, 338);
    EXPECT_EQ(Key::del, 339);
    EXPECT_EQ(Key::ctrl_left, 371);
    EXPECT_EQ(Key::ctrl_right, 372);
    EXPECT_EQ(Key::ctrl_end, 373);
    EXPECT_EQ(Key::ctrl_pgdn, 374);
    EXPECT_EQ(Key::ctrl_home, 375);
    for (int d = 1; d <= 9; ++d)
        EXPECT_EQ(Key::alt_digit(d), 375 + d) << d;
    EXPECT_EQ(Key::alt_digit(0), 385);
    EXPECT_EQ(Key::alt_minus, 386);
    EXPECT_EQ(Key::alt_equals, 387);
    EXPECT_EQ(Key::ctrl_pgup, 388);
    EXPECT_EQ(Key::ctrl_up, 397);
    EXPECT_EQ(Key::ctrl_down, 401);
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        console_input_forget();
        platform_signals_reset();
        console_use_terminal(term.slave(), term.slave());
        tcgetattr(term.slave(), &before);
        console_input_open();
    }
    void TearDown() override
    {
        console_input_restore();
        console_input_forget();
        console_reset();
    }
    PtyTerminal term;
    struct termios before {};
};

TEST_F(Keyboard, RawModeAndItsRestore)
{
    struct termios raw {};
    tcgetattr(term.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    console_input_restore();
    struct termios after {};
    tcgetattr(term.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(Keyboard, CtrlCArrivesAsAKey)
{
    term.type("\x03\r");
    EXPECT_EQ(key_wait_timeout(2000), 3);
    EXPECT_EQ(key_wait_timeout(2000), Key::enter);
}

TEST_F(Keyboard, TimeoutAndPoll)
{
    EXPECT_EQ(key_wait_timeout(0), -1);
    EXPECT_EQ(key_poll(), -1);
    EXPECT_EQ(key_wait_timeout(30), -1);
    key_queue_put('k');
    EXPECT_EQ(key_wait_timeout(0), 'k');
}

TEST_F(Keyboard, LoneEscFromTheTerminal)
{
    term.type("\x1b");
    EXPECT_EQ(key_wait_timeout(2000), Key::esc);
    term.type("\x1b[1;5D");
    EXPECT_EQ(key_wait_timeout(2000), Key::ctrl_left);
}

TEST_F(Keyboard, WaitForInputOrAnotherDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(console_wait_input(fds[0], 0), kInputTimeout);
    EXPECT_EQ(console_wait_input(-1, 10), kInputTimeout);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(console_wait_input(fds[0], 1000), kInputExtra);
    term.type("a");
    EXPECT_EQ(console_wait_input(fds[0], 1000), kInputConsole);  // input comes first
    EXPECT_EQ(key_poll(), 'a');
    key_queue_put('b');
    EXPECT_EQ(console_wait_input(-1, 1000), kInputConsole);
    close(fds[0]);
    close(fds[1]);
}

// The idle wait has no short time-out any more: a signal must end it even when it lands on
// another thread (the port reader's), where it cannot interrupt this thread's poll.
TEST_F(Keyboard, ASignalOnAnotherThreadEndsTheWait)
{
    platform_signals_install();
    platform_signal_take_resize();
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raise(SIGWINCH);  // delivered to this thread
    });
    auto start = std::chrono::steady_clock::now();
    int result = console_wait_input(-1, 20000);
    auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    EXPECT_EQ(result, kInputTimeout);
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(platform_signal_take_resize(), 1);
}

TEST_F(Keyboard, ResetDiscardsPendingInput)
{
    key_queue_put('q');
    term.type("zzz");
    struct pollfd in {term.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 2000), 1);
    usleep(10000);
    console_input_reset();
    EXPECT_EQ(key_queue_count(), 0);
    EXPECT_EQ(key_poll(), -1);
}

// Readers of keys pass over pasted text and leave it, in order, for the next reader of text.
TEST_F(Keyboard, TypedKeysAreTakenPastPastedText)
{
    key_queue_reset();
    key_queue_put_pasted('a');
    key_queue_put_pasted(Key::esc);
    key_queue_put_pasted('b');
    key_queue_put(Key::alt_x);
    key_queue_put_pasted('c');
    key_queue_put('n');
    EXPECT_EQ(key_queue_typed_count(), 2);
    EXPECT_EQ(key_queue_peek_typed(), Key::alt_x);
    EXPECT_EQ(key_esc_waiting(1), 0);  // a pasted ESC is not the Esc key
    EXPECT_EQ(key_queue_take_typed(), Key::alt_x);
    EXPECT_EQ(key_queue_take_typed(), 'n');
    EXPECT_EQ(key_queue_take_typed(), -1);
    bool pasted = false;
    std::string rest;
    for (KeyCode k = key_queue_take(&pasted); k >= 0; k = key_queue_take(&pasted)) {
        EXPECT_TRUE(pasted);
        rest += static_cast<char>(k);
    }
    EXPECT_EQ(rest, "a\x1b" "bc");
    // The typed Esc is found behind pasted text; taking it drops the typed keys before it
    // and leaves the pasted ones.
    key_queue_put_pasted('p');
    key_queue_put('t');
    key_queue_put(Key::esc);
    key_queue_put('u');
    EXPECT_EQ(key_esc_waiting(1), 1);
    EXPECT_EQ(key_queue_take(&pasted), 'p');
    EXPECT_TRUE(pasted);
    EXPECT_EQ(key_queue_take(&pasted), 'u');
    EXPECT_FALSE(pasted);
    EXPECT_EQ(key_queue_count(), 0);
}

// More than the queue holds, typed faster than it is read: every key arrives, in order; what
// did not fit waited in the terminal.
TEST_F(Keyboard, InputBeyondTheQueueWaitsInTheTerminal)
{
    std::string typed;
    for (int i = 0; typed.size() < static_cast<size_t>(kKeyQueueSlots) * 2 + 100; ++i)
        typed += std::to_string(i) + (i % 7 == 0 ? "\r" : " ");
    std::thread typist([&] { term.type(typed); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (key_queue_room() > 0 && std::chrono::steady_clock::now() < until) {
        key_decode_events(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(key_queue_room(), 0);  // full, and nothing was dropped to make it so
    std::string got;
    while (got.size() < typed.size()) {
        KeyCode k = key_wait_timeout(2000);
        if (k < 0)
            break;
        got += static_cast<char>(k);
    }
    typist.join();
    EXPECT_EQ(got.size(), typed.size());
    EXPECT_TRUE(got == typed);
}

// A reader that cannot take the queued keys yet waits for what comes after them.
TEST_F(Keyboard, WaitForMoreInputPassesOverQueuedKeys)
{
    key_queue_put('q');
    EXPECT_EQ(console_wait_input(-1, 1000), kInputConsole);
    EXPECT_EQ(console_wait_more_input(-1, 30), kInputTimeout);
    term.type("r");
    EXPECT_EQ(console_wait_more_input(-1, 1000), kInputConsole);
}

TEST(KeyboardLost, EndOfInputEndsTheWaits)
{
    console_reset();
    console_input_forget();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    console_use_terminal(fds[0], -1);
    EXPECT_EQ(console_end_requested(), 0);
    EXPECT_EQ(key_wait(), Key::esc);
    EXPECT_EQ(console_end_requested(), 1);
    EXPECT_EQ(console_wait_input(-1, 1000), kInputConsole);
    close(fds[0]);
    console_input_forget();
    console_reset();
}

}  // namespace
