// The Xmodem family: blocks as tables, both engines against scripted lines, and against
// lrzsz (sx, rx, sb, rb) on the far side of COM1 (xmodem_fork_test.cpp: against itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "base/helpers.h"
#include "platform/file_times.h"
#include "port/port_io.h"
#include "port/port_reader.h"
#include "port/serial_port.h"
#include "os_support.h"
#include "temp_dir.h"
#include "transfer/crc.h"
#include "ui/transfer_commands.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem_frames.h"
#include "transfer_fixture.h"

namespace {

const std::string kCancel = std::string(8, '\x18') + std::string(8, '\x08');

std::string block(int number, const std::string &data, int size, bool crc)
{
    unsigned char out[1029];
    int n = xmodem_build_block(out, number, reinterpret_cast<const unsigned char *>(data.data()),
                               static_cast<int>(data.size()), size, crc ? 1 : 0);
    return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
}

// The blocks a sender would write for data, without listening to anyone.
std::string blocks_for(const std::string &data, int size, bool crc, int first = 1)
{
    std::string s;
    int number = first;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(size))
        s += block(number++, data.substr(at, static_cast<size_t>(size)), size, crc);
    return s;
}

std::string header(const std::string &name, const std::string &info)
{
    std::string b = name + std::string(1, '\0') + info;
    return block(0, b, 128, true);
}

// ---- blocks ----

class XmodemBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        transfer_test_setup();
        memory_line.install();
    }
    unsigned char buf[1024];
    int number = -1;
    int read(const std::string &line, bool crc)
    {
        memory_line = MemoryLine();
        memory_line.install();
        memory_line.feed(line);
        number = -1;
        return xmodem_read_block(buf, &number, crc ? 1 : 0, 100);
    }
};

TEST_F(XmodemBlocks, EncodingLayout)
{
    std::string data = "hello";
    struct Case {
        int size;
        bool crc;
        size_t length;
        char start;
    } cases[] = {{128, false, 132, 0x01}, {128, true, 133, 0x01}, {1024, false, 1028, 0x02}, {1024, true, 1029, 0x02}};
    for (const Case &c : cases) {
        std::string b = block(300, data, c.size, c.crc);
        ASSERT_EQ(b.size(), c.length);
        EXPECT_EQ(b[0], c.start);
        EXPECT_EQ(static_cast<unsigned char>(b[1]), 300 & 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(b[2]), 0xFF - (300 & 0xFF));
        EXPECT_EQ(b.substr(3, 5), data);
        EXPECT_EQ(b.substr(8, static_cast<size_t>(c.size) - 5), std::string(static_cast<size_t>(c.size) - 5, '\x1A'));
        const unsigned char *payload = reinterpret_cast<const unsigned char *>(b.data()) + 3;
        if (c.crc) {
            uint16_t crc = crc16_block(payload, static_cast<size_t>(c.size));
            EXPECT_EQ(static_cast<unsigned char>(b[3 + c.size]), crc >> 8);
            EXPECT_EQ(static_cast<unsigned char>(b[4 + c.size]), crc & 0xFF);
        } else {
            unsigned sum = 0;
            for (int i = 0; i < c.size; ++i)
                sum += payload[i];
            EXPECT_EQ(static_cast<unsigned char>(b[3 + c.size]), sum & 0xFF);
        }
    }
    // The CRC-16/XMODEM check value of "123456789" is 0x31C3.
    std::string known = block(1, "123456789", 128, true);
    std::string padded = "123456789" + std::string(119, '\x1A');
    EXPECT_EQ(crc16_block(reinterpret_cast<const unsigned char *>("123456789"), 9), 0x31C3);
    EXPECT_EQ(crc16_block(reinterpret_cast<const unsigned char *>(padded.data()), 128),
              (static_cast<unsigned char>(known[131]) << 8) | static_cast<unsigned char>(known[132]));
}

TEST_F(XmodemBlocks, ReadingTable)
{
    std::string good128 = block(7, "abc", 128, true);
    std::string good1k = block(8, random_bytes(1024, 1), 1024, true);
    std::string sum128 = block(9, "sum", 128, false);
    std::string bad_crc = good128;
    bad_crc[50] ^= 1;
    std::string bad_sum = sum128;
    bad_sum[131] ^= 1;
    std::string bad_complement = good128;
    bad_complement[2] = 0;
    struct Case {
        const char *what;
        std::string line;
        bool crc;
        int result;
        int number;
    } cases[] = {
        {"128 CRC", good128, true, 128, 7},
        {"1024 CRC", good1k, true, 1024, 8},
        {"128 checksum", sum128, false, 128, 9},
        {"wrong CRC", bad_crc, true, kXmBad, -1},
        {"wrong checksum", bad_sum, false, kXmBad, -1},
        {"number and complement differ", bad_complement, true, kXmBad, -1},
        {"checksum block read as CRC (short)", sum128, true, kXmBad, -1},
        {"time-out inside the block", good128.substr(0, 60), true, kXmBad, -1},
        {"nothing", "", true, kXmTimeout, -1},
        {"EOT", "\x04", true, kXmEot, -1},
        {"CAN CAN", "\x18\x18", true, kXmCancelled, -1},
        {"lone CAN", "\x18", true, kXmBad, -1},
        {"CAN then other", "\x18X", true, kXmBad, -1},
        {"noise", "Z" + good128, true, kXmNoise, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read(c.line, c.crc), c.result) << c.what;
        EXPECT_EQ(number, c.number) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(memcmp(buf, c.line.data() + 3, static_cast<size_t>(c.result)), 0) << c.what;
        }
    }
    // A bad block is read to its end, so the next one starts in step.
    EXPECT_EQ(read(bad_crc + good128, true), kXmBad);
    EXPECT_EQ(xmodem_read_block(buf, &number, 1, 100), 128);
    EXPECT_EQ(number, 7);
}

TEST_F(XmodemBlocks, YmodemHeaders)
{
    unsigned char h[128];
    ymodem_build_header(h, "README.TXT", 1234, 0755);
    std::string expect = std::string("readme.txt") + '\0' + "1234 755 100644";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h), expect.size()), expect);
    EXPECT_EQ(std::count(h + expect.size(), h + 128, 0), static_cast<long>(128 - expect.size()));
    EXPECT_EQ(ymodem_header_size(h, 128), 1234);

    std::string long_name(127, 'a');
    ymodem_build_header(h, long_name.c_str(), 5, 0);
    EXPECT_EQ(h[127], 0);
    EXPECT_EQ(ymodem_header_size(h, 128), -1);
    std::string near(120, 'b');
    ymodem_build_header(h, near.c_str(), 123456789, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h) + 121, 7), "1234567");  // cut to fit

    struct Case {
        std::string block;
        int64_t size;
    } cases[] = {{std::string("f") + '\0' + "1000 1234 100644", 1000},
                 {std::string("f") + '\0' + "77", 77},
                 {std::string("f") + '\0', -1},
                 {std::string("f") + '\0' + " 5", -1},
                 {std::string("f") + '\0' + "99999999999999999999", INT64_MAX}};
    for (const Case &c : cases) {
        std::string b = c.block + std::string(128 - c.block.size(), '\0');
        EXPECT_EQ(ymodem_header_size(reinterpret_cast<const unsigned char *>(b.data()), 128), c.size) << c.block;
    }
}

// ---- both engines against a scripted peer ----

// The peer answers every write of the engine with its next reply (replies run out: silence),
// so a drain after a bad block finds the line quiet as a real sender would leave it.
struct Conversation {
    std::string line;  // released and not yet read
    std::vector<std::string> replies;
    size_t next = 0;
    std::string written;
};
Conversation talk;

int talk_write(const unsigned char *d, int n)
{
    talk.written.append(reinterpret_cast<const char *>(d), static_cast<size_t>(n));
    if (talk.next < talk.replies.size())
        talk.line += talk.replies[talk.next++];
    return n;
}
int talk_get_byte(int)
{
    if (talk.line.empty())
        return -1;
    int c = static_cast<unsigned char>(talk.line[0]);
    talk.line.erase(0, 1);
    return c;
}
int talk_rx_count()
{
    return static_cast<int>(talk.line.size());
}
int talk_read(unsigned char *dest, int max)
{
    int n = std::min(max, static_cast<int>(talk.line.size()));
    memcpy(dest, talk.line.data(), static_cast<size_t>(n));
    talk.line.erase(0, static_cast<size_t>(n));
    return n;
}
void talk_purge() {}
void talk_purge_for_real()
{
    talk.line.clear();
}

// The replies of a sender that gets every block through: one block per answer, then EOT.
std::vector<std::string> in_order(const std::string &data, int size, bool crc)
{
    std::vector<std::string> r;
    int number = 1;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(size))
        r.push_back(block(number++, data.substr(at, static_cast<size_t>(size)), size, crc));
    r.push_back("\x04");
    return r;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class XmodemEngine : public ::testing::Test {
protected:
    TempDir dir;
    std::string down;
    TransferSession session {};
    // The scripted conversation after start(), else the port.
    TransferLine line = transfer_port_line();

    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        transfer_test_download_to(down);
        settings.keepabort = 0;
    }
    void start(const std::vector<std::string> &replies, const std::string &initial = "")
    {
        talk = Conversation();
        talk.replies = replies;
        talk.line = initial;
        line = {talk_write, talk_get_byte, talk_read, talk_rx_count, talk_purge, nullptr, 100, nullptr, nullptr, nullptr};
    }
    int receive(int protocol, const std::vector<std::string> &replies, const char *name = "x.bin")
    {
        start(replies);
        transfer_open(&session, "test", 0, test_window());
        int ok = xmodem_receive(&session, line, protocol, name);
        transfer_close(&session, ok);
        return ok;
    }
    int send(int protocol, const std::string &initial, const std::vector<std::string> &replies,
             const std::vector<std::string> &paths)
    {
        start(replies, initial);
        std::vector<const char *> p;
        for (const std::string &s : paths)
            p.push_back(s.c_str());
        transfer_open(&session, "test", 1, test_window());
        int ok = xmodem_send(&session, line, protocol, p.data(), static_cast<int>(p.size()));
        transfer_close(&session, ok);
        return ok;
    }
    bool cancelled() const { return talk.written.find(kCancel) != std::string::npos; }
};

TEST_F(XmodemEngine, TrailingSubRule)
{
    std::string text(200, 't');
    ASSERT_EQ(receive(1, in_order(text, 128, true)), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/x.bin"), text);
    EXPECT_EQ(talk.written, "C\x06\x06\x06");
    EXPECT_EQ(session.bytes_done, 200);

    // A file ending in SUB loses them too, but no more than its last 1024 bytes are looked at.
    std::string subs = "data" + std::string(1100, '\x1A');
    ASSERT_EQ(receive(2, in_order(subs, 1024, true), "s.bin"), 1);
    EXPECT_EQ(read_file(down + "/s.bin"), "data" + std::string(2048 - 4 - 1024, '\x1A'));
}

TEST_F(XmodemEngine, YmodemHeaderSizeIsExactAndNamesLoseDirectories)
{
    std::string data = random_bytes(1000, 2);
    data[999] = '\x1A';
    write_file(down + "/file.txt", "mine");
    std::vector<std::string> replies = std::vector<std::string>{header("dir/sub/file.txt", "1000 0 100644"), ""} +
                                       in_order(data, 128, true) + std::vector<std::string>{header("", "")};
    ASSERT_EQ(receive(4, replies), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/file.txt"), "mine");
    EXPECT_EQ(read_file(down + "/file.tx0"), data);
    EXPECT_EQ(talk.written, "C\x06" "C" + std::string(8, '\x06') + "\x06" "C\x06");
}

TEST_F(XmodemEngine, YmodemNamesLoseTheirControlCharacters)
{
    std::vector<std::string> replies = std::vector<std::string>{header("a\x1b[2J\x7f", "3"), ""} +
                                       in_order("abc", 128, true) + std::vector<std::string>{header("", "")};
    ASSERT_EQ(receive(4, replies), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/a_[2J_"), "abc");
}

TEST_F(XmodemEngine, BatchEndings)
{
    // A sender that goes quiet after a whole file (its closing header lost): the files
    // received are the batch, for both protocols; with nothing received it is a failure.
    for (int protocol : {4, 5}) {
        std::vector<std::string> replies = std::vector<std::string>{header("q", "3"), ""} + in_order("abc", 128, true);
        if (protocol == 5)  // streamed: the blocks and EOT come together after the G
            replies = {replies[0], "", replies[2] + replies[3]};
        EXPECT_EQ(receive(protocol, replies), 1) << protocol << ": " << session.status_text;
        EXPECT_STREQ(session.status_text, "Transfer complete");
        EXPECT_EQ(read_file(down + "/q"), "abc");
        std::filesystem::remove(down + "/q");
    }

    std::vector<std::string> replies = std::vector<std::string>{header("a", "3"), ""} + in_order("abc", 128, true) +
                                       std::vector<std::string>{header("b", ""), ""} + in_order("b\x1A", 128, true) +
                                       std::vector<std::string>{header("", "")};
    start(replies);
    transfer_open(&session, "test", 0, test_window());
    ASSERT_EQ(xmodem_receive(&session, line, 4, nullptr), 1);
    EXPECT_STREQ(session.status_text, "2 file(s) received");
    transfer_close(&session, 1);
    EXPECT_EQ(read_file(down + "/a"), "abc");
    EXPECT_EQ(read_file(down + "/b"), "b");  // no size: padding removed as for Xmodem

    start({header("", "")});
    transfer_open(&session, "test", 0, test_window());
    EXPECT_EQ(xmodem_receive(&session, line, 5, nullptr), 0);
    EXPECT_STREQ(session.status_text, "0 file(s) received");
    transfer_close(&session, 0);
}

// A Ymodem sender that ends a file before its announced size: the file is partial (kept
// only with keepabort), the batch goes on, and the transfer fails naming the file.
TEST_F(XmodemEngine, YmodemFileEndedEarlyIsNotReceived)
{
    for (int keepabort : {0, 1}) {
        SCOPED_TRACE(keepabort);
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        settings.keepabort = keepabort;
        std::vector<std::string> replies = std::vector<std::string>{header("cut", "1000"), ""} +
                                           in_order(std::string(128, 'c'), 128, true) +
                                           std::vector<std::string>{header("b", "3"), ""} + in_order("abc", 128, true) +
                                           std::vector<std::string>{header("", "")};
        EXPECT_EQ(receive(4, replies), 0);
        EXPECT_STREQ(session.status_text, "Incomplete: cut");
        EXPECT_EQ(path_exists(down + "/cut"), keepabort == 1);
        EXPECT_EQ(read_file(down + "/b"), "abc");
    }
}

TEST_F(XmodemEngine, RepeatsNoiseAndBadBlocks)
{
    std::string a = random_bytes(128, 3), b = random_bytes(1024, 4);
    std::string bad = block(2, b, 1024, true);
    bad[500] ^= 0x40;
    // Noise before the first block, a repeat of block 1, a damaged block 2 and its good copy.
    std::vector<std::string> replies = {std::string(300, 'z') + block(1, a, 128, true), block(1, a, 128, true), bad,
                                        block(2, b, 1024, true), "\x04"};
    ASSERT_EQ(receive(2, replies), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/x.bin"), a + b);
    EXPECT_EQ(talk.written, "C\x06\x06\x15\x06\x06");
}

TEST_F(XmodemEngine, ReceiveFailuresTable)
{
    std::string a = random_bytes(128, 5);
    std::string b1 = block(1, a, 128, true);
    std::string bad2 = block(2, a, 128, true);
    bad2[9] ^= 1;
    struct Case {
        const char *what;
        int protocol;
        std::vector<std::string> replies;
        const char *status;
        bool cancel;
    } cases[] = {
        {"cancelled", 2, {b1, "\x18\x18"}, "Cancelled by remote", false},
        {"out of sequence", 2, {b1, block(3, a, 128, true)}, "Block sequence error", true},
        {"streaming bad block", 3, {b1 + bad2}, "128: Bad block, transfer cancelled", true},
        {"streaming time-out", 3, {b1}, "Timeout", true},
        {"eleven bad copies of one block", 1, {b1, bad2, bad2, bad2, bad2, bad2, bad2, bad2, bad2, bad2, bad2, bad2},
         "Too many errors", true},
        {"eleven time-outs", 1, {b1}, "Too many errors", true},
        {"silent sender", 2, {}, "No response from sender", true},
        {"header lost in Ymodem-g", 5, {b1}, "File header was lost", true},
        {"header cancelled", 4, {"\x18\x18"}, "Cancelled by remote", false},
        {"silent batch sender", 4, {}, "No response from sender", true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(receive(c.protocol, c.replies, "f.bin"), 0) << c.what;
        EXPECT_STREQ(session.status_text, c.status) << c.what;
        EXPECT_EQ(cancelled(), c.cancel) << c.what;
        EXPECT_FALSE(path_exists(down + "/f.bin")) << c.what;  // keepabort is off
    }
    // 13 unanswered starts before "No response from sender"; 21 for a Ymodem header.
    receive(2, {}, "f.bin");
    EXPECT_EQ(std::count(talk.written.begin(), talk.written.end(), 'C'), 13);
    receive(4, {}, "f.bin");
    EXPECT_EQ(std::count(talk.written.begin(), talk.written.end(), 'C'), 21);

    settings.keepabort = 1;
    ASSERT_EQ(receive(3, {b1 + bad2}, "kept.bin"), 0);
    EXPECT_EQ(read_file(down + "/kept.bin"), a);
}

TEST_F(XmodemEngine, NoFreeNameAndFailedWrite)
{
    write_file(down + "/busy", "mine");
    for (int i = 0; i < 100; ++i) {
        char n[32];
        snprintf(n, sizeof n, "busy.%03d", i);
        write_file(down + "/" + n, "mine");
    }
    ASSERT_EQ(receive(1, in_order("new", 128, true), "busy"), 0);
    EXPECT_STREQ(session.status_text, "Cannot create file");
    EXPECT_EQ(read_file(down + "/busy"), "mine");
    EXPECT_TRUE(cancelled());

    int ok = 0;
    {
        FileSizeLimit full(3000);
        if (!full.active())
            GTEST_SKIP() << "no file size limit on this system";
        ok = receive(2, in_order(random_bytes(6000, 6), 1024, true), "full.bin");
    }
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(session.status_text, "File too large");
    EXPECT_TRUE(cancelled());
    EXPECT_FALSE(path_exists(down + "/full.bin"));
}

TEST_F(XmodemEngine, ChecksumFallBackAfterFourStarts)
{
    // A sender that only understands checksums ignores every 'C'.
    std::string data = random_bytes(256, 7);
    ASSERT_EQ(receive(1, std::vector<std::string>{"", "", "", ""} + in_order(data, 128, false), "sum.bin"), 1);
    EXPECT_EQ(talk.written, "CCCC\x15\x06\x06\x06");
    EXPECT_EQ(read_file(down + "/sum.bin"), data);
    // 1k-Xmodem never falls back.
    receive(2, {}, "k.bin");
    EXPECT_EQ(talk.written.find('\x15'), std::string::npos);
}

TEST_F(XmodemEngine, EscAborts)
{
    key_queue_put('x');
    key_queue_put(Key::esc);
    EXPECT_EQ(receive(4, in_order("abc", 128, true)), 0);
    EXPECT_EQ(session.aborted, 1);
    EXPECT_TRUE(cancelled());
}

TEST_F(XmodemEngine, SenderBlockSizesAndResend)
{
    std::string f1100 = random_bytes(1100, 8), f1200 = random_bytes(1200, 9);
    write_file(dir.file("a"), f1100);
    write_file(dir.file("b"), f1200);
    ASSERT_EQ(send(2, "C", {"\x06", "\x06", "\x06"}, {dir.file("a")}), 1) << session.status_text;
    EXPECT_EQ(talk.written, block(1, f1100.substr(0, 1024), 1024, true) + block(2, f1100.substr(1024), 128, true) + "\x04");
    // NAK sends the same block again; checksums because the receiver started with NAK.
    ASSERT_EQ(send(2, "\x15", {"\x06", "\x15", "\x06", "\x06"}, {dir.file("b")}), 1);
    std::string b2 = block(2, f1200.substr(1024), 1024, false);
    EXPECT_EQ(talk.written, block(1, f1200.substr(0, 1024), 1024, false) + b2 + b2 + "\x04");
    EXPECT_STREQ(session.status_text, "Transfer complete");

    // G-1k-Xmodem chosen, but the receiver asks with 'C': acknowledged.
    ASSERT_EQ(send(3, "C", {"\x06", "\x06", "\x06"}, {dir.file("a")}), 1);
    EXPECT_EQ(talk.written, block(1, f1100.substr(0, 1024), 1024, true) + block(2, f1100.substr(1024), 128, true) + "\x04");
    // Xmodem chosen, 'G' received: streaming 128-byte blocks, no ACK waited for between them.
    std::vector<std::string> quiet(9, "");
    ASSERT_EQ(send(1, "G", quiet + std::vector<std::string>{"\x06"}, {dir.file("a")}), 1);
    EXPECT_EQ(talk.written, blocks_for(f1100, 128, true) + "\x04");

    // Empty file: only EOT.
    write_file(dir.file("e"), "");
    ASSERT_EQ(send(1, "C", {"\x06"}, {dir.file("e")}), 1);
    EXPECT_EQ(talk.written, "\x04");
}

// A receiver that started before the upload did: its 'C' is already waiting on the line,
// and it starts the transfer instead of being thrown away (the next one comes seconds later).
TEST_F(XmodemEngine, SenderTakesTheStartAlreadyWaiting)
{
    std::string f = random_bytes(128, 12);
    write_file(dir.file("f"), f);
    for (const char *initial : {"C", "\x15"}) {
        start({"\x06", "\x06"}, initial);
        line.purge = talk_purge_for_real;
        std::string path = dir.file("f");
        const char *p[] = {path.c_str()};
        transfer_open(&session, "test", 1, test_window());
        int ok = xmodem_send(&session, line, 1, p, 1);
        transfer_close(&session, ok);
        EXPECT_EQ(ok, 1) << session.status_text;
        EXPECT_EQ(talk.written, block(1, f, 128, initial[0] == 'C') + "\x04");
    }
}

TEST_F(XmodemEngine, SenderYmodemBatch)
{
    write_file(dir.file("README.TXT"), "hello");
    write_file(dir.file("empty"), "");
    // header ACK + C, data ACK, EOT ACK + C; header ACK + C, EOT ACK + C, end ACK.
    ASSERT_EQ(send(4, "C", {"\x06" "C", "\x06", "\x06" "C", "\x06" "C", "\x06" "C", "\x06"},
                   {dir.file("README.TXT"), dir.file("empty")}),
              1)
        << session.status_text;
    const std::string &o = talk.written;
    unsigned char h[128];
    ymodem_build_header(h, "README.TXT", 5, platform_file_mtime(dir.file("README.TXT").c_str()));
    EXPECT_EQ(o.substr(0, 133), block(0, std::string(reinterpret_cast<char *>(h), 128), 128, true));
    EXPECT_EQ(o.substr(3, 13), std::string("readme.txt") + '\0' + "5 ");
    EXPECT_EQ(o.substr(133, 133), block(1, "hello", 128, true));
    EXPECT_EQ(o.substr(266, 1), "\x04");
    EXPECT_EQ(o.substr(267 + 3, 8), std::string("empty") + '\0' + "0 ");
    EXPECT_EQ(o.substr(267 + 133, 1), "\x04");
    EXPECT_EQ(o.substr(267 + 134), block(0, std::string(128, '\0'), 128, true));
}

TEST_F(XmodemEngine, WhatFollowsANakIsDroppedBeforeTheResend)
{
    // A second NAK right behind the first is stale: one resend, not two.
    std::string f = random_bytes(128, 11);
    write_file(dir.file("f"), f);
    ASSERT_EQ(send(1, "C", {"\x15\x15", "\x06", "\x06"}, {dir.file("f")}), 1) << session.status_text;
    std::string b = block(1, f, 128, true);
    EXPECT_EQ(talk.written, b + b + "\x04");
}

TEST_F(XmodemEngine, ClosingHeaderGoesAgainOnlyWhenAskedAgain)
{
    write_file(dir.file("hi"), "hello");
    const std::string closing = block(0, std::string(128, '\0'), 128, true);
    auto closings = [&] {
        size_t n = 0;
        for (size_t at = talk.written.find(closing); at != std::string::npos; at = talk.written.find(closing, at + 1))
            ++n;
        return n;
    };
    // header ACK + C, data ACK, EOT ACK + C; then the closing header meets silence (a
    // receiver that has gone, its answer lost): sent once, and the batch is complete.
    ASSERT_EQ(send(4, "C", {"\x06" "C", "\x06", "\x06" "C"}, {dir.file("hi")}), 1) << session.status_text;
    EXPECT_EQ(closings(), 1u);
    // A NAK asks for it again.
    ASSERT_EQ(send(4, "C", {"\x06" "C", "\x06", "\x06" "C", "\x15", "\x06"}, {dir.file("hi")}), 1);
    EXPECT_EQ(closings(), 2u);
}

TEST_F(XmodemEngine, SenderFailuresTable)
{
    write_file(dir.file("f"), random_bytes(300, 10));
    struct Case {
        const char *what;
        std::string initial;
        std::vector<std::string> replies;
        const char *status;
        bool cancel;
    } cases[] = {
        {"missing file", "C", {}, "Cannot open nothing", true},
        {"never starts", "", {}, "Receiver did not start", true},
        {"cancelled at start", "\x18\x18", {}, "Cancelled by remote", true},
        {"cancelled at a block", "C", {"\x18\x18"}, "Cancelled by remote", true},
        {"cancelled while streaming", "G", {"\x18\x18"}, "Cancelled by remote", false},
        {"eleven NAKs", "C", std::vector<std::string>(11, "\x15"), "Too many errors", true},
        {"no ACK for EOT", "C", {"\x06", "\x06", "\x06"}, "No ACK for EOT", false},
    };
    for (const Case &c : cases) {
        std::string path = std::string(c.what) == "missing file" ? dir.file("nothing") : dir.file("f");
        EXPECT_EQ(send(1, c.initial, c.replies, {path}), 0) << c.what;
        EXPECT_STREQ(session.status_text, c.status) << c.what;
        EXPECT_EQ(cancelled(), c.cancel) << c.what;
    }
}

// ---- against lrzsz ----

class XmodemLrzsz : public XmodemEngine {
protected:
    std::string peer_dir;
    void SetUp() override
    {
        XmodemEngine::SetUp();
        peer_dir = dir.file("peer");
        std::filesystem::create_directory(peer_dir);
    }
    int receive_from(const std::vector<std::string> &argv, int protocol, const char *name = nullptr)
    {
        LrzszPeer peer(argv, peer_dir);
        transfer_open(&session, "test", 0, test_window());
        int ok = xmodem_receive(&session, line, protocol, name);
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        return ok;
    }
    int send_to(const std::vector<std::string> &argv, int protocol, const std::vector<std::string> &paths)
    {
        LrzszPeer peer(argv, peer_dir);
        std::vector<const char *> p;
        for (const std::string &s : paths)
            p.push_back(s.c_str());
        transfer_open(&session, "test", 1, test_window());
        int ok = xmodem_send(&session, line, protocol, p.data(), static_cast<int>(p.size()));
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        return ok;
    }
};

TEST_F(XmodemLrzsz, ReceivesFromSx)
{
    struct Case {
        std::vector<std::string> argv;
        int protocol;
        size_t size;
    } cases[] = {{{"sx", "-q", "f.bin"}, 1, 5000}, {{"sx", "-q", "-k", "f.bin"}, 2, 7000}};
    // (sx does not stream when asked with 'G'; the streaming variants meet sb and ourselves.)
    for (const Case &c : cases) {
        std::string data = xmodem_payload(c.size, static_cast<unsigned>(c.protocol));
        write_file(peer_dir + "/f.bin", data);
        std::string name = "from-sx-" + std::to_string(c.protocol);
        ASSERT_EQ(receive_from(c.argv, c.protocol, name.c_str()), 1) << c.protocol << ": " << session.status_text;
        EXPECT_TRUE(read_file(down + "/" + name) == data) << c.protocol;
    }
}

TEST_F(XmodemLrzsz, SendsToRxWithAndWithoutCrc)
{
    struct Case {
        std::vector<std::string> argv;
        int protocol;
        size_t size;
    } cases[] = {{{"rx", "-q", "got"}, 1, 3000}, {{"rx", "-q", "-c", "got"}, 1, 2000}, {{"rx", "-q", "-c", "got"}, 2, 5000}};
    for (const Case &c : cases) {
        std::string data = xmodem_payload(c.size, static_cast<unsigned>(c.size));
        write_file(dir.file("up.bin"), data);
        std::filesystem::remove(peer_dir + "/got");
        ASSERT_EQ(send_to(c.argv, c.protocol, {dir.file("up.bin")}), 1) << c.argv.size() << ": " << session.status_text;
        // rx keeps the padding of the last block, as a receiver without a size must.
        std::string got = read_file(peer_dir + "/got");
        EXPECT_TRUE(got.substr(0, data.size()) == data) << c.size;
        EXPECT_EQ(got.find_first_not_of('\x1A', data.size()), std::string::npos) << c.size;
        EXPECT_LT(got.size() - data.size(), c.protocol == 1 ? 128u : 1024u);
    }
}

// Each wait for the far side's answer, counted by whether the port's reader thread was set
// aside for it (the engine reading the device itself) or not.
int waits_aside = 0, waits_through_reader = 0;
int watched_get_byte(int timeout_ms)
{
    ++(reader_is_aside() ? waits_aside : waits_through_reader);
    return port_get_byte(timeout_ms);
}

// For its run an engine on the port reads the device itself, the reader thread set aside
// (one thread woken per answer, not two), and gives the device back when it returns.
TEST_F(XmodemLrzsz, TheEngineReadsTheDeviceItselfForItsRun)
{
    std::string data = xmodem_payload(40000, 7);
    write_file(peer_dir + "/f.bin", data);
    write_file(dir.file("up.bin"), data);
    line.get_byte = watched_get_byte;
    for (bool receiving : {true, false}) {
        SCOPED_TRACE(receiving ? "receive from sx -k" : "send to rx -c");
        waits_aside = waits_through_reader = 0;
        std::filesystem::remove(peer_dir + "/got");
        int ok = receiving ? receive_from({"sx", "-q", "-k", "f.bin"}, kProtocolXmodem1k, "direct.bin")
                           : send_to({"rx", "-q", "-c", "got"}, kProtocolXmodem1k, {dir.file("up.bin")});
        ASSERT_EQ(ok, 1) << session.status_text;
        std::string got = read_file(receiving ? down + "/direct.bin" : peer_dir + "/got");
        EXPECT_TRUE(got.substr(0, data.size()) == data);
        EXPECT_GT(waits_aside, 30);
        EXPECT_EQ(waits_through_reader, 0);
        EXPECT_EQ(reader_is_aside(), 0) << "the reader thread was not given the device back";
    }
}

TEST_F(XmodemLrzsz, ReceivesYmodemBatchesFromSb)
{
    std::filesystem::create_directory(peer_dir + "/sub");
    std::string a = random_bytes(3000, 11), c = "inner\x1A\x1A";
    a.back() = '\x1A';
    write_file(peer_dir + "/a.bin", a);
    write_file(peer_dir + "/empty", "");
    write_file(peer_dir + "/sub/inner.txt", c);
    for (int protocol : {4, 5}) {
        std::string d = down + "/p" + std::to_string(protocol);
        std::filesystem::create_directory(d);
        copy_bounded(settings.downdir, d.c_str(), sizeof settings.downdir);
        ASSERT_EQ(receive_from({"sb", "-q", "-f", "a.bin", "empty", "sub/inner.txt"}, protocol), 1)
            << protocol << ": " << session.status_text;
        EXPECT_STREQ(session.status_text, "Transfer complete");
        EXPECT_TRUE(read_file(d + "/a.bin") == a) << protocol;
        EXPECT_TRUE(path_exists(d + "/empty"));
        EXPECT_EQ(read_file(d + "/empty"), "");
        EXPECT_EQ(read_file(d + "/inner.txt"), c);
    }
}

TEST_F(XmodemLrzsz, SendsYmodemBatchToRb)
{
    std::string src = dir.file("src");
    std::filesystem::create_directory(src);
    std::string a = random_bytes(2500, 12), c = "text\x1A";
    write_file(src + "/A.BIN", a);
    write_file(src + "/empty", "");
    write_file(src + "/c.txt", c);
    ASSERT_EQ(send_to({"rb", "-q"}, 4, {src + "/A.BIN", src + "/empty", src + "/c.txt"}), 1) << session.status_text;
    EXPECT_TRUE(read_file(peer_dir + "/a.bin") == a);
    EXPECT_TRUE(path_exists(peer_dir + "/empty"));
    EXPECT_EQ(read_file(peer_dir + "/empty"), "");
    EXPECT_EQ(read_file(peer_dir + "/c.txt"), c);
}

TEST_F(XmodemLrzsz, NoisyLineAcknowledgedStillDelivers)
{
    std::string data = random_bytes(30000, 15);
    write_file(peer_dir + "/noisy.bin", data);
    long corrupted = 0;
    {
        LrzszPeer peer({"sb", "-q", "noisy.bin"}, peer_dir, {7001, true});
        transfer_open(&session, "test", 0, test_window());
        int ok = xmodem_receive(&session, line, 4, nullptr);
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        corrupted = peer.corrupted();
        ASSERT_EQ(ok, 1) << session.status_text;
    }
    EXPECT_GE(corrupted, 3);
    EXPECT_TRUE(read_file(down + "/noisy.bin") == data);
    std::filesystem::remove(peer_dir + "/noisy.bin");
    {
        LrzszPeer peer({"rb", "-q"}, peer_dir, {7001, false});
        const char *paths[] = {nullptr};
        std::string path = down + "/noisy.bin";
        paths[0] = path.c_str();
        transfer_open(&session, "test", 1, test_window());
        int ok = xmodem_send(&session, line, 4, paths, 1);
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        corrupted = peer.corrupted();
        ASSERT_EQ(ok, 1) << session.status_text;
    }
    EXPECT_GE(corrupted, 3);
    EXPECT_TRUE(read_file(peer_dir + "/noisy.bin") == data);
}

TEST_F(XmodemLrzsz, NoisyLineStopsStreamingKeepingThePartOnlyWhenAsked)
{
    std::string data = random_bytes(30000, 16);
    write_file(peer_dir + "/s.bin", data);
    for (int keep : {0, 1}) {
        settings.keepabort = keep;
        LrzszPeer peer({"sb", "-q", "s.bin"}, peer_dir, {9001, true});
        transfer_open(&session, "test", 0, test_window());
        int ok = xmodem_receive(&session, line, 5, nullptr);
        transfer_close(&session, ok);
        peer.wait(300);  // sb takes its time over our cancel; its status does not matter
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(session.status_text, "8192: Bad block, transfer cancelled") << keep;
        if (keep) {
            EXPECT_TRUE(read_file(down + "/s.bin") == data.substr(0, 8192));
        } else {
            EXPECT_FALSE(path_exists(down + "/s.bin"));
        }
    }
}

}  // namespace
