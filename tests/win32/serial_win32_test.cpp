// The Windows serial port under Wine against a pseudo-terminal whose far side is
// serial_peer.py (COM2 of the prefix is the peer's pty): the line settings as the far
// side sees them, 1 MiB both ways, the modem lines a pty lacks, and a far side that closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/wait.h"

namespace {

struct Line {
    int fd = -1;
    Line()
    {
        char path[64];
        serial_default_path(2, path, sizeof path);
        SerialOpenResult r = serial_open(path);
        EXPECT_EQ(r.failure, SerialOpenFailure::none) << "error " << r.error_code;
        fd = r.fd;
    }
    ~Line() { serial_close(fd); }

    void send(const std::string &text)
    {
        ASSERT_EQ(serial_write(fd, reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()),
                               5000),
                  static_cast<int>(text.size()));
    }

    // Reads until n bytes came or the time is up; *closed tells an end of the far side.
    std::vector<unsigned char> read_bytes(size_t n, uint32_t ms, bool *closed = nullptr)
    {
        std::vector<unsigned char> got;
        uint32_t start = platform_tick_ms();
        while (got.size() < n && platform_tick_ms() - start < ms) {
            unsigned events = 0;
            platform_wait(&fd, &events, 1, 100);
            unsigned char chunk[4096];
            int code = 0;
            int k = serial_read(fd, chunk, sizeof chunk, &code);
            if (k > 0) {
                got.insert(got.end(), chunk, chunk + k);
            } else if (k < 0) {
                if (closed != nullptr) {
                    *closed = true;
                    return got;
                }
                platform_sleep_ms(50);
            }
        }
        return got;
    }

    std::string read_line(uint32_t ms)
    {
        uint32_t start = platform_tick_ms();
        for (;;) {
            for (size_t i = 0; i < pending.size(); ++i) {
                if (pending[i] == '\n') {
                    std::string line(pending.begin(), pending.begin() + static_cast<long>(i));
                    pending.erase(pending.begin(), pending.begin() + static_cast<long>(i) + 1);
                    return line;
                }
            }
            uint32_t spent = platform_tick_ms() - start;
            if (spent >= ms)
                return "(no line: " + std::string(pending.begin(), pending.end()) + ")";
            std::vector<unsigned char> more = read_bytes(1, ms - spent);
            pending.insert(pending.end(), more.begin(), more.end());
        }
    }

    std::vector<unsigned char> pending;  // read past the last line taken

    std::string far_side_settings()
    {
        send("SETTINGS\n");
        return read_line(5000);
    }
};

SerialConfig config(long baud, int stop_bits, int xonxoff, int ctsrts)
{
    return SerialConfig{baud, 'N', 8, stop_bits, xonxoff, ctsrts};
}

}  // namespace

TEST(Win32Serial, TheFarSideSeesTheLineSettings)
{
    Line line;
    ASSERT_GE(line.fd, 0);
    struct Case {
        SerialConfig config;
        const char *seen;
    };
    const Case cases[] = {
        {config(115200, 1, 0, 0), "115200 data=8 stop=1 parity=none rtscts=0 xonxoff=0"},
        {config(9600, 2, 0, 0), "9600 data=8 stop=2 parity=none rtscts=0 xonxoff=0"},
        {config(38400, 1, 0, 1), "38400 data=8 stop=1 parity=none rtscts=1 xonxoff=0"},
        {config(57600, 1, 1, 0), "57600 data=8 stop=1 parity=none rtscts=0 xonxoff=1"},
        {config(2400, 1, 0, 0), "2400 data=8 stop=1 parity=none rtscts=0 xonxoff=0"},
    };
    for (const Case &c : cases) {
        int code = 0;
        ASSERT_EQ(serial_apply(line.fd, c.config, &code), SerialApply::ok) << c.seen << " error " << code;
        EXPECT_EQ(line.far_side_settings(), c.seen);
    }
    int code = 0;
    EXPECT_EQ(serial_apply(line.fd, config(0, 1, 0, 0), &code), SerialApply::refused) << "speed 0";
}

TEST(Win32Serial, AMegabyteGoesOutAndComesBackWhole)
{
    Line line;
    ASSERT_GE(line.fd, 0);
    int code = 0;
    ASSERT_EQ(serial_apply(line.fd, config(115200, 1, 0, 0), &code), SerialApply::ok);
    constexpr size_t kSize = 1 << 20;
    std::vector<unsigned char> pattern(kSize);
    uint32_t x = 12345;
    for (unsigned char &b : pattern) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    line.send("ECHO " + std::to_string(kSize) + "\n");
    // Written in pieces while the echo is read, as a transfer does.
    std::thread writer([&] {
        for (size_t at = 0; at < kSize; at += 8192)
            ASSERT_EQ(serial_write(line.fd, pattern.data() + at, 8192, 20000), 8192);
    });
    std::vector<unsigned char> back = line.read_bytes(kSize, 90000);
    writer.join();
    ASSERT_EQ(back.size(), kSize);
    EXPECT_TRUE(back == pattern) << "the echo differs";
}

TEST(Win32Serial, APseudoTerminalHasNoModemLinesAndAClosedFarSideIsSeen)
{
    Line line;
    ASSERT_GE(line.fd, 0);
    int code = 0;
    ASSERT_EQ(serial_apply(line.fd, config(115200, 1, 0, 0), &code), SerialApply::ok);
    // Wine refuses the modem lines of a pty (error 50): "no modem lines", not a carrier.
    EXPECT_EQ(serial_modem_status(line.fd), -1);
    EXPECT_EQ(serial_set_dtr(line.fd, 0), 0);
    EXPECT_GE(serial_output_pending(line.fd), 0);
    serial_discard(line.fd, 1, 1);

    line.send("CLOSE\n");
    bool closed = false;
    uint32_t start = platform_tick_ms();
    std::vector<unsigned char> got = line.read_bytes(1, 10000, &closed);
    EXPECT_TRUE(closed) << "the read reports the far side's end";
    EXPECT_TRUE(got.empty());
    EXPECT_LT(platform_tick_ms() - start, 5000u);
    unsigned char byte = 'x';
    EXPECT_EQ(serial_write(line.fd, &byte, 1, 1000), -1) << "a write to nobody fails";
}

TEST(Win32Serial, APortThatIsNotThereIsMissing)
{
    // Past the prefix's own ports (scripts/wine-prefix) and the machine's, which Wine
    // numbers after them.
    char path[64];
    serial_default_path(200, path, sizeof path);
    SerialOpenResult r = serial_open(path);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.failure, SerialOpenFailure::missing) << "error " << r.error_code;

    // COM4 of the prefix points at a link no test makes: Wine opens it, but it is no port.
    serial_default_path(4, path, sizeof path);
    r = serial_open(path);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.failure, SerialOpenFailure::missing) << "nothing behind COM4, error " << r.error_code;

    // A file named as the device is there, and no serial device, as on POSIX.
    char file[MAX_PATH] = {};
    ASSERT_NE(GetTempFileNameA(".", "ksp", 0, file), 0u);
    r = serial_open(file);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.failure, SerialOpenFailure::not_device) << "error " << r.error_code;
    DeleteFileA(file);
}
