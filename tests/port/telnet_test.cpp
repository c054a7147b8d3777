// The shared telnet code byte by byte: what each side answers, what reaches the terminal,
// escaping both ways, and the state it keeps.
#include <gtest/gtest.h>

#include <string>

#include "port/telnet.h"

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

struct Exchange {
    const char *name;
    std::string from_remote;
    std::string to_terminal;
    std::string to_remote;
};

std::string verb(char v, int option)
{
    return std::string{IAC, v, static_cast<char>(option)};
}

// A fresh client (as Kestrova starts one: ANSI, 80x24) with its offers taken away.
Telnet started(std::string *offers = nullptr)
{
    Telnet t;
    std::string out;
    telnet_start(t, "ANSI", 80, 24, out);
    if (offers != nullptr)
        *offers = out;
    return t;
}

TEST(Telnet, OffersBinaryAndSuppressGoAheadBothWays)
{
    std::string offers;
    started(&offers);
    EXPECT_EQ(offers, verb(WILL, 0) + verb(DO, 0) + verb(WILL, 3) + verb(DO, 3));
}

TEST(Telnet, Exchanges)
{
    const Exchange cases[] = {
        {"plain data passes", "hello\r\n", "hello\r\n", ""},
        {"doubled IAC is one 0xFF", std::string{'a', IAC, IAC, 'b'}, std::string{'a', IAC, 'b'}, ""},
        {"answers to our offers are silent", verb(DO, 0) + verb(WILL, 0) + verb(DO, 3) + verb(WILL, 3), "", ""},
        {"echo from the far side is taken", verb(WILL, 1), "", verb(DO, 1)},
        {"terminal type is agreed", verb(DO, 24), "", verb(WILL, 24)},
        {"window size is agreed and sent", verb(DO, 31), "",
         verb(WILL, 31) + bytes({255, 250, 31, 0, 80, 0, 24, 255, 240})},
        {"terminal type asked", verb(DO, 24) + bytes({255, 250, 24, 1, 255, 240}), "",
         verb(WILL, 24) + bytes({255, 250, 24, 0}) + "ANSI" + bytes({255, 240})},
        {"terminal type not asked before it is agreed", bytes({255, 250, 24, 1, 255, 240}), "", ""},
        {"unknown option offered is refused", verb(WILL, 42), "", verb(DONT, 42)},
        {"unknown option asked for is refused", verb(DO, 42), "", verb(WONT, 42)},
        {"echo asked of us is refused", verb(DO, 1), "", verb(WONT, 1)},
        {"a repeat of an agreed option is silent", verb(WILL, 1) + verb(WILL, 1) + verb(WILL, 1), "", verb(DO, 1)},
        {"turning agreed binary off is answered", verb(DONT, 0) + verb(WONT, 0), "", verb(WONT, 0) + verb(DONT, 0)},
        {"turning agreed echo off is answered once", verb(WILL, 1) + verb(WONT, 1) + verb(WONT, 1), "",
         verb(DO, 1) + verb(DONT, 1)},
        {"NOP, GA and AYT carry nothing", bytes({255, 241, 'x', 255, 249, 'y', 255, 246}), "xy", ""},
        {"a subnegotiation never reaches the terminal", bytes({'a', 255, 250, 99, 'j', 'u', 'n', 'k', 255, 240, 'b'}),
         "ab", ""},
        {"CR NUL stays CR NUL once binary", std::string("a\r") + '\0' + "b", std::string("a\r") + '\0' + "b", ""},
    };
    for (const Exchange &c : cases) {
        Telnet t = started();
        // Binary both ways as the offers were answered, except where the case says otherwise.
        std::string ignored_terminal, ignored_remote;
        telnet_receive(t, (verb(DO, 0) + verb(WILL, 0)).data(), 6, ignored_terminal, ignored_remote);
        std::string terminal, remote;
        telnet_receive(t, c.from_remote.data(), c.from_remote.size(), terminal, remote);
        EXPECT_EQ(terminal, c.to_terminal) << c.name;
        EXPECT_EQ(remote, c.to_remote) << c.name;
    }
}

TEST(Telnet, NotBinaryCrNulIsACrAndCrIsSentAsCrNul)
{
    Telnet t = started();
    std::string terminal, remote;
    std::string refuse = verb(DONT, 0) + verb(WONT, 0);
    telnet_receive(t, refuse.data(), refuse.size(), terminal, remote);
    EXPECT_EQ(remote, "");  // a refusal of our offer needs no answer
    EXPECT_FALSE(telnet_binary_in(t));
    EXPECT_FALSE(telnet_binary_out(t));
    std::string in = std::string("a\r") + '\0' + "b\r\nc";
    telnet_receive(t, in.data(), in.size(), terminal, remote);
    EXPECT_EQ(terminal, "a\rb\r\nc");
    std::string out;
    telnet_send(t, "x\ry\xff", 4, out);
    EXPECT_EQ(out, std::string("x\r") + '\0' + "y\xff\xff");
}

TEST(Telnet, BinaryAfterAgreementSendsCrAloneAndDoublesIac)
{
    Telnet t = started();
    EXPECT_FALSE(telnet_binary_out(t));  // offered, not yet agreed
    std::string terminal, remote;
    std::string agree = verb(DO, 0) + verb(WILL, 0);
    telnet_receive(t, agree.data(), agree.size(), terminal, remote);
    EXPECT_TRUE(telnet_binary_in(t));
    EXPECT_TRUE(telnet_binary_out(t));
    std::string out;
    telnet_send(t, "\r\xff\xff", 3, out);
    EXPECT_EQ(out, "\r\xff\xff\xff\xff");
}

TEST(Telnet, WindowSizeSentAgainOnlyWhenItChangesAndWithIacDoubled)
{
    Telnet t = started();
    std::string terminal, remote;
    telnet_receive(t, verb(DO, 31).data(), 3, terminal, remote);
    std::string update;
    telnet_set_window(t, 80, 24, update);
    EXPECT_EQ(update, "");
    telnet_set_window(t, 80, 25, update);
    EXPECT_EQ(update, bytes({255, 250, 31, 0, 80, 0, 25, 255, 240}));
    update.clear();
    telnet_set_window(t, 255, 25, update);
    EXPECT_EQ(update, bytes({255, 250, 31, 0, 255, 255, 0, 25, 255, 240}));
}

TEST(Telnet, TheTerminalTypeFollowsTheEmulation)
{
    Telnet t = started();
    std::string terminal, remote;
    telnet_receive(t, verb(DO, 24).data(), 3, terminal, remote);
    telnet_set_terminal_type(t, "VT52");
    remote.clear();
    std::string ask = bytes({255, 250, 24, 1, 255, 240});
    telnet_receive(t, ask.data(), ask.size(), terminal, remote);
    EXPECT_EQ(remote, bytes({255, 250, 24, 0}) + "VT52" + bytes({255, 240}));
}

// Hostile far sides: nothing reaches the terminal, memory stays bounded, the state goes on.
TEST(Telnet, HostileInputStaysOffTheScreenAndBounded)
{
    struct Hostile {
        const char *name;
        std::string input;
        std::string then;          // data sent after it
        std::string expect_after;  // what the terminal gets of `then`
    };
    std::string flood;
    for (int i = 0; i < 100000; ++i)
        flood += verb(static_cast<char>(WILL + i % 4), i % 256);
    std::string nops;
    for (int i = 0; i < 200000; ++i)
        nops += bytes({255, 241});
    std::string huge_sub = bytes({255, 250, 24});
    huge_sub += std::string(4 << 20, 'x');
    huge_sub += bytes({255, 240});
    std::string unterminated = bytes({255, 250, 31}) + std::string(1 << 20, 'q');
    const Hostile cases[] = {
        {"a flood of option commands", flood, "ok", "ok"},
        {"a flood of NOPs", nops, "ok", "ok"},
        {"a subnegotiation of megabytes", huge_sub, "ok", "ok"},
        {"an unterminated subnegotiation swallows what follows", unterminated, "lost", ""},
    };
    for (const Hostile &c : cases) {
        Telnet t = started();
        std::string terminal, remote;
        telnet_receive(t, c.input.data(), c.input.size(), terminal, remote);
        EXPECT_EQ(terminal, "") << c.name;
        EXPECT_LE(t.sub.size(), kTelnetSubMax) << c.name;
        // Answers never outgrow the requests: at most one three-byte reply per request.
        EXPECT_LE(remote.size(), c.input.size()) << c.name;
        terminal.clear();
        telnet_receive(t, c.then.data(), c.then.size(), terminal, remote);
        EXPECT_EQ(terminal, c.expect_after) << c.name;
    }
}

// Two sides of the same code never loop: their answers, fed back and forth, die out.
TEST(Telnet, TwoSidesSettle)
{
    Telnet a, b;
    std::string a_out, b_out;
    telnet_start(a, "ANSI", 80, 24, a_out);
    telnet_start(b, "VT102", 80, 25, b_out);
    for (int round = 0; round < 10 && (!a_out.empty() || !b_out.empty()); ++round) {
        std::string to_a, to_b, terminal;
        telnet_receive(b, a_out.data(), a_out.size(), terminal, to_a);
        telnet_receive(a, b_out.data(), b_out.size(), terminal, to_b);
        EXPECT_EQ(terminal, "");
        a_out = to_b;
        b_out = to_a;
    }
    EXPECT_TRUE(a_out.empty() && b_out.empty());
    EXPECT_TRUE(telnet_binary_in(a) && telnet_binary_out(a) && telnet_binary_in(b) && telnet_binary_out(b));
}

}  // namespace
