// The Zmodem engines: against scripted senders in memory (names, refusals, faults) and
// against lrzsz's sz and rz on the far side of COM1, every file compared byte for byte
// (zmodem_pty_test.cpp has lrzsz straight on a pseudo-terminal).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "far_line.h"
#include "os_support.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "platform/filesystem.h"
#include "port/port_io.h"
#include "port/port_reader.h"
#include "console/keyboard.h"
#include "base/debug_trace.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/crc.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frames.h"
#include "transfer_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Looks for needle as one unbroken run. The bytes are compared as unsigned char against plain
// char, so where char is signed a needle must stay below 0x80; the header starts and the cancel
// sequence do. An empty needle would be found in any hay.
bool contains(const Bytes &hay, const std::string &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The hex header a receiver sends, as the first 6 characters show it (type in hex).
std::string hex_header_start(int type)
{
    // Room for 'B', two hex digits and the closing NUL.
    char t[8];
    // The type is written in lower-case hex: ZDATA, type 10, gives "B0a", and ZFIN, type 8, gives
    // "B08".
    snprintf(t, sizeof t, "B%02x", type);
    return std::string("**\x18") + t;
}

// Ten CAN bytes, then ten backspaces. A test that looks for this wants the 20 bytes in one piece,
// so a few stray CANs in the output do not pass for a cancel.
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\x08');

// Takes the time as a plain number of seconds; on the line the same number travels as octal text
// in the file info.
void set_mtime(const std::string &path, int64_t t)
{
    platform_set_file_mtime(path.c_str(), t);
}

int64_t mtime_of(const std::string &path)
{
    return platform_file_mtime(path.c_str());
}

// A file of that size that costs no disk where the file system has holes.
bool sparse_file(const std::string &path, uintmax_t size)
{
    // resize_file works only on a file that exists, so an empty one is made first. The part added
    // by the growth reads back as zeros.
    write_file(path, "");
    std::error_code error;
    // The form with an error_code does not throw, so a file system that refuses the size shows up
    // as a false result for the caller to assert on.
    std::filesystem::resize_file(path, size, error);
    return !error;
}

// A sender that does not listen: its frames for a batch, written out in advance.
struct ScriptedSender {
    // Nonzero sends the subpackets and binary headers with CRC-32. It is copied into the link at
    // each run, so a change affects only the frames written after it.
    int crc32 = 1;
    bool eof = true;  // false: the next file's ZEOF is left out, as a sender ending early
    // The script so far, in line order: each run appends to it, and a test feeds it to the
    // receiver in one go.
    Bytes bytes;

    // start above 0: the receiver resumes there, after the ZCRC answer crc_answer.
    void file(const std::string &name, const std::string &info, const std::string &data, int64_t start = 0,
              uint32_t crc_answer = 0)
    {
        // Writes offer, data and end of file as a sender would, but without reading a reply.
        // Whatever the receiver asks for in between, the next frame is already fixed.
        run([&] {
            // The conversion flag goes in the last of the four header bytes, the place where
            // Zmodem keeps ZF0; ZCBIN asks for the data to be stored unchanged.
            unsigned char f[4] = {0, 0, 0, ZCBIN};
            zm_send_bin_header(ZFILE, f);
            // The ZFILE subpacket is the name, a NUL, the info text and another NUL. An empty info
            // still leaves both NULs, so the name is properly ended.
            std::string sub = name + std::string(1, '\0') + info + std::string(1, '\0');
            zm_send_data(reinterpret_cast<const unsigned char *>(sub.data()), static_cast<int>(sub.size()), ZCRCW);
            // A receiver that holds a partial copy asks for a CRC before it picks a position, so
            // its answer has to come between the offer and the data.
            if (start > 0)
                zm_send_bin_header_value(ZCRC, crc_answer);
            zm_send_bin_header_value(ZDATA, static_cast<uint32_t>(start));
            size_t done = 0;
            // The body runs at least once, so an empty file still gets one subpacket of length 0
            // to close its ZDATA frame.
            do {
                size_t n = std::min<size_t>(1024, data.size() - done);
                bool last = done + n == data.size();
                // Only the last subpacket ends the frame. For 3000 bytes the loop writes 1024 and
                // 1024 with ZCRCG, then 952 with ZCRCE.
                zm_send_data(reinterpret_cast<const unsigned char *>(data.data() + done), static_cast<int>(n),
                             last ? ZCRCE : ZCRCG);
                done += n;
            } while (done < data.size());
            // The ZEOF position is the full length of the file, so a resumed file counts the part
            // the receiver already had: start 3000 and 500 bytes of data give 3500.
            if (eof)
                zm_send_bin_header_value(ZEOF, static_cast<uint32_t>(start + static_cast<int64_t>(data.size())));
        });
        // Leaving out the ZEOF holds for one file only; the next call writes it again unless the
        // test clears the flag once more.
        eof = true;
    }
    // Ends the batch. The two 'O' bytes follow as raw bytes, outside any header, as a Zmodem
    // sender signs off after the ZFIN.
    void finish()
    {
        run([] {
            zm_send_hex_header_value(ZFIN, 0);
            const unsigned char oo[] = {'O', 'O'};
            zm_send_raw(oo, 2);
        });
    }
    // Lets the engine's own frame writers produce the script: the shared link is pointed at the
    // memory line, f sends, and the output is moved to the end of bytes. It works on the global
    // link and line, so it must not run while a transfer is using them.
    template <typename F> void run(F f)
    {
        memory_line.install();
        memory_line.output.clear();
        zm_link_reset(memory_line.line());
        // Set after the reset, so that f sends with this choice and not with whatever the reset
        // leaves.
        zm_link.send_crc32 = crc32;
        f();
        bytes.insert(bytes.end(), memory_line.output.begin(), memory_line.output.end());
        // Emptied so that the sender's frames are not mistaken for something the receiver sent.
        memory_line.output.clear();
    }
};

// Gives each test a fresh temporary directory with the download directory inside it. Resuming is
// on and keeping aborted files is off unless a test changes them, so a shorter local file of the
// same name leads to a ZCRC question by default.
class ZmodemEngine : public ::testing::Test {
protected:
    TempDir dir;
    std::string down;
    TransferSession session {};

    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        transfer_test_download_to(down);
        settings.zrecover = 1;
        settings.keepabort = 0;
    }

    // Runs the receiver over a complete script and returns its result. The session is closed on
    // return, but its status text and the receiver's output stay readable for the test.
    int receive_script(const ScriptedSender &s)
    {
        memory_line.install();
        memory_line.feed(s.bytes);
        // From here on the output holds only the receiver's replies, which is what the tests
        // search.
        memory_line.output.clear();
        transfer_open(&session, "test", 0, test_window());
        int ok = zmodem_receive(&session, memory_line.line());
        transfer_close(&session, ok);
        return ok;
    }

    // Counts the direct entries, directories included, without going down into them. A path that
    // does not exist throws.
    size_t files_in(const std::string &path)
    {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(path)) {
            (void)e;
            ++n;
        }
        return n;
    }
};

// Covers a forward-slash path, a drive with backslashes, a mix of both with "..", and an empty
// name, which falls back to ZMODEM.DAT. The four offers also differ in how much info follows the
// name, from three fields down to none.
TEST_F(ZmodemEngine, RemoteNamesLoseTheirDirectoryParts)
{
    ScriptedSender s;
    char info[64];
    // Length, modification time and mode; time and mode are octal in the Zmodem file info, hence
    // %llo.
    snprintf(info, sizeof info, "5 %llo 100644", 1500000000ULL);
    s.file("dir/sub/a.txt", info, "AAAAA");
    s.file("C:\\evil\\b.txt", "5 0", "BBBBB");
    s.file("..\\../c.txt", "", "CCC");
    s.file("", "1", "D");
    s.finish();
    ASSERT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/a.txt"), "AAAAA");
    EXPECT_EQ(read_file(down + "/b.txt"), "BBBBB");
    EXPECT_EQ(read_file(down + "/c.txt"), "CCC");
    EXPECT_EQ(read_file(down + "/ZMODEM.DAT"), "D");
    EXPECT_EQ(files_in(down), 4u);
    // The single entry is the download directory itself.
    EXPECT_EQ(files_in(dir.path()), 1u);  // nothing escaped the download directory
    EXPECT_EQ(mtime_of(down + "/a.txt"), 1500000000);
    // A time of 0 in the info means unknown, so it must not be stamped on the file as the year
    // 1970.
    EXPECT_NE(mtime_of(down + "/b.txt"), 0);
}

// A name without an extension gets numbered ones, .000 to .099. With DATA and those hundred taken,
// the offer has to be skipped, and a skipped file does not make the batch fail.
TEST_F(ZmodemEngine, NoFreeNameMeansCannotCreateAndSkip)
{
    settings.zrecover = 0;
    write_file(down + "/DATA", "keep");
    for (int n = 0; n < 100; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/DATA.%03d", n);
        write_file(down + name, "other");
    }
    ScriptedSender s;
    s.file("DATA", "5", "XXXXX");
    s.finish();
    ASSERT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_STREQ(session.status_text, "Transfer complete");
    EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZSKIP)));
    // No ZRPOS means the receiver did not ask for the data, although the script sends it anyway
    // and it has to be passed over.
    EXPECT_FALSE(contains(memory_line.output, hex_header_start(ZRPOS)));
    EXPECT_EQ(read_file(down + "/DATA"), "keep");
    // The original and its 100 numbered neighbours; a further file would mean that some name was
    // still tried.
    EXPECT_EQ(files_in(down), 101u);
}

// Control characters in a sender's name become '_' on disk, and the trace shows them escaped.
TEST_F(ZmodemEngine, ControlCharactersInNamesAreReplaced)
{
    // Kept outside the download directory, so it does not disturb the file count below.
    std::string trace = dir.file("trace.log");
    setenv("KESTROVA_DEBUG", trace.c_str(), 1);
    debug_trace_reset();
    ScriptedSender s;
    // ESC ] ... BEL sets a terminal's title and ESC [2J clears its screen. Each of the three
    // control bytes becomes one '_', and the printable rest of the sequences stays.
    s.file(std::string("evil\x1b]0;pwn\x07\x1b[2J.txt"), "4 0", "evil");
    // After the directory part is cut off, only DEL and 0x01 are left. Both are replaced, so the
    // name on disk is "__" and not empty.
    s.file(std::string("dir/\x7f\x01"), "2 0", "ok");
    s.finish();
    int ok = receive_script(s);
    debug_trace_reset();
    // The variable is removed before the first assertion, since a failed ASSERT leaves the test at
    // once and later tests would then go on tracing.
    unsetenv("KESTROVA_DEBUG");
    ASSERT_EQ(ok, 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/evil_]0;pwn__[2J.txt"), "evil");
    EXPECT_EQ(read_file(down + "/__"), "ok");
    EXPECT_EQ(files_in(down), 2u);
    std::string text = read_file(trace);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("evil\\x1B]0;pwn\\x07\\x1B[2J.txt"), std::string::npos) << text;
}

// A sender that goes on without answering ZCRC: the local file is left alone.
TEST_F(ZmodemEngine, SenderWithoutCrcAnswerGetsAFreeName)
{
    // Four bytes against an offer of ten: shorter than the offer, so the receiver considers
    // resuming and asks for a CRC.
    write_file(down + "/r.bin", "ORIG");
    ScriptedSender s;
    s.file("r.bin", "10 0", "0123456789");
    s.finish();
    ASSERT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/r.bin"), "ORIG");
    // For a name with an extension the free name replaces the extension's last character with a
    // digit, so r.bin becomes r.bi0.
    EXPECT_EQ(read_file(down + "/r.bi0"), "0123456789");
    EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZCRC)));
}

// A sender repeats its ZFILE when an answer got lost. The second offer must not take the file of
// the first for a stranger's and move on to dup.bi0.
TEST_F(ZmodemEngine, RepeatedOfferKeepsTheName)
{
    ScriptedSender s;
    s.run([] {
        unsigned char f[4] = {0, 0, 0, ZCBIN};
        zm_send_bin_header(ZFILE, f);
        // The literal is split because "\03" would be read as one octal escape. sizeof counts the
        // literal's own NUL too, and that is the one that ends the info.
        const char info[] = "dup.bin\0" "3";
        zm_send_data(reinterpret_cast<const unsigned char *>(info), sizeof info, ZCRCW);
    });
    s.file("dup.bin", "3", "abc");
    s.finish();
    ASSERT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/dup.bin"), "abc");
    EXPECT_EQ(files_in(down), 1u);
}

// The same full directory as in NoFreeNameMeansCannotCreateAndSkip, but the status is read before
// transfer_close. The script stops after the offer and sends no data for the skipped file.
TEST_F(ZmodemEngine, CannotCreateStatusWhenNoNameIsFree)
{
    settings.zrecover = 0;
    write_file(down + "/DATA", "keep");
    for (int n = 0; n < 100; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/DATA.%03d", n);
        write_file(down + name, "other");
    }
    ScriptedSender s;
    s.run([] {
        unsigned char f[4] = {0, 0, 0, ZCBIN};
        zm_send_bin_header(ZFILE, f);
        // Split for the same reason as the other literals of this kind: "\05" would be a single
        // character.
        const char info[] = "DATA\0" "5";
        zm_send_data(reinterpret_cast<const unsigned char *>(info), sizeof info, ZCRCW);
    });
    s.finish();
    memory_line.install();
    memory_line.feed(s.bytes);
    transfer_open(&session, "test", 0, test_window());
    EXPECT_EQ(zmodem_receive(&session, memory_line.line()), 1);
    EXPECT_STREQ(session.status_text, "Cannot create DATA");
    EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZSKIP)));
    transfer_close(&session, 1);
}

// Positions are 32 bits without a sign: up to 4 GiB - 1 is taken, anything larger is
// refused, and the refusal is what the batch ends with, after the files that came.
TEST_F(ZmodemEngine, SizesBeyondThePositionsAreRefused)
{
    for (const char *size : {"4294967296", "1099511627776"}) {
        SCOPED_TRACE(size);
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        ScriptedSender s;
        s.file("huge.bin", std::string(size) + " 0", "abc");
        s.file("ok.bin", "2", "ok");
        s.finish();
        EXPECT_EQ(receive_script(s), 0);
        EXPECT_STREQ(session.status_text, "Too large for Zmodem: huge.bin");
        EXPECT_FALSE(path_exists(down + "/huge.bin"));
        EXPECT_EQ(read_file(down + "/ok.bin"), "ok");
        EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZSKIP)));
    }
    if (disk_free(down.c_str()) < 4294967295)
        GTEST_SKIP() << "less than 4 GiB free here: the largest size would be refused for room";
    ScriptedSender s;
    s.file("edge.bin", "4294967295 0", "abc");
    s.finish();
    EXPECT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/edge.bin"), "abc") << "the largest size is taken";
}

// A partial file just below 2 GiB (sparse, so it costs no disk) resumed past it: the
// positions in the sender's ZDATA and ZEOF are above the signed 32-bit range.
TEST_F(ZmodemEngine, ResumesAcrossTwoGibibytes)
{
    std::string path = down + "/edge.bin";
    if (!sparse_file(path, 2147483600))
        GTEST_SKIP() << "this file system cannot hold a sparse 2 GiB file";
    ScriptedSender s;
    // The CRC-32 of 2,147,483,600 zero bytes, as zlib computes it.
    s.file("edge.bin", "2147483700 0", std::string(100, 'z'), 2147483600, 0xc88e87afu);
    s.finish();
    ASSERT_EQ(receive_script(s), 1) << session.status_text;
    EXPECT_EQ(file_size(path.c_str()), 2147483700);
    FileHandle f = file_open(path.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(platform_file_seek(f.get(), 2147483600));
    char tail[101] = {};
    EXPECT_EQ(fread(tail, 1, 101, f.get()), 100u);
    EXPECT_EQ(std::string(tail), std::string(100, 'z'));
    EXPECT_FALSE(path_exists(down + "/edge.bi0"));
}

// An announced size is compared with the download folder's free space before anything
// is written: a file that cannot fit is refused, one that fits still comes.
TEST_F(ZmodemEngine, NoRoomForTheAnnouncedSizeRefusesTheFile)
{
    SmallDisk disk(256 * 1024);
    if (!disk.active())
        GTEST_SKIP() << disk.reason();
    std::filesystem::create_directory(disk.path() + "/down");
    transfer_test_download_to(disk.path() + "/down");
    ScriptedSender s;
    s.file("big.bin", "1000000 0", "abc");
    s.file("small.bin", "5", "small");
    s.finish();
    EXPECT_EQ(receive_script(s), 0);
    EXPECT_STREQ(session.status_text, "Not enough space for big.bin (1000000)");
    EXPECT_FALSE(path_exists(disk.path() + "/down/big.bin"));
    EXPECT_EQ(read_file(disk.path() + "/down/small.bin"), "small");
    EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZSKIP)));
}

// A disk that fills during the file: the reason is shown, the sender is cancelled and
// everything it still sends is read and thrown away (none of it is left for the screen),
// and the partial file stays only when keepabort says so.
TEST_F(ZmodemEngine, FullDiskEndsTheTransferAsEscDoes)
{
    settings.zrecover = 0;
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        SmallDisk disk(128 * 1024);
        if (!disk.active())
            GTEST_SKIP() << disk.reason();
        transfer_test_download_to(disk.path() + "/down");
        settings.keepabort = keep;
        ScriptedSender s;
        // The size is not announced, so only the write can find the disk full.
        s.file("full.bin", "", random_bytes(400000, 1));
        s.finish();
        EXPECT_EQ(receive_script(s), 0);
        EXPECT_STREQ(session.status_text, "No space left on device");
        EXPECT_TRUE(contains(memory_line.output, kCancel));
        EXPECT_EQ(memory_line.pos, memory_line.input.size()) << "the rest of the stream was drained";
        EXPECT_EQ(path_exists(disk.path() + "/down/full.bin"), keep == 1);
    }
}

// The script has no ZFIN, and the keys are waiting before the transfer starts. The 'x' in front
// shows that another key is read and passed over without hiding the Esc behind it.
TEST_F(ZmodemEngine, EscAbortsTheReceiverWithTheCancelSequence)
{
    ScriptedSender s;
    s.file("a.bin", "10", "0123456789");
    key_queue_put('x');
    key_queue_put(Key::esc);
    EXPECT_EQ(receive_script(s), 0);
    EXPECT_EQ(session.aborted, 1);
    EXPECT_TRUE(contains(memory_line.output, kCancel));
}

// Esc while the receiver waits on a quiet line ends that wait: no time-out, no second ZRINIT.
TEST_F(ZmodemEngine, EscDuringAQuietWaitEndsItAtOnce)
{
    // The Esc comes after this many bytes have been read; 0 makes it due at once, while the empty
    // script keeps the line silent.
    memory_line.esc_at = 0;
    EXPECT_EQ(receive_script(ScriptedSender()), 0);
    EXPECT_STREQ(session.status_text, "Aborted from keyboard");
    std::string start = hex_header_start(ZRINIT);
    auto first = std::search(memory_line.output.begin(), memory_line.output.end(), start.begin(), start.end());
    ASSERT_NE(first, memory_line.output.end());
    // Searching from one byte past the first match keeps that match from being found again. A
    // second ZRINIT would mean that the wait had run to its time-out first.
    EXPECT_EQ(std::search(first + 1, memory_line.output.end(), start.begin(), start.end()), memory_line.output.end());
    EXPECT_TRUE(contains(memory_line.output, kCancel));
}

// What the host sends after the sender's "OO" belongs to the terminal: the receiver takes the
// two bytes and leaves the rest on the line (a real line, written in one piece).
TEST_F(ZmodemEngine, TextAfterTheSendersOOStaysOnTheLine)
{
    FarLine line;
    // Ties COM1 to the near end of the line, so it has to be set before port_open.
    setenv("KESTROVA_COM1", line.device().c_str(), 1);
    ASSERT_EQ(port_open(1), 1);
    ScriptedSender s;
    // Written before the thread starts, because run borrows the global link that the receiver uses
    // later. Only the ZFIN is scripted; the "OO" has to wait for the receiver's answer.
    s.run([] { zm_send_hex_header_value(ZFIN, 0); });
    const std::string after = "Transfer complete.\r\n";
    // Plays the host: sends the ZFIN, waits for the receiver's ZFIN, then puts the "OO" and the
    // text on the line in a single write, so that a receiver reading greedily would swallow the
    // text as well.
    std::thread far([&] {
        ASSERT_TRUE(line.send(std::string(s.bytes.begin(), s.bytes.end())));
        std::string seen;
        while (seen.find(hex_header_start(ZFIN)) == std::string::npos) {
            std::string more = line.receive_some(5000);
            // Five silent seconds end the thread, so that join returns even if the receiver did
            // not answer.
            if (more.empty())
                return;
            // Collected across reads, since the header may arrive in pieces.
            seen += more;
        }
        ASSERT_TRUE(line.send("OO" + after));
    });
    transfer_open(&session, "test", 0, test_window());
    int ok = zmodem_receive(&session, transfer_port_line());
    transfer_close(&session, ok);
    far.join();
    EXPECT_EQ(ok, 1) << session.status_text;
    std::string left;
    // Stops at the expected length or at the first wait of two seconds without a byte, so missing
    // text fails the comparison and does not hang the test.
    for (int c; left.size() < after.size() && (c = port_get_byte(2000)) >= 0;)
        left.push_back(static_cast<char>(c));
    EXPECT_EQ(left, after);
    port_close();
}

// Sits on both sides of the limit: 20 bad subpackets in a row are survived and the file still
// arrives, while the 21st ends the transfer and removes the file.
TEST_F(ZmodemEngine, TwentyOneBadSubpacketsInARowEndTheTransfer)
{
    for (int bad : {20, 21}) {
        transfer_test_setup();
        // The setup above puts the settings back for the second round, so the download directory
        // has to be entered again.
        copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
        settings.zrecover = 0;
        std::filesystem::remove(down + "/bad.bin");
        ScriptedSender s;
        s.run([] {
            unsigned char f[4] = {0, 0, 0, ZCBIN};
            zm_send_bin_header(ZFILE, f);
            const char info[] = "bad.bin\0" "3";
            zm_send_data(reinterpret_cast<const unsigned char *>(info), sizeof info, ZCRCW);
        });
        for (int i = 0; i < bad; ++i) {
            s.run([] {
                zm_send_bin_header_value(ZDATA, 0);
                zm_send_data(reinterpret_cast<const unsigned char *>("abc"), 3, ZCRCE);
            });
            // The CRC-32 fills at least the last four bytes, more if some are escaped, so the
            // third byte from the end belongs to it. The data itself stays intact and only the
            // check fails.
            s.bytes[s.bytes.size() - 3] ^= 0x01;  // inside the CRC
        }
        // A fresh offer and good data. After 20 errors the receiver gets this far and finishes;
        // after 21 it has already given up.
        s.file("bad.bin", "3", "abc");
        s.finish();
        memory_line.install();
        memory_line.trickle = true;  // the purge after each error must not eat the script
        memory_line.feed(s.bytes);
        transfer_open(&session, "test", 0, test_window());
        int ok = zmodem_receive(&session, memory_line.line());
        transfer_close(&session, ok);
        if (bad == 20) {
            EXPECT_EQ(ok, 1) << session.status_text;
            EXPECT_EQ(read_file(down + "/bad.bin"), "abc");
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(session.status_text, "Too many errors");
            EXPECT_FALSE(path_exists(down + "/bad.bin"));
        }
    }
}

TEST_F(ZmodemEngine, ZfinWithoutFilesIsSuccess)
{
    ScriptedSender s;
    s.finish();
    EXPECT_EQ(receive_script(s), 1);
    EXPECT_TRUE(contains(memory_line.output, hex_header_start(ZFIN)));
}

// With nothing on the line the receiver repeats its ZRINIT after each time-out. The exact count
// pins the number of tries before it cancels.
TEST_F(ZmodemEngine, SilentSenderEndsWithTooManyErrors)
{
    ScriptedSender s;
    EXPECT_EQ(receive_script(s), 0);
    EXPECT_STREQ(session.status_text, "Too many errors");
    size_t zrinits = 0;
    std::string start = hex_header_start(ZRINIT);
    // Moving one byte past each match keeps the loop from finding it again; it stops when the
    // search returns the end.
    for (auto it = memory_line.output.begin();
         (it = std::search(it, memory_line.output.end(), start.begin(), start.end())) != memory_line.output.end(); ++it)
        ++zrinits;
    EXPECT_EQ(zrinits, 13u);
    EXPECT_TRUE(contains(memory_line.output, kCancel));
}

// ---- against lrzsz ----

class ZmodemLrzsz : public ZmodemEngine {
protected:
    // The directory sz and rz run in: what sz offers is put here, and what rz receives lands here.
    std::string peer_dir;
    void SetUp() override
    {
        ZmodemEngine::SetUp();
        peer_dir = dir.file("peer");
        std::filesystem::create_directory(peer_dir);
    }
    // How many bytes the relay changed in the last transfer. The noise tests read it to be sure
    // that the noise really struck.
    long corrupted = 0;
    // Starts the lrzsz program first, then receives over COM1. The peer is waited for after the
    // session is closed and must exit with 0, so a transfer that only our side thinks complete
    // still fails the test.
    int receive_from(const std::vector<std::string> &argv, RelayNoise noise = {})
    {
        LrzszPeer peer(argv, peer_dir, noise);
        transfer_open(&session, "test", 0, test_window());
        int ok = zmodem_receive(&session, transfer_port_line());
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        corrupted = peer.corrupted();
        return ok;
    }
    int send_to(const std::vector<std::string> &argv, const std::vector<std::string> &paths, RelayNoise noise = {})
    {
        LrzszPeer peer(argv, peer_dir, noise);
        // The pointers refer to the strings in paths, which outlive the call.
        std::vector<const char *> p;
        for (const std::string &s : paths)
            p.push_back(s.c_str());
        transfer_open(&session, "test", 1, test_window());
        int ok = zmodem_send(&session, transfer_port_line(), p.data(), static_cast<int>(p.size()));
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        corrupted = peer.corrupted();
        return ok;
    }
};

// What the engine read, counted by whether the port's reader thread was set aside for it.
long read_aside = 0, read_through_reader = 0;
int watched_read(unsigned char *dest, int max)
{
    int n = port_read(dest, max);
    (reader_is_aside() ? read_aside : read_through_reader) += n > 0 ? n : 0;
    return n;
}

// For its run the engine on the port reads the device itself, the reader thread set aside,
// both ways, and gives the device back when it returns.
TEST_F(ZmodemLrzsz, TheEngineReadsTheDeviceItselfForItsRun)
{
    std::string data = random_bytes(600000, 21);
    write_file(peer_dir + "/big.bin", data);
    write_file(dir.file("up.bin"), data);
    TransferLine line = transfer_port_line();
    line.read = watched_read;
    for (bool receiving : {true, false}) {
        SCOPED_TRACE(receiving ? "receive from sz" : "send to rz");
        read_aside = read_through_reader = 0;
        std::filesystem::remove(down + "/big.bin");
        std::filesystem::remove(peer_dir + "/up.bin");
        std::string path = dir.file("up.bin");
        const char *paths[] = {path.c_str()};
        LrzszPeer peer(receiving ? std::vector<std::string>{"sz", "-q", "big.bin"} : std::vector<std::string>{"rz", "-q"},
                       peer_dir);
        transfer_open(&session, "test", receiving ? 0 : 1, test_window());
        int ok = receiving ? zmodem_receive(&session, line) : zmodem_send(&session, line, paths, 1);
        transfer_close(&session, ok);
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
        ASSERT_EQ(ok, 1) << session.status_text;
        EXPECT_TRUE(read_file(receiving ? down + "/big.bin" : peer_dir + "/up.bin") == data);
        EXPECT_GT(read_aside, 0);
        EXPECT_EQ(read_through_reader, 0);
        EXPECT_EQ(reader_is_aside(), 0) << "the reader thread was not given the device back";
    }
}

TEST_F(ZmodemLrzsz, ReceivesABatchFromSz)
{
    std::filesystem::create_directory(peer_dir + "/sub");
    // The second content holds ZDLE, XON, XOFF and the beginning of a hex header, "*", 0x18,
    // "B00": data that would break the framing if it were not escaped. The literal is split so
    // that "B00" is not taken as part of the hex escape.
    std::string a = random_bytes(300000, 2), c = "inner\r\nfile\x18\x11\x13*\x18" "B00";
    write_file(peer_dir + "/a.bin", a);
    write_file(peer_dir + "/empty", "");
    write_file(peer_dir + "/sub/inner.txt", c);
    set_mtime(peer_dir + "/a.bin", 1400000000);
    // With -f sz sends the path as given, so "sub/inner.txt" comes over the line and has to be
    // stored as inner.txt.
    ASSERT_EQ(receive_from({"sz", "-q", "-f", "a.bin", "empty", "sub/inner.txt"}), 1) << session.status_text;
    // Compared inside EXPECT_TRUE so that a failure does not print 300,000 random bytes.
    EXPECT_TRUE(read_file(down + "/a.bin") == a);
    EXPECT_TRUE(path_exists(down + "/empty"));
    EXPECT_EQ(read_file(down + "/empty"), "");
    EXPECT_EQ(read_file(down + "/inner.txt"), c);
    EXPECT_EQ(mtime_of(down + "/a.bin"), 1400000000);
}

// Turns CRC-32 off on our side and has sz escape control characters (-e). The file runs through
// the 256 byte values 40 times, 10,240 bytes, so each value is met both escaped and plain as the
// rules ask.
TEST_F(ZmodemLrzsz, ReceivesWithCrc16AndEveryControlEscaped)
{
    settings.zcrc32 = 0;
    std::string all;
    for (int r = 0; r < 40; ++r)
        for (int i = 0; i < 256; ++i)
            all += static_cast<char>(i);
    write_file(peer_dir + "/all.bin", all);
    ASSERT_EQ(receive_from({"sz", "-q", "-e", "all.bin"}), 1) << session.status_text;
    EXPECT_TRUE(read_file(down + "/all.bin") == all);
}

// The local file holds the true first 3000 bytes, so sz's CRC matches and only the remaining
// 17,000 are sent.
TEST_F(ZmodemLrzsz, ResumesAPartialFile)
{
    std::string whole = random_bytes(20000, 3);
    write_file(peer_dir + "/r.bin", whole);
    write_file(down + "/r.bin", whole.substr(0, 3000));
    ASSERT_EQ(receive_from({"sz", "-q", "r.bin"}), 1) << session.status_text;
    EXPECT_TRUE(read_file(down + "/r.bin") == whole);
    EXPECT_EQ(session.resume_offset, 3000);
    EXPECT_FALSE(path_exists(down + "/r.bi0"));
}

// sz offers files past what the positions carry (a sparse 5 GiB and 1 TiB): each is
// refused with a message that stays, the file after them still comes, the batch fails.
TEST_F(ZmodemLrzsz, SzOfFilesPastFourGibibytesIsRefused)
{
    if (!sparse_file(peer_dir + "/huge.bin", 5368709120ULL) || !sparse_file(peer_dir + "/tera.bin", 1ULL << 40))
        GTEST_SKIP() << "this file system cannot hold sparse files of 5 GiB and 1 TiB";
    write_file(peer_dir + "/after.txt", "after");
    EXPECT_EQ(receive_from({"sz", "-q", "huge.bin", "tera.bin", "after.txt"}), 0);
    EXPECT_STREQ(session.status_text, "Too large for Zmodem: tera.bin");
    EXPECT_FALSE(path_exists(down + "/huge.bin"));
    EXPECT_FALSE(path_exists(down + "/tera.bin"));
    EXPECT_EQ(read_file(down + "/after.txt"), "after");
}

// rz resumes its partial copy just below and just past 2 GiB (sparse files on both
// sides): the rest goes from there, its positions past the signed 32-bit range, and rz's
// file ends as ours does.
TEST_F(ZmodemLrzsz, RzResumesAcrossTwoGibibytes)
{
    const int64_t size = 2147483648LL + 16384;
    std::string ours = dir.file("edge.bin");
    if (!sparse_file(ours, static_cast<uintmax_t>(size)))
        GTEST_SKIP() << "this file system cannot hold sparse 2 GiB files";
    std::string tail = random_bytes(24576, 32);
    {
        FileHandle f = file_open(ours.c_str(), "r+b");
        ASSERT_TRUE(f);
        ASSERT_TRUE(platform_file_seek(f.get(), size - 24576));
        ASSERT_EQ(fwrite(tail.data(), 1, tail.size(), f.get()), tail.size());
    }
    for (int64_t partial : {size - 24576, size - 8192}) {
        SCOPED_TRACE(partial);
        ASSERT_TRUE(sparse_file(peer_dir + "/edge.bin", static_cast<uintmax_t>(size - 24576)));
        if (partial > size - 24576) {
            FileHandle f = file_open((peer_dir + "/edge.bin").c_str(), "ab");
            ASSERT_EQ(fwrite(tail.data(), 1, 16384, f.get()), 16384u);
        }
        ASSERT_EQ(send_to({"rz", "-q", "-r"}, {ours}), 1) << session.status_text;
        EXPECT_EQ(session.resume_offset, partial);
        EXPECT_EQ(file_size((peer_dir + "/edge.bin").c_str()), size);
        FileHandle f = file_open((peer_dir + "/edge.bin").c_str(), "rb");
        ASSERT_TRUE(f);
        ASSERT_TRUE(platform_file_seek(f.get(), size - 24576));
        std::string got(24576, '\0');
        EXPECT_EQ(fread(got.data(), 1, got.size(), f.get()), got.size());
        EXPECT_TRUE(got == tail);
    }
}

// Only a local file whose bytes are the offered file's first bytes is resumed (sz answers
// the receiver's ZCRC); any other shorter file of that name stays as it is.
TEST_F(ZmodemLrzsz, ResumesOnlyAMatchingPartialFile)
{
    std::string whole = "NEWFILE-0123456789abcdefghijkl";
    // The three local files are 8 bytes long, so length cannot tell them apart and only the CRC
    // decides.
    struct Case {
        const char *name;
        std::string local;
        bool resumed;
    } cases[] = {
        {"matching part", whole.substr(0, 8), true},
        {"another file", "ORIGINAL", false},
        {"same length, one byte off", "NEWFILE_", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty directory keeps one case's exists.tx0 from changing the free name
        // of the next.
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        write_file(peer_dir + "/exists.txt", whole);
        write_file(down + "/exists.txt", c.local);
        ASSERT_EQ(receive_from({"sz", "-q", "exists.txt"}), 1) << session.status_text;
        if (c.resumed) {
            EXPECT_EQ(read_file(down + "/exists.txt"), whole);
            EXPECT_EQ(session.resume_offset, 8);
            EXPECT_FALSE(path_exists(down + "/exists.tx0"));
        } else {
            EXPECT_EQ(read_file(down + "/exists.txt"), c.local);
            EXPECT_EQ(read_file(down + "/exists.tx0"), whole);
            EXPECT_EQ(session.resume_offset, 0);
        }
    }
}

// The port as a line that counts what the engine has read, and a view whose user presses
// Esc once enough has come in.
long esc_read = 0;
// The count of bytes read at which the Esc is pressed. Both counts are globals because the line's
// functions and the view's captureless lambda have no other way to share them.
long esc_after = 0;
// A negative result brought no byte and is not counted. The engine may read by single bytes or by
// blocks, so both ways are wrapped.
int counting_get_byte(int timeout_ms)
{
    int c = port_get_byte(timeout_ms);
    esc_read += c >= 0 ? 1 : 0;
    return c;
}
int counting_read(unsigned char *dest, int max)
{
    int n = port_read(dest, max);
    esc_read += n > 0 ? n : 0;
    return n;
}

// Esc while sz is still streaming: sz is stopped, and what it sent after the cancel is read
// and thrown away before the receiver returns, so nothing is left for the screen.
TEST_F(ZmodemLrzsz, EscStopsTheSenderAndDrainsTheLine)
{
    settings.zrecover = 0;
    // 40 MiB is far more than the line's buffers hold, so sz is still busy when the Esc comes
    // after 300,000 bytes.
    write_file(peer_dir + "/big.bin", random_bytes(40u << 20, 13));
    LrzszPeer peer({"sz", "-q", "big.bin"}, peer_dir);
    TransferLine line = transfer_port_line();
    line.get_byte = counting_get_byte;
    line.read = counting_read;
    esc_read = 0;
    esc_after = 300000;
    TransferView view = *test_window();
    view.abort_requested = [](void *) { return esc_read >= esc_after ? 1 : 0; };
    transfer_open(&session, "test", 0, &view);
    int ok = zmodem_receive(&session, line);
    transfer_close(&session, ok);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(session.status_text, "Aborted from keyboard");
    long at_return = esc_read;
    // Here -1 stands for a peer still running when the wait is over. Any exit code will do, since
    // a cancelled sz need not report success.
    EXPECT_NE(peer.wait(5000), -1) << "sz kept running after the cancel";
    // Leaves time for stragglers still under way; a count taken at once could miss them.
    platform_sleep_ms(300);
    EXPECT_EQ(port_rx_count(), 0) << "bytes of the sender left on the line";
    // Half of the file. The drain has to read what was in flight, so the count may exceed 300,000,
    // but it must stay well below the full 40 MiB.
    EXPECT_LT(at_return, 20L << 20) << "the sender was stopped, not received to the end";
    EXPECT_FALSE(path_exists(down + "/big.bin")) << "the partial file is removed (keepabort and zrecover off)";
}

// The rate the window would show, as its figures are computed, at each update.
double highest_rate = 0;
// Stands in for the window's update and keeps the highest rate seen. Bytes skipped by a resume are
// subtracted since they did not cross the line: 5,760 new bytes after one second count as 5,760 a
// second. The first half second is left out because a tiny divisor would blow the figure up.
void rate_probe(void *, const TransferSession *session)
{
    double seconds = (platform_tick_ms() - session->file_start) / 1000.0;
    if (seconds > 0.5) {  // as soon as the window shows a rate
        double rate = static_cast<double>(session->bytes_done - session->resume_offset) / seconds;
        highest_rate = std::max(highest_rate, rate);
    }
}

// rz that takes 5,760 bytes a second from the line: the upload's rate counts what it has
// confirmed, never what waits in the line's buffers.
TEST_F(ZmodemLrzsz, UploadRateFollowsWhatTheReceiverConfirmed)
{
    // At 5,760 bytes a second this takes a little over four seconds, long enough for many updates
    // past the first half second.
    std::string data = random_bytes(24000, 16);
    std::string path = dir.file("paced.bin");
    write_file(path, data);
    RelayNoise paced;
    paced.pace_toward_far = 5760;
    highest_rate = 0;
    TransferView view = *test_window();
    view.update = rate_probe;
    {
        LrzszPeer peer({"rz", "-q"}, peer_dir, paced);
        const char *p[] = {path.c_str()};
        transfer_open(&session, "test", 1, &view);
        int ok = zmodem_send(&session, transfer_port_line(), p, 1);
        transfer_close(&session, ok);
        EXPECT_EQ(ok, 1) << session.status_text;
        EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
    }
    EXPECT_TRUE(read_file(peer_dir + "/paced.bin") == data);
    // Without a lower bound a probe that was not called would leave the rate at 0 and pass the
    // check below.
    EXPECT_GT(highest_rate, 1000.0) << "a rate was shown while sending";
    // Ten percent of slack, up to 6,336 a second. Counting bytes as soon as they are written to
    // the line would run far beyond that at the start.
    EXPECT_LE(highest_rate, 5760.0 * 1.1);
}

// The local file is shorter than the offer, so with resuming on it would be a candidate; with it
// off, the name alone settles the matter.
TEST_F(ZmodemLrzsz, WithoutRecoveryAnExistingFileGetsANewName)
{
    settings.zrecover = 0;
    std::string whole = random_bytes(20000, 4);
    write_file(peer_dir + "/r.bin", whole);
    write_file(down + "/r.bin", "mine");
    ASSERT_EQ(receive_from({"sz", "-q", "r.bin"}), 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/r.bin"), "mine");
    EXPECT_TRUE(read_file(down + "/r.bi0") == whole);
}

TEST_F(ZmodemLrzsz, SendsABatchToRz)
{
    std::string src = dir.file("src");
    std::filesystem::create_directory(src);
    std::string a = random_bytes(250000, 5), c = "line\r\n@\r\x18\x11 end";
    write_file(src + "/a.bin", a);
    write_file(src + "/empty", "");
    write_file(src + "/c.txt", c);
    set_mtime(src + "/a.bin", 1300000000);
    // A file past what 32-bit positions can express (sparse) is refused, the batch goes on,
    // and the refusal stays as its result.
    ASSERT_TRUE(sparse_file(src + "/huge.bin", 4ULL << 30));
    EXPECT_EQ(send_to({"rz", "-q"}, {src + "/a.bin", src + "/empty", src + "/huge.bin", src + "/c.txt"}), 0);
    EXPECT_STREQ(session.status_text, "Too large for Zmodem: huge.bin");
    EXPECT_TRUE(read_file(peer_dir + "/a.bin") == a);
    EXPECT_TRUE(path_exists(peer_dir + "/empty"));
    EXPECT_EQ(read_file(peer_dir + "/c.txt"), c);
    EXPECT_FALSE(path_exists(peer_dir + "/huge.bin"));
    EXPECT_EQ(mtime_of(peer_dir + "/a.bin"), 1300000000);
}

// The -e makes rz ask the sender to escape control characters, so here our engine has to honour
// the request, with CRC-16 at the same time.
TEST_F(ZmodemLrzsz, SendsWithCrc16ToAnEscapingRz)
{
    settings.zcrc32 = 0;
    std::string all;
    for (int r = 0; r < 20; ++r)
        for (int i = 0; i < 256; ++i)
            all += static_cast<char>(255 - i);
    std::string src = dir.file("all.bin");
    write_file(src, all);
    ASSERT_EQ(send_to({"rz", "-q", "-e"}, {src}), 1) << session.status_text;
    EXPECT_TRUE(read_file(peer_dir + "/all.bin") == all);
}

}  // namespace

namespace {

TEST_F(ZmodemLrzsz, NoisyLineStillDeliversBothWays)
{
    std::string data = random_bytes(120000, 12);
    write_file(peer_dir + "/noisy.bin", data);
    // The second value picks the direction the noise goes: toward the receiver here, toward rz
    // below. 30,011 goes three times into 120,000, hence at least three changed bytes.
    ASSERT_EQ(receive_from({"sz", "-q", "noisy.bin"}, {30011, true}), 1) << session.status_text;
    EXPECT_GE(corrupted, 3);
    EXPECT_TRUE(read_file(down + "/noisy.bin") == data);
    // Removed so that the last comparison can succeed only with what rz wrote.
    std::filesystem::remove(peer_dir + "/noisy.bin");
    ASSERT_EQ(send_to({"rz", "-q"}, {down + "/noisy.bin"}, {30011, false}), 1) << session.status_text;
    EXPECT_GE(corrupted, 3);
    EXPECT_TRUE(read_file(peer_dir + "/noisy.bin") == data);
}

// sz killed partway through a file: the receiver's time-outs run out (made short here),
// it fails with "Too many errors" and keeps the partial file only for keepabort or zrecover.
TEST_F(ZmodemLrzsz, SenderDyingMidFileFailsCleanly)
{
    std::string data = random_bytes(600000, 13);
    write_file(peer_dir + "/dies.bin", data);
    struct Case {
        int keepabort, zrecover;
        bool kept;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
    for (const Case &c : cases) {
        // A file kept by one case would be resumed in the case with zrecover on, and the transfer
        // would no longer start from nothing.
        std::filesystem::remove(down + "/dies.bin");
        settings.keepabort = c.keepabort;
        settings.zrecover = c.zrecover;
        // The dead sender's ten-second time-outs pass quickly.
        TransferLine line = transfer_port_line();
        line.timeout_scale_percent = 1;
        int ok = -1;
        {
            // No noise this time; the peer is killed once 150,000 of the 600,000 bytes have gone
            // through, which leaves the receiver in the middle of the file.
            LrzszPeer peer({"sz", "-q", "dies.bin"}, peer_dir, {0, true, 150000});
            transfer_open(&session, "test", 0, test_window());
            ok = zmodem_receive(&session, line);
            transfer_close(&session, ok);
            // A killed peer has no exit code, and wait reports -1 for it.
            EXPECT_EQ(peer.wait(1000), -1);
        }
        EXPECT_EQ(ok, 0) << c.keepabort << c.zrecover;
        EXPECT_STREQ(session.status_text, "Too many errors");
        // Running out of tries is a failure of the line, not an abort by the user, and the two are
        // kept apart.
        EXPECT_EQ(session.aborted, 0);
        ASSERT_EQ(path_exists(down + "/dies.bin"), c.kept) << c.keepabort << c.zrecover;
        if (c.kept) {
            // A kept part is useful only if a later resume can trust it, so it has to be a true
            // beginning of the file, neither empty nor complete.
            std::string part = read_file(down + "/dies.bin");
            EXPECT_GT(part.size(), 0u);
            EXPECT_LT(part.size(), data.size());
            EXPECT_TRUE(part == data.substr(0, part.size()));
        }
    }
}

// 20,971,520 is above 16,777,215, so the positions near the end need their fourth byte. The
// received copy is what goes back to rz.
TEST_F(ZmodemLrzsz, TwentyMebibytesBothWays)
{
    std::string big = random_bytes(20u << 20, 9);
    write_file(peer_dir + "/big.bin", big);
    ASSERT_EQ(receive_from({"sz", "-q", "big.bin"}), 1) << session.status_text;
    EXPECT_TRUE(read_file(down + "/big.bin") == big);
    std::filesystem::remove(peer_dir + "/big.bin");
    ASSERT_EQ(send_to({"rz", "-q"}, {down + "/big.bin"}), 1) << session.status_text;
    EXPECT_TRUE(read_file(peer_dir + "/big.bin") == big);
}

}  // namespace

namespace {

// What a sender put on the line, read back as headers and subpackets.
std::vector<std::string> frames_of(Bytes line)
{
    // The line is saved whole and put back at the end, so a caller can go on looking at its
    // output. The parameter is a copy for the same reason: callers pass memory_line.output itself,
    // which the assignment below empties.
    MemoryLine saved = memory_line;
    zm_link_reset(memory_line.line());
    memory_line = MemoryLine();
    memory_line.install();
    memory_line.feed(line);
    std::vector<std::string> out;
    for (;;) {
        // A negative type comes when the bytes run out, and that ends the list.
        int type = zm_get_header(0);
        if (type < 0)
            break;
        // A header becomes "H" and its type in decimal, so ZDATA is "H10"; a subpacket becomes its
        // end character and its length, so "i1024" is 1024 bytes ended by ZCRCG.
        out.push_back(std::string("H").append(std::to_string(type)));
        if (type == ZFILE || type == ZDATA) {
            for (;;) {
                int length = 0;
                int end = zm_read_data(&length, 0);
                // After a damaged subpacket the rest of the frame cannot be followed, so the
                // search for the next header starts again.
                if (end < 0) {
                    out.push_back("bad");
                    break;
                }
                out.push_back(std::string(1, static_cast<char>(end)).append(std::to_string(length)));
                // ZCRCE and ZCRCW close the frame and a header comes next. After the other ends
                // more data follows under the same header.
                if (end == ZCRCE || end == ZCRCW)
                    break;
            }
        }
    }
    memory_line = saved;
    return out;
}

// A receiver that does not listen: its answers written out in advance.
Bytes receiver_script(const std::vector<std::pair<int, uint32_t>> &headers, const std::string &between = "")
{
    // The answers are produced by the engine's own header writer on a borrowed line. The real one
    // is put back before returning, so a script can also be built after a transfer without losing
    // its output.
    MemoryLine saved = memory_line;
    memory_line = MemoryLine();
    memory_line.install();
    for (auto &h : headers) {
        zm_send_hex_header_value(h.first, h.second);
        zm_send_raw(reinterpret_cast<const unsigned char *>(between.data()), static_cast<int>(between.size()));
    }
    Bytes out = memory_line.output;
    memory_line = saved;
    return out;
}

// The capability flags sit in the top byte of the header value. The low 16 bits give the
// receiver's buffer size, and 0 there means that it takes data without pauses.
constexpr uint32_t kCrc32Flags = static_cast<uint32_t>(CANFDX | CANOVIO | CANFC32) << 24;

// After a damaged subpacket the sender's data in flight keeps coming before its answer to
// the ZRPOS: 40 KiB of it here (more than two runs of garbage a header hunt gives up on)
// and a frame for an older position. All of that is one damaged stretch and gets no ZRPOS
// of its own.
TEST_F(ZmodemEngine, OneResendRequestForADamagedStretch)
{
    transfer_test_setup();
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
    std::string data = random_bytes(3000, 21);
    ScriptedSender s;
    s.run([&] {
        unsigned char f[4] = {0, 0, 0, ZCBIN};
        zm_send_bin_header(ZFILE, f);
        const char info[] = "stretch.bin\0" "3000";
        zm_send_data(reinterpret_cast<const unsigned char *>(info), sizeof info, ZCRCW);
        zm_send_bin_header_value(ZDATA, 0);
        zm_send_data(reinterpret_cast<const unsigned char *>(data.data()), 1024, ZCRCG);
        zm_send_data(reinterpret_cast<const unsigned char *>(data.data() + 1024), 1024, ZCRCG);
        zm_flush();
    });
    s.bytes[s.bytes.size() - 3] ^= 0x01;  // inside the second subpacket's CRC
    std::string garbage = random_bytes(40 * 1024, 22);
    for (char &c : garbage)
        if ((c & 0x7F) == '*' || c == 0x18)
            c = 'x';
    s.bytes.insert(s.bytes.end(), garbage.begin(), garbage.end());
    s.run([&] {
        zm_send_bin_header_value(ZDATA, 512);
        zm_send_data(reinterpret_cast<const unsigned char *>(data.data() + 512), 1024, ZCRCG);
        zm_send_bin_header_value(ZDATA, 1024);
        zm_send_data(reinterpret_cast<const unsigned char *>(data.data() + 1024), 1976, ZCRCE);
        zm_send_bin_header_value(ZEOF, 3000);
    });
    s.finish();
    memory_line.install();
    memory_line.trickle = true;
    memory_line.feed(s.bytes);
    transfer_open(&session, "test", 0, test_window());
    int ok = zmodem_receive(&session, memory_line.line());
    transfer_close(&session, ok);
    ASSERT_EQ(ok, 1) << session.status_text;
    EXPECT_EQ(read_file(down + "/stretch.bin"), data);
    std::vector<std::string> f = frames_of(memory_line.output);
    // The ZRPOS that starts the file, and the one for the damaged subpacket.
    EXPECT_EQ(std::count(f.begin(), f.end(), "H9"), 2) << testing::PrintToString(f);
}

// The receive buffer size in ZRINIT: on a line at modem speed the sender is asked to wait
// for a ZACK every 2 KiB; elsewhere it may stream.
TEST_F(ZmodemEngine, ZrinitAsksForABufferOnlyAtModemSpeeds)
{
    struct Case {
        long (*speed)();
        const char *zrinit;  // type, then ZP0 ZP1 in hex
    } cases[] = {{[] { return 115200L; }, "010008"}, {[] { return 2400L; }, "010008"},
                 {[] { return 460800L; }, "010000"}, {[] { return 0L; }, "010000"}, {nullptr, "010000"}};
    for (const Case &c : cases) {
        transfer_test_setup();
        copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
        ScriptedSender s;
        s.finish();
        memory_line.install();
        memory_line.feed(s.bytes);
        TransferLine line = memory_line.line();
        line.bits_per_second = c.speed;
        transfer_open(&session, "test", 0, test_window());
        EXPECT_EQ(zmodem_receive(&session, line), 1) << session.status_text;
        transfer_close(&session, 1);
        std::string sent(memory_line.output.begin(), memory_line.output.end());
        EXPECT_EQ(sent.substr(0, 10), std::string("**\x18" "B") + c.zrinit) << c.zrinit;
    }
}

// Runs the sender against prepared answers. The session stays open after send so that tests can
// read its state, and TearDown closes it; a test that sends several times closes each round
// itself.
class ZmodemSendScripted : public ZmodemEngine {
protected:
    int send(const Bytes &answers, const std::vector<std::string> &paths)
    {
        memory_line.install();
        // Hands the script out bit by bit, so a purge in the sender cannot throw away answers that
        // belong to later steps.
        memory_line.trickle = true;
        memory_line.feed(answers);
        std::vector<const char *> p;
        for (const std::string &s : paths)
            p.push_back(s.c_str());
        transfer_open(&session, "test", 1, test_window());
        int ok = zmodem_send(&session, memory_line.line(), p.data(), static_cast<int>(p.size()));
        return ok;
    }
    void TearDown() override { transfer_close(&session, 0); }
};

TEST_F(ZmodemSendScripted, StreamsSubpacketsToAStreamingReceiver)
{
    std::string a = dir.file("a.bin"), e = dir.file("empty");
    write_file(a, random_bytes(2048, 7));
    write_file(e, "");
    // In order: ready, send the first file from 0, ready again after its ZEOF, the same for the
    // second file, and the closing ZFIN.
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}, {ZRINIT, kCrc32Flags}, {ZRPOS, 0},
                                     {ZRINIT, kCrc32Flags}, {ZFIN, 0}});
    ASSERT_EQ(send(answers, {a, e}), 1) << session.status_text;
    std::vector<std::string> f = frames_of(memory_line.output);
    std::vector<std::string> zfile_a = {"H4", std::string("k").append(std::to_string(6 + 1 + std::string("2048").size()))};
    // One ZRQINIT, then offer and info (2), ZDATA with two subpackets and ZEOF (4), offer and info
    // (2), ZDATA with one empty subpacket and ZEOF (3), and the ZFIN.
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[0], "H0");
    EXPECT_EQ(f[1], "H4");
    EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.begin() + 7), (std::vector<std::string>{"H10", "i1024", "h1024", "H11"}));
    EXPECT_EQ(std::vector<std::string>(f.begin() + 9, f.end()), (std::vector<std::string>{"H10", "h0", "H11", "H8"}));
    EXPECT_EQ(memory_line.output.back(), 'O');
    EXPECT_EQ(memory_line.output.end()[-2], 'O');
    // The text that starts rz on a host waiting at a command prompt, sent ahead of the first
    // header.
    EXPECT_EQ(std::string(memory_line.output.begin(), memory_line.output.begin() + 3), "rz\r");
}

// On a line with much in flight, the late ZACKs of the streaming each bring a ZEOF again
// and so a ZRINIT: the closing exchange passes over those and still ends with "OO".
TEST_F(ZmodemSendScripted, LateAnswersBeforeTheZfinStillGetTheOO)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(2048, 8));
    std::vector<std::pair<int, uint32_t>> headers = {{ZRINIT, kCrc32Flags}, {ZRPOS, 0}};
    // One of the eight ZRINITs answers the ZEOF; the other seven are the late ones, still ahead of
    // the ZFIN on the line.
    for (int i = 0; i < 8; ++i)
        headers.push_back({ZRINIT, kCrc32Flags});
    headers.push_back({ZFIN, 0});
    ASSERT_EQ(send(receiver_script(headers), {a}), 1) << session.status_text;
    ASSERT_GE(memory_line.output.size(), 2u);
    EXPECT_EQ(memory_line.output.back(), 'O');
    EXPECT_EQ(memory_line.output.end()[-2], 'O');
}

TEST_F(ZmodemSendScripted, WaitsForAnAckAtTheReceiversBufferSize)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(6000, 8));
    // Adds a buffer size of 4096 in the low 16 bits. The sender then has to stop after that many
    // bytes until a ZACK names the position.
    uint32_t flags4096 = kCrc32Flags | 0x1000;
    Bytes answers = receiver_script({{ZRINIT, flags4096}, {ZRPOS, 0}, {ZACK, 4096}, {ZRINIT, flags4096}, {ZFIN, 0}});
    ASSERT_EQ(send(answers, {a}), 1) << session.status_text;
    std::vector<std::string> f = frames_of(memory_line.output);
    ASSERT_GE(f.size(), 12u) << testing::PrintToString(f);
    // ZCRCW ends the frame, so the data after the ZACK comes under a new ZDATA header.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.begin() + 12),
              (std::vector<std::string>{"H10", "i1024", "i1024", "i1024", "k1024", "H10", "i1024", "h880", "H11"}));
}

TEST_F(ZmodemSendScripted, ResendRequestWhileStreaming)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(3000, 9));
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}});
    Bytes resend = receiver_script({{ZRPOS, 0}});
    Bytes rest = receiver_script({{ZRINIT, kCrc32Flags}, {ZFIN, 0}});
    memory_line.install();
    memory_line.keep_on_purge = true;
    memory_line.feed(answers);
    memory_line.feed(resend);
    memory_line.feed(std::string(10, 'x'));  // read one at a time by the later looks back
    memory_line.feed(rest);
    std::string path = a;
    const char *p[] = {path.c_str()};
    transfer_open(&session, "test", 1, test_window());
    ASSERT_EQ(zmodem_send(&session, memory_line.line(), p, 1), 1) << session.status_text;
    std::vector<std::string> f = frames_of(memory_line.output);
    ASSERT_GE(f.size(), 10u);
    // The subpacket still waiting in the frame buffer when the request came never goes out:
    // the receiver would skip it.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.begin() + 10),
              (std::vector<std::string>{"H10", "h0", "H10", "i1024", "i1024", "h952", "H11"}));
}

// On a line at modem speed the sender keeps 4 KiB in flight, each KiB asking for a ZACK;
// after a resend request it goes on in short subpackets, four at most unconfirmed, and
// waits for the ZACKs (read here only when it waits: the script answers at once).
TEST_F(ZmodemSendScripted, ShortSubpacketsInAWindowAfterAResendOnASlowLine)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(8192, 23));
    std::vector<std::pair<int, uint32_t>> headers = {{ZRINIT, kCrc32Flags}, {ZRPOS, 0}, {ZRPOS, 1024}};
    for (uint32_t at = 1280; at <= 8192; at += 256)
        headers.push_back({ZACK, at});
    headers.push_back({ZRINIT, kCrc32Flags});
    headers.push_back({ZFIN, 0});
    memory_line.install();
    memory_line.trickle = true;
    memory_line.feed(receiver_script(headers));
    TransferLine line = memory_line.line();
    line.bits_per_second = [] { return 115200L; };
    std::string path = a;
    const char *p[] = {path.c_str()};
    transfer_open(&session, "test", 1, test_window());
    ASSERT_EQ(zmodem_send(&session, line, p, 1), 1) << session.status_text;
    std::vector<std::string> f = frames_of(memory_line.output);
    ASSERT_GE(f.size(), 18u) << testing::PrintToString(f);
    EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.begin() + 14),
              (std::vector<std::string>{"H10", "j1024", "j1024", "j1024", "j1024", "h0", "H10", "j256", "j256", "j256", "j256"}))
        << testing::PrintToString(f);
    // Clean subpackets lengthen it again.
    EXPECT_NE(std::find(f.begin() + 14, f.end(), "j512"), f.end()) << testing::PrintToString(f);
    EXPECT_EQ(f.back(), "H8");
}

// A receiver at the far end of a line: its answers come one after another, each out of
// sight until a pause after the one before, while what the sender writes takes time (1 ms
// a 4 KiB), so answers arrive in the middle of the streaming as well as at its ends. The
// last answer (ZRINIT, ZFIN) comes only once the sender has ended the file with ZEOF.
struct PacedReceiver {
    std::vector<Bytes> answers;
    size_t next = 0;
    size_t eof_from = 0;  // where the output is looked through for a ZEOF
    Bytes visible;
    size_t pos = 0;
    uint32_t released_at = 0;
    int pause_ms = 0;
    long written = 0;
    Bytes output;
};
PacedReceiver paced;

void paced_release()
{
    if (paced.pos < paced.visible.size() || paced.next >= paced.answers.size())
        return;
    uint32_t now = platform_tick_ms();
    if (paced.next > 0 && now - paced.released_at < static_cast<uint32_t>(paced.pause_ms))
        return;
    if (paced.next + 1 == paced.answers.size()) {
        const std::string eof32 = "*\x18" "C\x0b", eof16 = "*\x18" "A\x0b";
        auto from = paced.output.begin() + static_cast<long>(paced.eof_from);
        bool eof = std::search(from, paced.output.end(), eof32.begin(), eof32.end()) != paced.output.end() ||
                   std::search(from, paced.output.end(), eof16.begin(), eof16.end()) != paced.output.end();
        paced.eof_from = paced.output.size() > 8 ? paced.output.size() - 8 : 0;
        if (!eof)
            return;
    }
    paced.eof_from = paced.output.size();
    paced.visible = paced.answers[paced.next++];
    paced.pos = 0;
    paced.released_at = now;
}
int paced_write(const unsigned char *data, int n)
{
    paced.output.insert(paced.output.end(), data, data + n);
    long before = paced.written / 4096;
    paced.written += n;
    if (paced.written / 4096 != before)
        platform_sleep_ms(static_cast<int>(paced.written / 4096 - before));
    return n;
}
int paced_get_byte(int timeout_ms)
{
    uint32_t start = platform_tick_ms();
    for (;;) {
        paced_release();
        if (paced.pos < paced.visible.size())
            return paced.visible[paced.pos++];
        if (platform_tick_ms() - start >= static_cast<uint32_t>(timeout_ms))
            return -1;
        platform_sleep_ms(1);
    }
}
int paced_rx_count()
{
    paced_release();
    return static_cast<int>(paced.visible.size() - paced.pos);
}
int paced_read(unsigned char *dest, int max)
{
    int n = std::min(max, paced_rx_count());
    memcpy(dest, paced.visible.data() + paced.pos, static_cast<size_t>(n));
    paced.pos += static_cast<size_t>(n);
    return n;
}
void paced_purge()
{
    paced.pos = paced.visible.size();
}

// The sender's limit on resends as a table: the requests come in groups (one group per
// pause, 60 ms, longer than the sender's burst window of 30 ms at this line's scale).
// Requests for one place in a group are one burst, counted once; 21 groups for one place
// with nothing confirmed end the transfer; requests that move on, or follow a ZACK that
// moved the confirmed place on, never do
// (ResendFromZeroAtEveryEndIsBounded has the 20 that still go on).
TEST_F(ZmodemSendScripted, ResendRequestsCountOnlyWithoutProgress)
{
    struct Case {
        const char *what;
        int groups;
        int requests_per_group;
        bool moving_on;
        bool acked_first;
        int result;
    } cases[] = {
        {"a burst of 25 for one place", 1, 25, false, false, 1},
        {"21 for one place", 21, 1, false, false, 0},
        {"25 bursts that move on", 25, 3, true, false, 1},
        {"25 for the place just acknowledged", 25, 1, false, true, 1},
    };
    std::string a = dir.file("a.bin");
    std::string data = random_bytes(1024 * 1024, 14);
    write_file(a, data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transfer_test_setup();
        paced = PacedReceiver();
        paced.pause_ms = 60;
        paced.answers.push_back(receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}}));
        for (int g = 0; g < c.groups; ++g) {
            uint32_t at = c.moving_on || c.acked_first ? static_cast<uint32_t>(g + 1) * 1024 : 0;
            std::vector<std::pair<int, uint32_t>> group;
            if (c.acked_first)
                group.push_back({ZACK, at});
            for (int r = 0; r < c.requests_per_group; ++r)
                group.push_back({ZRPOS, at});
            paced.answers.push_back(receiver_script(group));
        }
        paced.answers.push_back(receiver_script({{ZRINIT, kCrc32Flags}, {ZFIN, 0}}));
        TransferLine line = {paced_write, paced_get_byte, paced_read, paced_rx_count, paced_purge, nullptr, 3, nullptr, nullptr, nullptr};
        const char *p[] = {a.c_str()};
        transfer_open(&session, "test", 1, test_window());
        EXPECT_EQ(zmodem_send(&session, line, p, 1), c.result) << session.status_text;
        if (c.result == 0) {
            EXPECT_STREQ(session.status_text, "Too many errors");
        }
        transfer_close(&session, 0);
    }
}

// A receiver that answers every end of file with "resend from 0" gains nothing from the
// resends: they count as errors, and the error limit ends the transfer.
TEST_F(ZmodemSendScripted, ResendFromZeroAtEveryEndIsBounded)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(2000, 15));
    paced = PacedReceiver();
    paced.pause_ms = 60;
    paced.answers.push_back(receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}}));
    for (int i = 0; i < 40; ++i)
        paced.answers.push_back(receiver_script({{ZRPOS, 0}}));
    paced.answers.push_back(receiver_script({{ZRINIT, kCrc32Flags}, {ZFIN, 0}}));
    TransferLine line = {paced_write, paced_get_byte, paced_read, paced_rx_count, paced_purge, nullptr, 3, nullptr, nullptr, nullptr};
    const char *p[] = {a.c_str()};
    transfer_open(&session, "test", 1, test_window());
    EXPECT_EQ(zmodem_send(&session, line, p, 1), 0);
    EXPECT_STREQ(session.status_text, "Too many errors");
    std::vector<std::string> f = frames_of(paced.output);
    EXPECT_EQ(std::count(f.begin(), f.end(), std::string("H10")), 21) << "the first send and 20 resends";
    EXPECT_TRUE(contains(paced.output, kCancel));
}

// What a sender put on the line as headers with their positions and the data of the
// subpackets after each ZDATA.
struct SentFrame {
    int type;
    uint32_t value;
    std::string data;
};
std::vector<SentFrame> sent_frames(Bytes line)
{
    MemoryLine saved = memory_line;
    memory_line = MemoryLine();
    memory_line.install();
    memory_line.feed(line);
    zm_link_reset(memory_line.line());
    std::vector<SentFrame> out;
    for (int type; (type = zm_get_header(0)) >= 0;) {
        out.push_back({type, zm_link.rx_header_value, ""});
        if (type != ZFILE && type != ZDATA)
            continue;
        for (int end = 0; end != ZCRCE && end != ZCRCW;) {
            int length = 0;
            end = zm_read_data(&length, 0);
            if (end < 0)
                break;
            out.back().data.append(reinterpret_cast<const char *>(zm_link.rx_data), static_cast<size_t>(length));
        }
    }
    memory_line = saved;
    return out;
}

// A receiver that resumes a sparse file of 2 GiB + 4 KiB just below 2 GiB, and asks again
// from just past it: every position the sender reads, seeks to and sends is above the
// signed 32-bit range.
TEST_F(ZmodemSendScripted, SendsAcrossTwoGibibytes)
{
    const int64_t size = 2147483648LL + 4096;
    std::string a = dir.file("edge.bin");
    if (!sparse_file(a, static_cast<uintmax_t>(size)))
        GTEST_SKIP() << "this file system cannot hold a sparse 2 GiB file";
    std::string tail = random_bytes(8192, 31);
    {
        FileHandle f = file_open(a.c_str(), "r+b");
        ASSERT_TRUE(f);
        ASSERT_TRUE(platform_file_seek(f.get(), size - 8192));
        ASSERT_EQ(fwrite(tail.data(), 1, tail.size(), f.get()), tail.size());
    }
    const uint32_t from = 0x7FFFF000u, again = 0x80000400u;
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, from}, {ZRPOS, again}});
    Bytes rest = receiver_script({{ZRINIT, kCrc32Flags}, {ZFIN, 0}});
    memory_line.install();
    memory_line.keep_on_purge = true;
    memory_line.feed(answers);
    memory_line.feed(std::string(16, 'x'));  // for the looks back while the rest streams
    memory_line.feed(rest);
    const char *p[] = {a.c_str()};
    transfer_open(&session, "test", 1, test_window());
    ASSERT_EQ(zmodem_send(&session, memory_line.line(), p, 1), 1) << session.status_text;
    std::vector<SentFrame> f = sent_frames(memory_line.output);
    std::vector<std::pair<int, uint32_t>> data_and_end;
    for (const SentFrame &frame : f)
        if (frame.type == ZDATA || frame.type == ZEOF)
            data_and_end.push_back({frame.type, frame.value});
    ASSERT_EQ(data_and_end, (std::vector<std::pair<int, uint32_t>>{{ZDATA, from}, {ZDATA, again}, {ZEOF, 0x80001000u}}));
    for (const SentFrame &frame : f) {
        if (frame.type != ZDATA)
            continue;
        int64_t at = static_cast<int64_t>(frame.value);
        ASSERT_LE(frame.data.size(), static_cast<size_t>(size - at));
        EXPECT_TRUE(frame.data == tail.substr(static_cast<size_t>(at - (size - 8192)), frame.data.size()))
            << "the file's bytes from " << at;
    }
    EXPECT_EQ(f.back().type, ZFIN);
}

// A file larger than the positions can carry is not offered; the batch goes on, and the
// refusal is what it ends with.
TEST_F(ZmodemSendScripted, FilesBeyondThePositionsAreRefused)
{
    std::string big = dir.file("big.bin"), small = dir.file("small.txt");
    if (!sparse_file(big, 4294967296ULL))
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    write_file(small, "small");
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}, {ZRINIT, kCrc32Flags}, {ZFIN, 0}});
    EXPECT_EQ(send(answers, {big, small}), 0);
    EXPECT_STREQ(session.status_text, "Too large for Zmodem: big.bin");
    std::vector<SentFrame> f = sent_frames(memory_line.output);
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const SentFrame &x) { return x.type == ZFILE; }), 1);
    EXPECT_EQ(f[1].data.substr(0, 10), std::string("small.txt") + '\0');
    EXPECT_EQ(f.back().type, ZFIN);
}

// A receiver asking ZCRC for its partial copy's length gets the CRC-32 of that many bytes
// (of the whole file for 0), so its resume check can match.
TEST_F(ZmodemSendScripted, ZcrcIsAnsweredForTheLengthAsked)
{
    std::string a = dir.file("a.bin");
    std::string data = random_bytes(3000, 17);
    write_file(a, data);
    for (uint32_t asked : {1000u, 0u}) {
        SCOPED_TRACE(asked);
        transfer_test_setup();
        // The position 3000 is the end of the file, as if the receiver had it whole, so no data
        // bytes are needed and the ZCRC answer is the point of interest.
        Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZCRC, asked}, {ZRPOS, 3000}, {ZRINIT, kCrc32Flags},
                                         {ZFIN, 0}});
        ASSERT_EQ(send(answers, {a}), 1) << session.status_text;
        size_t length = asked != 0 ? asked : data.size();
        // crc32_block carries the raw register on, so the starting ones and the final inversion of
        // the usual CRC-32 are applied here.
        uint32_t crc = ~crc32_block(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(data.data()), length);
        // The answer is compared as a complete hex header, its own check digits included.
        Bytes expected = receiver_script({{ZCRC, crc}});
        EXPECT_TRUE(std::search(memory_line.output.begin(), memory_line.output.end(), expected.begin(),
                                expected.end()) != memory_line.output.end());
        transfer_close(&session, 0);
    }
}

// The missing file gets no offer, so the script holds just two ZRPOS; an offer for it would put
// the later answers out of step.
TEST_F(ZmodemSendScripted, BatchInfoCountsRemainingFilesAndSkipsUnreadableOnes)
{
    std::string a = dir.file("a.txt"), c = dir.file("c.txt");
    write_file(a, "aaa");
    write_file(c, "cc");
    // An octal literal, so that the same digits show up in the info text.
    set_mtime(c, 01234567);
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}, {ZRINIT, kCrc32Flags}, {ZRPOS, 0},
                                     {ZRINIT, kCrc32Flags}, {ZFIN, 0}});
    ASSERT_EQ(send(answers, {a, dir.file("missing"), c}), 1) << session.status_text;
    std::string out(memory_line.output.begin(), memory_line.output.end());
    EXPECT_NE(out.find(std::string("a.txt\0" "3 ", 8)), std::string::npos);
    // Length, time, mode, a 0, then one file and 2 bytes still to come, this one included: the
    // unreadable file is not counted. The 29 covers the name with its NUL (6), the 22 characters
    // of info and the closing NUL.
    EXPECT_NE(out.find(std::string("c.txt\0" "2 1234567 100644 0 1 2\0", 29)), std::string::npos);
}

// With no answers at all the sender gives up on its own, and it still sends the cancel sequence in
// case something on the far side was listening.
TEST_F(ZmodemSendScripted, ReceiverThatNeverStarts)
{
    std::string a = dir.file("a.txt");
    write_file(a, "aaa");
    EXPECT_EQ(send({}, {a}), 0);
    EXPECT_STREQ(session.status_text, "Receiver did not start");
    EXPECT_TRUE(contains(memory_line.output, kCancel));
}

TEST_F(ZmodemSendScripted, EscWhileStreaming)
{
    std::string a = dir.file("a.bin");
    write_file(a, random_bytes(5000, 10));
    Bytes answers = receiver_script({{ZRINIT, kCrc32Flags}, {ZRPOS, 0}});
    memory_line.install();
    memory_line.trickle = true;
    memory_line.feed(answers);
    memory_line.esc_at = static_cast<long>(answers.size());  // once the offer was answered
    std::string path = a;
    const char *p[] = {path.c_str()};
    transfer_open(&session, "test", 1, test_window());
    EXPECT_EQ(zmodem_send(&session, memory_line.line(), p, 1), 0);
    EXPECT_EQ(session.aborted, 1);
    EXPECT_TRUE(contains(memory_line.output, kCancel));
}

// A batch that ends (ZFIN) inside a file: that file is partial, handled as after an abort,
// and the transfer fails naming it even though an earlier file completed.
TEST_F(ZmodemEngine, ZfinInsideAFileIsNotSuccess)
{
    // Only the first case has neither reason to keep a partial file; either setting alone is
    // enough.
    struct Case {
        int keepabort, zrecover;
        bool kept;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keepabort " << c.keepabort << " zrecover " << c.zrecover);
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        settings.keepabort = c.keepabort;
        settings.zrecover = c.zrecover;
        ScriptedSender s;
        s.file("whole.txt", "5 0", "whole");
        s.eof = false;
        // 3000 of the announced 8000 bytes and no ZEOF, so the ZFIN that follows finds the file
        // still open.
        s.file("cut.bin", "8000", random_bytes(3000, 12));
        s.finish();
        EXPECT_EQ(receive_script(s), 0);
        EXPECT_STREQ(session.status_text, "Incomplete: cut.bin");
        // The cut second file does not undo the first, which had its ZEOF.
        EXPECT_EQ(read_file(down + "/whole.txt"), "whole");
        EXPECT_EQ(path_exists(down + "/cut.bin"), c.kept);
    }
}

// Esc in the middle of a file: the partial file is kept only for keepabort or zrecover.
TEST_F(ZmodemEngine, AbortMidFileKeepsOrDeletes)
{
    struct Case {
        int keepabort, zrecover;
        bool kept;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}};
    for (const Case &c : cases) {
        transfer_test_setup();
        copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
        // A part kept by the previous case would make the receiver ask for a CRC or choose another
        // name, and the check at the end would look at the wrong file.
        std::filesystem::remove(down + "/part.bin");
        settings.keepabort = c.keepabort;
        settings.zrecover = c.zrecover;
        ScriptedSender s;
        s.file("part.bin", "8000", random_bytes(8000, 11));
        memory_line.install();
        memory_line.feed(s.bytes);
        // Half of the script's bytes falls inside the data, since offer and headers are only a
        // small share of it.
        memory_line.esc_at = static_cast<long>(s.bytes.size() / 2);
        transfer_open(&session, "test", 0, test_window());
        EXPECT_EQ(zmodem_receive(&session, memory_line.line()), 0);
        EXPECT_STREQ(session.status_text, "Aborted from keyboard");
        transfer_close(&session, 0);
        EXPECT_EQ(path_exists(down + "/part.bin"), c.kept) << c.keepabort << c.zrecover;
    }
}

}  // namespace
