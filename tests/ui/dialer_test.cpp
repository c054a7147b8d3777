// The dialer against the virtual modem: connects, busy numbers, cycling, the count-down,
// giving up, a manual number; and the redial queue's parser.
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "config/settings.h"
#include "base/helpers.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"
#include "dialer_fixture.h"
#include "modem/dialer.h"
#include "platform/data_protection.h"
#include "ui/dialer_window.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "modem/connection_state.h"
#include "modem_peer.h"

namespace {

class Dialer : public DialerTest {
protected:
    void SetUp() override
    {
        DialerTest::SetUp();
        write_file(dir.file("phonebook"),
                   "5551000 = exec:echo Welcome aboard; sleep 5\n"
                   "5551001 = busy\n"
                   "5551002 = no-answer\n");
        ASSERT_TRUE(modem.start(VMODEM_BINARY, {"--phonebook", dir.file("phonebook"), "--log", dir.file("vmodem.log")}));
        setenv("KESTROVA_COM1", modem.device().c_str(), 1);
        ASSERT_EQ(port_open(1), 1) << port_error_text();
    }
    void TearDown() override
    {
        DialerTest::TearDown();
        modem.stop();
    }
    int dial(std::vector<int> list)
    {
        return dialer_run(list.data(), static_cast<int>(list.size()), nullptr);
    }

    VirtualModem modem;
};

std::string date_now()
{
    char date[16];
    date_text(date);
    return std::string(date, 5) + "-" + std::string(date + 8, 2);
}

TEST_F(Dialer, ConnectRecordsTheCallAndSavesTheDirectory)
{
    directory({"5551000"});
    dialdir.entries[0].calls = 4;
    EXPECT_EQ(dial({0}), 0);
    EXPECT_EQ(connection.online, 1);
    EXPECT_STREQ(connection.entry_name, "Entry 1");
    EXPECT_EQ(dialdir.entries[0].calls, 5);
    EXPECT_EQ(std::string(dialdir.entries[0].lastcall), date_now());
    std::string file = read_file(dir_file());
    EXPECT_NE(file.find("entry=Entry 1|5551000|"), std::string::npos);
    EXPECT_NE(file.find(std::string("|").append(date_now()).append("|5")), std::string::npos) << file;
}

// The dialer saves after every connect: with a key that cannot be used, the password field
// stays exactly as it was in the file, and the user is told why.
TEST_F(Dialer, ConnectWithAnUnusableKeyKeepsThePasswordField)
{
    std::string folder = dir.file("config/kestrova");
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    platform_protection_reset();
    write_file(dir_file(), "entry=Board|5551000|||||||||||||plainpw||0\r\n");
    dialdir_load(dir_file().c_str());
    EXPECT_EQ(dial({0}), 0);
    EXPECT_EQ(dialdir.entries[0].calls, 1);
    std::string file = read_file(dir_file());
    EXPECT_NE(file.find("|plainpw|" + date_now() + "|1\r\n"), std::string::npos) << file;
    EXPECT_TRUE(seen_contains("Passwords cannot be protected:"));
    chmod(folder.c_str(), 0700);
}

TEST_F(Dialer, BusyMovesToTheNextEntryAfterThePause)
{
    directory({"5551001", "5551000"});
    EXPECT_EQ(dial({0, 1}), 1);
    EXPECT_TRUE(seen_contains("Waiting 1 seconds before the next attempt")) ;
    EXPECT_TRUE(seen_contains("BUSY at "));
    EXPECT_EQ(dialdir.entries[0].calls, 0);
    EXPECT_EQ(dialdir.entries[1].calls, 1);
}

TEST_F(Dialer, BusyStringsComeBeforeTheBuiltInWords)
{
    copy_bounded(settings.busy[1], "usy", sizeof settings.busy[1]);
    directory({"5551001"});
    keys({kNoKey, Key::esc});
    EXPECT_EQ(dial({0}), -1);
    EXPECT_TRUE(seen_contains("usy at ")) ;
    EXPECT_FALSE(seen_contains("BUSY at "));
}

TEST_F(Dialer, SpaceCyclesAndDRemovesWithoutAPause)
{
    directory({"5551002", "5551002", "5551000"});
    // First attempt cycled, second removed from the list, third connects.
    // The queued keys are taken by the count-down's polls, one per attempt.
    key_queue_put(' ');
    key_queue_put('d');
    EXPECT_EQ(dial({0, 1, 2}), 2);
    EXPECT_TRUE(seen.empty());  // no pause waited for a key
    EXPECT_EQ(dialdir.entries[0].calls, 0);
    EXPECT_EQ(dialdir.entries[2].calls, 1);
}

TEST_F(Dialer, DOnTheLastEntryEndsTheDialer)
{
    directory({"5551002"});
    key_queue_put('D');
    EXPECT_EQ(dial({0}), -1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(connection.online, 0);
}

TEST_F(Dialer, CountDownEndsTheAttemptAndEscGivesUp)
{
    settings.dtime = 1;
    directory({"5551002"});
    keys({kNoKey, Key::esc});
    EXPECT_EQ(dial({0}), -1);
    EXPECT_TRUE(seen_contains("No connect at "));
    EXPECT_TRUE(seen_contains("Attempt #1"));
    EXPECT_EQ(connection.online, 0);
}

TEST_F(Dialer, DialTimePromptKeepsAtLeastFiveSeconds)
{
    settings.dtime = 60;
    directory({"5551001"});
    key_queue_put('t');
    keys({Key::backspace, Key::backspace, '3', Key::enter, kNoKey, Key::esc});
    EXPECT_EQ(dial({0}), -1);
    EXPECT_EQ(settings.dtime, 5);
    EXPECT_TRUE(seen_contains("Seconds to wait for a connection:"));
}

TEST_F(Dialer, EntriesWithoutANumberAreDropped)
{
    directory({"", "5551000"});
    std::vector<int> list = {0, 500, 1};
    EXPECT_EQ(dial(list), 1);
    EXPECT_EQ(dialdir.entries[1].calls, 1);
    directory({""});
    EXPECT_EQ(dial({0}), -1);
}

TEST_F(Dialer, ManualNumberConnectsAndLeavesTheDirectoryAlone)
{
    directory({"5551000"});
    EXPECT_EQ(dialer_run(nullptr, 0, "5551000"), 0);
    EXPECT_EQ(connection.online, 1);
    EXPECT_STREQ(connection.entry_name, "5551000");
    EXPECT_EQ(dialdir.entries[0].calls, 0);
    EXPECT_FALSE(path_exists(dir_file()));
}

// A port left closed (a run that began with an address call) is opened for a modem number,
// with its init string before the dial; one that cannot be opened is reported with why.
TEST_F(Dialer, AClosedPortIsOpenedForAModemNumber)
{
    port_reset();
    copy_bounded(settings.minit, "ATZ^M", sizeof settings.minit);
    directory({"5551000"});
    EXPECT_EQ(dial({0}), 0);
    EXPECT_EQ(port_serial_number(), 1);
    std::string log = read_file(dir.file("vmodem.log"));
    size_t init = log.find("command ATZ");
    size_t dialled = log.find("command ATDT5551000");
    EXPECT_NE(init, std::string::npos) << log;
    EXPECT_NE(dialled, std::string::npos) << log;
    EXPECT_LT(init, dialled) << log;

    port_reset();
    setenv("KESTROVA_COM1", "/nonexistent/modem", 1);  // as the fixture has it
    keys({Key::enter});
    EXPECT_EQ(dial({0}), -1);
    EXPECT_TRUE(seen_contains("COM1 (/nonexistent/modem) could not be opened: no such device."));
    EXPECT_TRUE(seen_contains("Use Alt-P to select a port."));
}

TEST(RedialQueue, ParsesNumbersAndRanges)
{
    struct Case {
        const char *text;
        int entries;
        std::vector<int> expected;  // 0-based
    } cases[] = {
        {"1 3 7-9", 12, {0, 2, 6, 7, 8}},
        {"9-7", 12, {}},
        {"0 13 2", 12, {1}},
        {"2,2", 12, {1, 1}},
        {"no digits", 12, {}},
        {"5-", 12, {}},
        {"--3", 12, {2}},
        {"11-99999999999999", 12, {10, 11}},
        {"", 12, {}},
    };
    for (const Case &c : cases) {
        int out[kDialListMax];
        int n = redial_queue_parse(c.text, c.entries, out, kDialListMax);
        EXPECT_EQ(std::vector<int>(out, out + n), c.expected) << c.text;
    }
    int out[kDialListMax];
    EXPECT_EQ(redial_queue_parse("1-999 1-999", 999, out, kDialListMax), 999);
}

}  // namespace
