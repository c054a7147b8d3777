// The Zmodem and Kermit engines through the virtual modem with its line noise switched on:
// Kestrova dials a far side that runs sz or rz (or C-Kermit), and every file still
// arrives byte for byte. And
// every protocol's driver when the far side hangs up as soon as its program ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "term/remote_charset.h"
#include "modem/connection.h"
#include "modem/connection_state.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "ui/connection_screens.h"
#include "ui/transfer_commands.h"
#include "transfer/xmodem.h"
#include "platform/clock.h"
#include "base/helpers.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "modem_peer.h"

namespace {

std::string random_data(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

class ZmodemOverVmodem : public ::testing::Test {
protected:
    TempDir dir;
    VirtualModem modem;
    std::string down, far;
    TransferSession session {};

    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        far = dir.file("far");
        std::filesystem::create_directory(down);
        std::filesystem::create_directory(far);
        copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
        // exec: programs run in the phone book's folder.
        write_file(far + "/phonebook", "5553001 = exec:sz -q data.bin\n5553002 = exec:rz -q\n"
                                       "5553003 = exec:kermit -Y -B -C 'set file type binary, send data.bin, exit'\n"
                                       "5553004 = exec:kermit -Y -B -C 'set file type binary, receive, exit'\n");
    }
    void TearDown() override { port_close(); }

    // Starts the modem with extra options, opens COM1 on it and dials; true at CONNECT.
    bool dial(const std::string &number, const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {"--phonebook", far + "/phonebook", "--log", dir.file("vmodem.log")};
        args.insert(args.end(), options.begin(), options.end());
        if (!modem.start(VMODEM_BINARY, args))
            return false;
        setenv("KESTROVA_COM1", modem.device().c_str(), 1);
        if (!port_open(1))
            return false;
        port_send_string(("ATDT" + number + "\r").c_str());
        std::string got;
        while (got.find("CONNECT") == std::string::npos || got.back() != '\n') {
            int c = port_get_byte(10000);
            if (c < 0)
                return false;
            got.push_back(static_cast<char>(c));
        }
        // Binary data from here on, as the transfer commands have it.
        port_suspend_xonxoff(1);
        return true;
    }

    // Hangs up (the last close of the device) and reads what the modem says the noise
    // damaged on the call: toward the terminal and toward the far side.
    void hang_up(unsigned long long *to_terminal, unsigned long long *to_far)
    {
        port_suspend_xonxoff(0);
        port_close();
        *to_terminal = *to_far = 0;
        for (int i = 0; i < 300; ++i) {
            std::string log = read_file(dir.file("vmodem.log"));
            size_t at = log.find("noise damaged ");
            if (at != std::string::npos &&
                sscanf(log.c_str() + at, "noise damaged %llu bytes to the terminal, %llu", to_terminal, to_far) == 2)
                break;
            platform_sleep_ms(10);
        }
        modem.stop();
    }

    // Sends the file at path to rz behind 5553002, the modem started with options: the
    // engine's result; to_far is what the noise damaged towards the far side.
    int upload_to_rz(const std::string &path, const std::vector<std::string> &options, unsigned long long *to_far)
    {
        if (!dial("5553002", options))
            return -1;
        const char *paths[] = {path.c_str()};
        transfer_open(&session, "test", 1, test_window());
        int ok = zmodem_send(&session, transfer_port_line(), paths, 1);
        transfer_close(&session, ok);
        unsigned long long to_terminal = 0;
        hang_up(&to_terminal, to_far);
        return ok;
    }
};

const std::vector<std::string> kNoise = {"--noise", "0.00005", "--seed", "5"};

TEST_F(ZmodemOverVmodem, ReceivesFromSzThroughNoise)
{
    std::string data = random_data(300000, 21);
    write_file(far + "/data.bin", data);
    ASSERT_TRUE(dial("5553001", kNoise));
    transfer_open(&session, "test", 0, test_window());
    int ok = zmodem_receive(&session, transfer_port_line());
    transfer_close(&session, ok);
    unsigned long long to_terminal = 0, to_far = 0;
    hang_up(&to_terminal, &to_far);
    EXPECT_EQ(ok, 1) << session.status_text << " with " << to_terminal << " bytes damaged";
    EXPECT_GE(to_terminal, 3u);
    EXPECT_TRUE(read_file(down + "/data.bin") == data);
}

TEST_F(ZmodemOverVmodem, SendsToRzThroughNoise)
{
    std::string data = random_data(300000, 22);
    std::string path = dir.file("data.bin");
    write_file(path, data);
    unsigned long long to_far = 0;
    int ok = upload_to_rz(path, kNoise, &to_far);
    ASSERT_GE(ok, 0) << "no connection";
    EXPECT_EQ(ok, 1) << session.status_text << " with " << to_far << " bytes damaged";
    EXPECT_GE(to_far, 3u);
    EXPECT_TRUE(read_file(far + "/data.bin") == data);
}

// Kermit both ways against C-Kermit through the same noise (bits flipped, bytes dropped
// and doubled): damaged packets are resent within the limits and the file arrives whole.
TEST_F(ZmodemOverVmodem, KermitBothWaysThroughNoise)
{
    std::string data = random_data(200000, 25);
    write_file(far + "/data.bin", data);
    ASSERT_TRUE(dial("5553003", kNoise));
    transfer_open(&session, "test", 0, test_window());
    int ok = kermit_receive(&session, transfer_port_line());
    transfer_close(&session, ok);
    unsigned long long to_terminal = 0, to_far = 0;
    hang_up(&to_terminal, &to_far);
    EXPECT_EQ(ok, 1) << session.status_text << " with " << to_terminal << " bytes damaged";
    EXPECT_GE(to_terminal + to_far, 3u);
    EXPECT_TRUE(read_file(down + "/data.bin") == data);

    std::string path = dir.file("up.bin");
    write_file(path, data);
    ASSERT_TRUE(dial("5553004", kNoise));
    const char *paths[] = {path.c_str()};
    transfer_open(&session, "test", 1, test_window());
    ok = kermit_send(&session, transfer_port_line(), paths, 1);
    transfer_close(&session, ok);
    hang_up(&to_terminal, &to_far);
    EXPECT_EQ(ok, 1) << session.status_text << " with " << to_far << " bytes damaged";
    EXPECT_GE(to_terminal + to_far, 3u);
    EXPECT_TRUE(read_file(far + "/up.bin") == data);
}

// A line noisy enough that the receiver asks for resends all through the file, many of
// them for a place it had just acknowledged: the upload still completes, on every seed.
TEST_F(ZmodemOverVmodem, UploadThroughHeavyNoiseCompletes)
{
    std::string data = random_data(150000, 23);
    std::string path = dir.file("data.bin");
    write_file(path, data);
    for (const char *seed : {"3", "7", "11"}) {
        SCOPED_TRACE(seed);
        std::filesystem::remove(far + "/data.bin");
        unsigned long long to_far = 0;
        int ok = upload_to_rz(path, {"--noise", "0.0003", "--seed", seed}, &to_far);
        ASSERT_GE(ok, 0) << "no connection";
        EXPECT_EQ(ok, 1) << session.status_text << " with " << to_far << " bytes damaged";
        EXPECT_GE(to_far, 10u);
        EXPECT_TRUE(read_file(far + "/data.bin") == data);
    }
}

std::string terminal_text()
{
    std::string s;
    for (int y = 0; y < kTermMaxRows; ++y) {
        for (int x = 0; x < kTermColumns; ++x)
            s += static_cast<char>(cp437_from_unicode(term_screen.cells[y][x].ch));
        s += '\n';
    }
    return s;
}

// The far side's program ends with its last frame and the modem says NO CARRIER at once:
// whatever the engine read after that frame reaches the modem watcher and the terminal, so
// the call ends (as the main loop would go on to see, which this test does for it).
TEST_F(ZmodemOverVmodem, HangUpRightAfterTheLastFrameEndsTheCall)
{
    write_file(far + "/phonebook", "5554001 = exec:sz -q x.bin\n5554002 = exec:sx -q x.bin\n"
                                   "5554004 = exec:sb -q x.bin\n"
                                   "5554005 = exec:rz -q\n5554006 = exec:rx -q -c up.bin\n5554007 = exec:rb -q\n");
    std::string data = random_data(5000, 24);
    write_file(far + "/x.bin", data);
    std::string up = dir.file("up.bin");
    write_file(up, data);
    struct Case {
        const char *number;
        int protocol;
        bool download;
    } cases[] = {{"5554001", kProtocolZmodem, true},   {"5554002", kProtocolXmodem, true},
                 {"5554004", kProtocolYmodem, true},
                 {"5554004", kProtocolYmodemG, true},  {"5554005", kProtocolZmodem, false},
                 {"5554006", kProtocolXmodem1k, false}, {"5554007", kProtocolYmodem, false}};
    term_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + protocol_name(c.protocol));
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        std::filesystem::remove(far + "/up.bin");
        term_write("\x1b[2J", 4);
        ASSERT_TRUE(dial(c.number, {}));
        connection_state_reset();
        connection.online = 1;  // as the dialer leaves a call
        const char *paths[] = {up.c_str()};
        int ok = c.download ? download_run(c.protocol, "x.bin", test_run()) : upload_run(c.protocol, paths, 1, test_run());
        EXPECT_EQ(ok, 1) << transfer_title;
        // rx keeps the last block's padding.
        std::string got = read_file(c.download ? down + "/x.bin" : far + "/up.bin");
        EXPECT_TRUE(got.substr(0, data.size()) == data);
        // The main loop's part: what is still on the line goes the same way.
        unsigned char rest[4096];
        for (int i = 0; i < 200 && connection.online; ++i) {
            int n = port_read(rest, sizeof rest);
            if (n > 0) {
                modem_watch(rest, n, connection_screens);
                term_write(rest, static_cast<size_t>(n));
            } else {
                platform_sleep_ms(10);
            }
        }
        EXPECT_EQ(connection.online, 0) << terminal_text();
        EXPECT_NE(terminal_text().find("NO CARRIER"), std::string::npos) << terminal_text();
        port_suspend_xonxoff(0);
        port_close();
        modem.stop();
    }
}

}  // namespace
