// The dialer over a line whose far end the test answers itself: the dial
// command, the result words, the connect speed and what follows the connect line.
#include <string>
#include <thread>

#include "config/keyfile.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/helpers.h"
#include "dialdir/dial_directory.h"
#include "dialer_fixture.h"
#include "modem/dialer.h"
#include "ui/dialer_window.h"
#include "modem_fixture.h"
#include "port/serial_port.h"
#include "term/term_screen.h"
#include "ui/status_line.h"
#include "modem/connection_state.h"

namespace {

class DialCommand : public DialerTest {
protected:
    void SetUp() override
    {
        DialerTest::SetUp();
        line = std::make_unique<ModemLine>();
        directory({"555-0100"});
    }
    void TearDown() override
    {
        if (answer.joinable())
            answer.join();
        line.reset();
        DialerTest::TearDown();
    }
    // Once the dial command has come, the modem says the text.
    void modem_answers(const std::string &text)
    {
        answer = std::thread([this, text] {
            sent = read_until(line->far(), settings.dpost[0] == '^' ? "\r" : settings.dpost);
            line->far().send(text);
        });
    }

    std::unique_ptr<ModemLine> line;
    std::thread answer;
    std::string sent;
};

TEST_F(DialCommand, PrefixNumberSuffixAndTheConnectSpeed)
{
    struct Case {
        int prefix;
        const char *expected;
    } cases[] = {{1, "ATDT555-0100\r"}, {2, "ATDT*70,555-0100\r"}, {3, "ATDP555-0100\r"}, {7, "ATDT555-0100\r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        connection_state_reset();
        settings.autobaud = 1;
        dialdir.entries[0].prefix = c.prefix;
        dialdir.entries[0].baud = 115200;
        modem_answers("ATDT\r\r\nRINGING\r\nCONNECT 9600/ARQ\r\nWelcome aboard");
        int entry = 0;
        EXPECT_EQ(dialer_run(&entry, 1, nullptr), 0);
        answer.join();
        EXPECT_EQ(sent, c.expected);
        EXPECT_EQ(connection.online, 1);
        EXPECT_EQ(session.baud, 9600);
        EXPECT_EQ(settings.baud, 115200);
        EXPECT_TRUE(screen_contains(shadow_screen, "CONNECT 9600/ARQ"));
        EXPECT_TRUE(screen_contains(shadow_screen, "Welcome aboard"));
    }
}

TEST_F(DialCommand, ConnectWithoutASpeedKeepsTheLineSpeed)
{
    settings.autobaud = 1;
    dialdir.entries[0].baud = 19200;
    modem_answers("CONNECT\r\n");
    int entry = 0;
    EXPECT_EQ(dialer_run(&entry, 1, nullptr), 0);
    EXPECT_EQ(connection.online, 1);
    EXPECT_EQ(session.baud, 19200);
    EXPECT_EQ(dialdir.entries[0].calls, 1);
}

void give_entry_2400_e72_vt52(DialEntry &e)
{
    e.baud = 2400;
    e.parity = 'E';
    e.data = 7;
    e.stop = 2;
    e.terminal = 3;
    e.protocol = 1;
    e.echo = 1;
    e.addlf = 1;
    e.strip = 1;
    e.destbs = 0;
    e.bsdel = 1;
}

TEST_F(DialCommand, EntryApplyMakesTheEntrysSettingsCurrentForTheCallOnly)
{
    give_entry_2400_e72_vt52(dialdir.entries[0]);
    entry_apply(0);
    EXPECT_EQ(session.baud, 2400);
    EXPECT_EQ(session.parity, 'E');
    EXPECT_EQ(session.data, 7);
    EXPECT_EQ(session.stop, 2);
    EXPECT_EQ(serial_port.baud, 2400);
    EXPECT_EQ(serial_port.parity, 'E');
    EXPECT_EQ(session.terminal, 3);
    EXPECT_EQ(term_screen.emulation, 3);
    EXPECT_EQ(session.defproto, 1);
    EXPECT_EQ(session.echo, 1);
    EXPECT_EQ(session.addlf, 1);
    EXPECT_EQ(session.astriph, 1);
    EXPECT_EQ(session.destbs, 0);
    EXPECT_EQ(session.swapbs, 1);
    status_line_update();  // as the dial engine has its caller do after each entry
    EXPECT_EQ(text_at(shadow_screen, 17, 24, 23), " VT52     \xB3" "2400\xF9" "E72 HDX");

    // The defaults are as they were.
    EXPECT_EQ(settings.baud, 115200);
    EXPECT_EQ(settings.parity, 'N');
    EXPECT_EQ(settings.data, 8);
    EXPECT_EQ(settings.stop, 1);
    EXPECT_EQ(settings.terminal, 1);
    EXPECT_EQ(settings.defproto, 6);
    EXPECT_EQ(settings.echo, 0);
    EXPECT_EQ(settings.addlf, 0);
    EXPECT_EQ(settings.astriph, 0);
    EXPECT_EQ(settings.destbs, 1);
    EXPECT_EQ(settings.swapbs, 0);

    session.baud = 300;
    entry_apply(-1);
    entry_apply(dialdir.count);
    EXPECT_EQ(session.baud, 300);
}

TEST_F(DialCommand, ASettingsSaveAfterADialWritesTheDefaults)
{
    give_entry_2400_e72_vt52(dialdir.entries[0]);
    entry_apply(0);
    std::string path = dir.file("KESTROVA.CFG");
    ASSERT_EQ(settings_save(path.c_str()), 1);
    KeyFile kf;
    ASSERT_EQ(keyfile_read(kf, path.c_str()), 1);
    const struct {
        const char *key;
        const char *value;
    } expected[] = {{"baud", "115200"}, {"parity", "N"},   {"data", "8"},       {"stop", "1"},
                    {"terminal", "1"},   {"echo", "Off"},  {"addlf", "Off"},    {"astriph", "Off"},
                    {"destbs", "On"},    {"swapbs", "0"},  {"defproto", "6"}};
    for (const auto &e : expected) {
        const char *got = keyfile_get(kf, e.key);
        ASSERT_NE(got, nullptr) << e.key;
        EXPECT_STREQ(got, e.value) << e.key;
    }
    EXPECT_EQ(session.baud, 2400);  // the call keeps its line
}

TEST_F(DialCommand, ResultWordsEndTheAttempt)
{
    const char *const words[] = {"NO ANSWER", "ERROR", "NO DIALTONE", "NO DIAL TONE", "BUSY", "NO CARRIER",
                                 "DELAYED", "BLACKLISTED", "  no carrier here"};
    const char *const shown[] = {"NO ANSWER", "ERROR", "NO DIALTONE", "NO DIAL TONE", "BUSY", "NO CARRIER",
                                 "DELAYED", "BLACKLISTED", "NO CARRIER"};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
        SCOPED_TRACE(words[i]);
        modem_answers(std::string("OK\r\n") + words[i] + "\r\n");
        keys({kNoKey, Key::esc});
        int entry = 0;
        EXPECT_EQ(dialer_run(&entry, 1, nullptr), -1);
        answer.join();
        EXPECT_TRUE(seen_contains(std::string(shown[i]) + " at ")) << words[i];
    }
}

}  // namespace
