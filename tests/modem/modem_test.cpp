// Modem command strings, the response-line watcher, connection changes, the carrier
// watch and hang-up, against a scripted modem on the far side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/session.h"
#include "term/remote_charset.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/shadow_screen.h"
#include "base/helpers.h"
#include "modem/connection.h"
#include "modem/line_watch.h"
#include "modem/modem_send.h"
#include "modem_fixture.h"
#include "platform/clock.h"
#include "port/network_line.h"
#include "port/port_io.h"
#include "port/notation_send.h"
#include "port/serial_port.h"
#include "program_test.h"
#include "test_socket.h"
#include "term/term_transmit.h"
#include "ui/connection_screens.h"

namespace {

using Clock = std::chrono::steady_clock;

// The size the sender reported for one block and the moment the report came, so a test can check
// both how text is split and how long a pause lasted.
struct Block {
    int bytes;
    Clock::time_point at;
};
// Global because the observer is a plain function that ignores its context argument. SetUp empties
// it, and a test that sends several texts must empty it again between them.
std::vector<Block> blocks;

void record_block(void *, int bytes)
{
    blocks.push_back({bytes, Clock::now()});
}

// The notation sender, telling record_block of every block.
void send_recorded(const char *text)
{
    NotationOptions options;
    options.block_observer = record_block;
    port_send_notation(text, options);
}

// Row 24 marked, so that a redraw of the status line shows.
void mark_status_row()
{
    // Filling all 80 columns with 'z' gives a redraw something to overwrite. ResponseLines later
    // reads eight columns back: eight z's mean that nothing was drawn.
    for (int x = 0; x < 80; ++x)
        shadow_screen.cells[24][x] = ScreenCell{'z', 0x07};
}

// Reads the cells back as CP437 bytes, so that the shadow screen's Unicode characters compare
// directly with a narrow string.
std::string status_row(int x, int width)
{
    std::string out;
    for (int i = x; i < x + width; ++i)
        out += static_cast<char>(cp437_from_unicode(shadow_screen.cells[24][i].ch));
    return out;
}

// The screens' events with the modem status lines read from fake_status.
ConnectionEvents fake_status_events()
{
    // A copy with one member replaced: the other events still go to the real screens, so logging
    // and redrawing can be tested together with a made-up carrier.
    ConnectionEvents events = connection_screens;
    events.read_status = read_fake_status;
    return events;
}

// Gives each test a fresh program state, settings kept in its own folder and an open port whose
// far side the test plays. The line is made last, after the settings are in place; a test that
// needs other settings at opening must close it and make it again, as ResponseLines does.
class Modem : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        modem_settings_use(dir);
        blocks.clear();
        fake_status = -1;
        line = std::make_unique<ModemLine>();
    }
    void TearDown() override
    {
        // Closes the pair while the fixture's folder still exists.
        line.reset();
    }
    // Leaves the times out, so that the sizes compare with a plain list.
    std::vector<int> block_sizes() const
    {
        std::vector<int> sizes;
        for (const Block &b : blocks)
            sizes.push_back(b.bytes);
        return sizes;
    }
    // Lets the next carrier_watch call poll at once.
    static void poll_due()
    {
        // 1000 ms back is well past the 250 ms that must lie between two polls, so no test has to
        // sleep for it.
        connection.last_carrier_poll = platform_tick_ms() - 1000;
    }

    // Declared before the line and so destroyed after it.
    TempDir dir;
    std::unique_ptr<ModemLine> line;
};

TEST_F(Modem, SendTranslatesTheNotation)
{
    struct Case {
        const char *name;
        std::string text;
        // A std::string because a NUL can be among the bytes: the "^@x" case gives its length, 2,
        // explicitly, where a C string would end at once.
        std::string sent;
        // Expected sizes in order. A block holds at most 256 bytes: 300 characters go as 256 and
        // 44, exactly 256 go as one block with no empty one behind it, and empty text makes no
        // block.
        std::vector<int> blocks;
    } cases[] = {
        {"caret letter", "ATZ^M", "ATZ\r", {4}},
        {"lower case", "^m^j", "\r\n", {2}},
        {"escape", "^[[0m", "\x1b[0m", {4}},
        {"doubled caret", "a^^b", "a^b", {3}},
        {"trailing caret", "AT^", "AT^", {3}},
        {"caret at sign is NUL", "^@x", std::string("\0x", 2), {2}},
        {"empty", "", "", {}},
        {"300 characters", std::string(300, 'q'), std::string(300, 'q'), {256, 44}},
        {"exactly one block", std::string(256, 'r'), std::string(256, 'r'), {256}},
    };
    for (const Case &c : cases) {
        blocks.clear();
        send_recorded(c.text.c_str());
        // Takes just as many bytes as are expected. A surplus byte would stay behind and spoil the
        // next case, or show in the last read after the loop.
        EXPECT_EQ(line->received(c.sent.size()), c.sent) << c.name;
        EXPECT_EQ(block_sizes(), c.blocks) << c.name;
    }
    EXPECT_EQ(line->received_within(50), "");
}

TEST_F(Modem, TildeSendsWhatCameBeforeThenPauses)
{
    // The first tilde sends the 4 bytes of "ATZ\r" that were waiting. The other two find nothing
    // waiting and only pause, so the next block is the 9 bytes of the second command and no empty
    // block lies between.
    send_recorded("ATZ^M~~~AT&C1&D2^M");
    EXPECT_EQ(line->received(13), "ATZ\rAT&C1&D2\r");
    ASSERT_EQ(block_sizes(), (std::vector<int>{4, 9}));
    // Three half-second pauses lie between the two commands.
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(blocks[1].at - blocks[0].at).count();
    // Three pauses make 1500 ms; 10 ms are allowed for the clocks' rounding. There is no upper
    // limit, since a busy machine may take longer.
    EXPECT_GE(gap, 1490);
}

TEST_F(Modem, InitOnlyWithAPortAndAString)
{
    copy_bounded(settings.minit, "AT&F^M", sizeof settings.minit);
    modem_init();
    EXPECT_EQ(line->received(5), "AT&F\r");
    // An empty string must send nothing even though the port is still open.
    settings.minit[0] = '\0';
    modem_init();
    EXPECT_EQ(line->received_within(100), "");
    port_close();
    // Without a port the string is not gone through at all: its two seconds of pauses
    // would be waited out.
    copy_bounded(settings.minit, "ATZ^M~~~~", sizeof settings.minit);
    Clock::time_point start = Clock::now();
    modem_init();
    // Well under the 2000 ms that four tildes would take, yet loose enough for a slow machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
}

TEST_F(Modem, AnswerbackGoesThroughTheNotation)
{
    // The result is 1 when there was something to send and 0 for an empty answerback; the carriage
    // return shows that "^M" was translated on the way.
    EXPECT_EQ(term_transmit_answerback("hi^M"), 1);
    EXPECT_EQ(line->received(3), "hi\r");
    EXPECT_EQ(term_transmit_answerback(""), 0);
}

// Copies of the texts, so they stay valid after the callback returns. Each pass of the test below
// clears them.
std::vector<std::string> notices;
void record_notice(const char *text)
{
    notices.push_back(text);
}

// The device gone in a call: the call ends as a dropped carrier ends it, with the notice;
// without the reopen setting the device is forgotten, with it the port keeps looking.
TEST_F(Modem, LostDeviceEndsTheCallWithItsNotice)
{
    ConnectionEvents events = fake_status_events();
    events.line_notice = record_notice;
    for (int reconnect : {0, 1}) {
        SCOPED_TRACE(reconnect);
        line.reset();  // the old pair's closing closes the port too
        line = std::make_unique<ModemLine>();
        settings.reconnect = reconnect;
        notices.clear();
        // Puts the program in a call first, because the test is about a device lost during one.
        connection_change(1, 2400, events);
        ASSERT_EQ(connection.online, 1);
        line->close_far();
        Clock::time_point start = Clock::now();
        // Stops at the first notice. The 3 seconds only keep a failing run from hanging; the real
        // limit of one second is checked after the loop.
        while (notices.empty() && Clock::now() - start < std::chrono::seconds(3)) {
            line_watch(events);
            platform_sleep_ms(5);
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "COM1 (" + line->device() + ") was disconnected");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
        EXPECT_EQ(connection.online, 0);
        EXPECT_EQ(port_is_open(), 0);
        // Both passes write to the same log, so only its last line belongs to this one. The test
        // compares just the beginning, as the time online may vary.
        std::vector<std::string> usage = usage_lines(dir);
        ASSERT_FALSE(usage.empty());
        EXPECT_EQ(usage.back().rfind("Disconnected", 0), 0u) << usage.back();
        // With the reopen setting the number of the lost port is kept, 1 for COM1; without it
        // there is none to look for and the answer is 0.
        EXPECT_EQ(port_lost_number(), reconnect ? 1 : 0);
        // The pair is gone for good: nothing comes back, and nothing more is said.
        for (int i = 0; i < 3; ++i) {
            line_watch_reset();
            line_watch(events);
        }
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(port_is_open(), 0);
    }
}

using ConnectSpeed = ProgramTest;

TEST_F(ConnectSpeed, FromTheConnectLine)
{
    // The speed to fall back on when the line names none.
    session.baud = 115200;
    struct Case {
        const char *line;
        // A missing number, a word in its place or 0 gives session.baud, and a number too long is
        // held at 999999999. The parser ignores case and finds CONNECT in mid-line; the line
        // watcher is stricter and leaves "connect 2400" alone, as ResponseLines shows.
        long speed;
    } cases[] = {
        {"CONNECT 14400/ARQ", 14400}, {"CONNECT", 115200},       {"CONNECT FAST", 115200},
        {"connect 2400", 2400},       {"CONNECT/ 1200", 1200},   {"RING CONNECT 9600", 9600},
        {"CONNECT 0", 115200},        {"NO CARRIER", 115200},    {"CONNECT 99999999999999", 999999999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connect_speed_parse(c.line), c.speed) << c.line;
}

TEST_F(Modem, ResponseLines)
{
    // Fills the response buffer, so the CONNECT that follows on the same line must not be taken
    // for a message: the line is dropped as a whole.
    std::string full(255, 'x');
    struct Case {
        const char *name;
        int online_before;
        int autobaud;
        const char *entry;
        // Handed to the watcher one by one. A line may be spread over several, as "CONN", "ECT
        // 1200" and "\r" are, and counts only once its line end has come.
        std::vector<std::string> chunks;
        int online_after;
        // The log and the line speed can differ: 14400 is not a listed speed, so the log names it
        // while the port stays at 115200.
        long baud_after;
        std::vector<std::string> log;
    } cases[] = {
        {"connect with a listed speed", 0, 1, "", {"CONNECT 2400\r\n"}, 1, 2400, {"Connected (2400 bps)"}},
        {"unlisted speed keeps baud", 0, 1, "", {"CONNECT 14400\r\n"}, 1, 115200, {"Connected (14400 bps)"}},
        {"no speed", 0, 1, "", {"\r\nCONNECT\r\n"}, 1, 115200, {"Connected (115200 bps)"}},
        {"autobaud off", 0, 0, "", {"CONNECT 2400\r"}, 1, 115200, {"Connected (2400 bps)"}},
        {"entry name", 0, 1, "Demo BBS", {"CONNECT 9600/ARQ\n"}, 1, 9600, {"Connected Demo BBS (9600 bps)"}},
        {"split across reads", 0, 1, "", {"CONN", "ECT 1200", "\r"}, 1, 1200, {"Connected (1200 bps)"}},
        {"prefix is case-sensitive", 0, 1, "", {"connect 2400\r"}, 0, 115200, {}},
        {"offline ignores NO CARRIER", 0, 1, "", {"NO CARRIER\r"}, 0, 115200, {}},
        {"online ignores connect", 1, 1, "", {"CONNECT 2400\r"}, 1, 115200, {}},
        {"NO CARRIER with blanks", 1, 1, "", {"  NO CARRIER \r\n"}, 0, 115200, {"Disconnected , online 00:00:00"}},
        {"no carrier in lower case", 1, 1, "", {"no carrier\r"}, 1, 115200, {}},
        {"overfull line is dropped", 0, 1, "", {full + "CONNECT 1200\r"}, 0, 115200, {}},
        {"control bytes are skipped", 0, 1, "", {"CON\x07NECT 300\r"}, 1, 300, {"Connected (300 bps)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old pair is closed before the state is reset, and the new one is opened only after
        // the case's settings and speed are set, so the port starts at 115200.
        line.reset();
        TempDir case_dir;
        program_state_reset();
        modem_settings_use(case_dir);
        session.baud = 115200;
        settings.autobaud = c.autobaud;
        line = std::make_unique<ModemLine>();
        // Set directly and not through connection_change, which would add a line of its own to the
        // log being checked.
        connection.online = c.online_before;
        connection.online_since = platform_tick_ms();
        copy_bounded(connection.entry_name, c.entry, sizeof connection.entry_name);
        settings.statline = 1;
        mark_status_row();
        for (const std::string &chunk : c.chunks)
            line->watch_arrival(chunk);
        EXPECT_EQ(connection.online, c.online_after);
        EXPECT_EQ(session.baud, c.baud_after);
        EXPECT_EQ(settings.baud, 115200);  // auto-baud changes the call, never the default
        // Asks the line itself, to show that the new speed reached the port and not just the
        // session.
        EXPECT_EQ(line->line_speed(), c.baud_after);
        EXPECT_EQ(usage_lines(case_dir), c.log);
        // Each case ends with a line end, so nothing may be left over to run into the next
        // response.
        EXPECT_EQ(connection.response_length, 0);
        // Every connect and disconnect redraws the status line; ignored lines do not.
        EXPECT_EQ(status_row(66, 8), c.log.empty() ? "zzzzzzzz" : c.online_after ? " Online " : " Offline");
        if (c.online_before && !c.online_after) {
            EXPECT_STREQ(connection.entry_name, "");
        }
    }
}

TEST_F(Modem, DisconnectLogsTheOnlineTime)
{
    copy_bounded(connection.entry_name, "Far Away", sizeof connection.entry_name);
    connection.online = 1;
    connection.carrier_seen = true;
    // 3725 seconds are 01:02:05. The extra 300 ms put the start inside that second, leaving about
    // 700 ms for the test to get to the disconnect before 01:02:06 would be logged.
    connection.online_since = platform_tick_ms() - (3600 + 2 * 60 + 5) * 1000u - 300;
    line->watch_arrival("NO CARRIER\r");
    EXPECT_EQ(usage_lines(dir), (std::vector<std::string>{"Disconnected Far Away, online 01:02:05"}));
    EXPECT_EQ(connection.carrier_seen, 0);
    EXPECT_STREQ(connection.entry_name, "");
    // A second disconnect changes nothing and logs nothing.
    connection_change(0, 0, connection_screens);
    EXPECT_EQ(usage_lines(dir).size(), 1u);
}

TEST_F(Modem, UsageLogOffWritesNothing)
{
    // Only the log is switched off; the call itself must still come up.
    settings.usageon = 0;
    line->watch_arrival("CONNECT 2400\r");
    EXPECT_EQ(connection.online, 1);
    EXPECT_TRUE(usage_lines(dir).empty());
}

TEST_F(Modem, CarrierWatch)
{
    // A rising carrier brings no speed with it, so this value is the one that appears in the log
    // below.
    session.baud = 38400;
    // A pseudo-terminal cannot report its lines: nothing changes.
    poll_due();
    carrier_watch(connection_screens);
    EXPECT_EQ(connection.last_carrier, -1);

    const ConnectionEvents fake = fake_status_events();
    // Run in order, each step building on the last. Bit 0x80 is the carrier: going from 0x90 to
    // 0x80 changes nothing, while going from 0x80 to 0x00 ends the call.
    struct Step {
        int status;
        int online;
        int carrier_seen;
    } steps[] = {
        {0x80, 0, 0},  // the first reading only records the line
        {0x00, 0, 0},
        {0x80 | 0x10, 1, 1},  // rising while offline connects at `baud`
        {0x80, 1, 1},
        {0x00, 0, 0},  // falling after it was seen disconnects
        {0x00, 0, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        fake_status = steps[i].status;
        poll_due();
        carrier_watch(fake);
        EXPECT_EQ(connection.online, steps[i].online) << "step " << i;
        EXPECT_EQ(connection.carrier_seen, steps[i].carrier_seen) << "step " << i;
    }
    EXPECT_EQ(usage_lines(dir), (std::vector<std::string>{"Connected (38400 bps)", "Disconnected , online 00:00:00"}));

    // Polls closer together than 250 ms are skipped.
    fake_status = 0x80;
    // The status now reads 0x80, but with a poll just made the watch must not look, so
    // last_carrier keeps the 0 of the last step.
    connection.last_carrier_poll = platform_tick_ms();
    carrier_watch(fake);
    EXPECT_EQ(connection.last_carrier, 0);

    // Carrier never seen during a call that the connect message made: a low line does
    // not end it.
    connection_state_reset();
    // The low line is recorded before the call begins, so the later low reading is no fall from
    // high to low.
    fake_status = 0;
    poll_due();
    carrier_watch(fake);
    line->watch_arrival("CONNECT\r");
    fake_status = 0;
    poll_due();
    carrier_watch(fake);
    EXPECT_EQ(connection.online, 1);
}

// A network call whose far side hangs up before the watch has looked once (a transfer
// that began at once held the main loop) still ends when the watch looks.
TEST_F(Modem, ANetworkCallOverBeforeTheWatchLooksEnds)
{
    int port = 0;
    int listener = tsock_listen(1, &port);
    ASSERT_GE(listener, 0);
    NetAddress address{};
    address.kind = LineKind::tcp;
    snprintf(address.host, sizeof address.host, "127.0.0.1");
    address.port = port;
    netline_dial(address);
    char why[160] = "";
    NetDialState state = NetDialState::pending;
    // Dialling goes on in the background and has to be polled. The unsigned difference stays right
    // even if the tick counter wraps.
    for (uint32_t begun = platform_tick_ms(); state == NetDialState::pending && platform_tick_ms() - begun < 5000;) {
        state = netline_dial_poll(why, sizeof why);
        platform_sleep_ms(5);
    }
    ASSERT_EQ(state, NetDialState::connected) << why;
    ASSERT_TRUE(port_open_network());
    // The watch last saw the serial line without carrier.
    connection.last_carrier = 0;
    connection_change(1, 0, connection_screens);
    ASSERT_EQ(connection.online, 1);
    // The far side accepts and hangs up at once, before carrier_watch has run during this call.
    tsock_close(tsock_accept(listener, 2000));
    // Waits until the network line itself knows of the end; polling sooner would test a call that
    // is still up.
    for (uint32_t begun = platform_tick_ms(); netline_alive() && platform_tick_ms() - begun < 5000;)
        platform_sleep_ms(10);
    ASSERT_FALSE(netline_alive());
    // The terminal takes what came, NO CARRIER among it, as the main loop would.
    unsigned char taken[256];
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 2000;) {
        if (port_read(taken, sizeof taken) == 0 && port_rx_count() == 0)
            break;
    }
    poll_due();
    carrier_watch(connection_screens);
    EXPECT_EQ(connection.online, 0);
    // Ending the call also gives the port back to the serial line.
    EXPECT_EQ(port_line_kind(), LineKind::serial);
    tsock_close(listener);
}

TEST_F(Modem, HangUpWithoutAPortDoesNothing)
{
    line.reset();
    // Marks a call as running, so that an unwanted disconnect would show.
    connection.online = 1;
    EXPECT_EQ(modem_hangup(connection_screens), 0);
    EXPECT_EQ(connection.online, 1);
}

struct HangUpCase {
    const char *name;
    int dtrhang;
    int status;  // -1: the pseudo-terminal's own answer
    int carrier_seen;
    // The string is spared only if dropping DTR demonstrably ended the call: dtrhang is on, the
    // status can be read, carrier was seen during the call and bit 0x80 is now low. So 0x20 spares
    // it, 0xA0 does not, and 0x00 does not either when carrier was never seen.
    bool mhang_sent;
};

class HangUp : public Modem, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUp, DtrAndTheHangUpString)
{
    const HangUpCase &c = GetParam();
    copy_bounded(settings.mhang, "ATH0^M", sizeof settings.mhang);
    settings.dtrhang = c.dtrhang;
    fake_status = c.status;
    const ConnectionEvents events = c.status < 0 ? connection_screens : fake_status_events();
    connection.online = 1;
    connection.online_since = platform_tick_ms();
    connection.carrier_seen = c.carrier_seen != 0;
    EXPECT_EQ(modem_hangup(events), 1);
    // Waits 100 ms in either case, so that a string sent when none is expected is caught too.
    EXPECT_EQ(line->received_within(100), c.mhang_sent ? "ATH0\r" : "");
    EXPECT_EQ(connection.online, 0);
    EXPECT_EQ(connection.carrier_seen, 0);
    std::vector<std::string> log = usage_lines(dir);
    ASSERT_EQ(log.size(), 1u);
    // The last digit is left open because hanging up takes some time of its own.
    EXPECT_EQ(log[0].rfind("Disconnected , online 00:00:0", 0), 0u) << log[0];
    // DTR must be up again afterwards, or the modem could not be used for the next call.
    EXPECT_EQ(serial_port.dtr_state, 1);
}

const HangUpCase kHangUpCases[] = {
    {"StringOnly", 0, -1, 1, true},
    {"DtrStatusUnreadable", 1, -1, 1, true},
    {"DtrEndedTheCall", 1, 0x20, 1, false},
    {"DtrCarrierStillUp", 1, 0xA0, 1, true},
    {"DtrCarrierNeverSeen", 1, 0x00, 0, true},
    {"StringOnlyCarrierGone", 0, 0x00, 1, true},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, HangUp, ::testing::ValuesIn(kHangUpCases),
                         [](const ::testing::TestParamInfo<HangUpCase> &test) { return test.param.name; });

}  // namespace
