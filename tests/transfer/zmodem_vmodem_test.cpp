// The Zmodem engines through the virtual modem with its line noise switched on: Kestrova
// dials a far side that runs sz or rz, and every file still arrives byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/clock.h"
#include "base/helpers.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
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
        write_file(far + "/phonebook", "5553001 = exec:sz -q data.bin\n5553002 = exec:rz -q\n");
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
    ASSERT_TRUE(dial("5553002", kNoise));
    const char *paths[] = {path.c_str()};
    transfer_open(&session, "test", 1, test_window());
    int ok = zmodem_send(&session, transfer_port_line(), paths, 1);
    transfer_close(&session, ok);
    unsigned long long to_terminal = 0, to_far = 0;
    hang_up(&to_terminal, &to_far);
    EXPECT_EQ(ok, 1) << session.status_text << " with " << to_far << " bytes damaged";
    EXPECT_GE(to_far, 3u);
    EXPECT_TRUE(read_file(far + "/data.bin") == data);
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
        ASSERT_TRUE(dial("5553002", {"--noise", "0.0003", "--seed", seed}));
        const char *paths[] = {path.c_str()};
        transfer_open(&session, "test", 1, test_window());
        int ok = zmodem_send(&session, transfer_port_line(), paths, 1);
        transfer_close(&session, ok);
        unsigned long long to_terminal = 0, to_far = 0;
        hang_up(&to_terminal, &to_far);
        EXPECT_EQ(ok, 1) << session.status_text << " with " << to_far << " bytes damaged";
        EXPECT_GE(to_far, 10u);
        EXPECT_TRUE(read_file(far + "/data.bin") == data);
    }
}

}  // namespace
