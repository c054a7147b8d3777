// The transfer window, the free-name rule, the auto-download detector, the commands with
// scripted keys, the ASCII upload over a line of the test's own, and the upload file selector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "term/remote_charset.h"
#include "far_line.h"
#include "key_script.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "term/term_capture.h"
#include "term/term_screen.h"
#include "transfer/autodetect.h"
#include "transfer/transfer_session.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frames.h"
#include "ui/transfer_commands.h"
#include "ui/transfer_window.h"
#include "ui/upload_selector.h"
#include "platform/file_places.h"
#include "platform/system_words.h"
#include "transfer_fixture.h"

namespace {

std::string term_text()
{
    std::string s;
    for (int y = 0; y < kTermMaxRows; ++y) {
        for (int x = 0; x < kTermColumns; ++x)
            s += static_cast<char>(cp437_from_unicode(term_screen.cells[y][x].ch));
        s += '\n';
    }
    return s;
}

class Transfer : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        transfer_test_setup();
    }
    void TearDown() override
    {
        key_script_end();
        port_close();
        capture_reset();
    }
};

// ---- the window ----

TEST_F(Transfer, WindowShowsUnknownSizeAndAnEmptyBar)
{
    TransferWindow w {};
    const TransferView view = transfer_window_view(&w);
    TransferSession s;
    transfer_open(&s, "Zmodem download - press Esc to abort", 0, &view);
    EXPECT_EQ(row_text(7, 13, 11), "File name :");
    EXPECT_EQ(row_text(12, 40, 17), "Bytes received  :");
    transfer_begin_file(&s, "DATA", "/dl/", 0);
    transfer_progress(&s, 1000, 1);
    EXPECT_EQ(row_text(7, 25, 4), "DATA");
    EXPECT_EQ(row_text(11, 58, 9), "unknown  ");
    EXPECT_EQ(row_text(12, 58, 9), "1000     ");
    EXPECT_EQ(row_text(10, 30, 8), "00:00:00");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(shadow_screen.cells[14][13 + i].ch, cp437_unicode[176]);
    EXPECT_EQ(row_text(14, 53, 14), "  0 % Complete");
    transfer_close(&s, 0);
}

// A fast line moves megabytes within a second: the rate and the times come from the
// milliseconds it took.
TEST_F(Transfer, WindowFiguresOfASubSecondTransfer)
{
    TransferWindow w {};
    const TransferView view = transfer_window_view(&w);
    TransferSession s;
    constexpr int64_t kMiB = 1 << 20;
    struct Case {
        const char *name;
        int64_t expected, done;
        const char *estimate, *remaining;  // for 400 to 499 ms
    } cases[] = {
        {"all of 50 MiB", 50 * kMiB, 50 * kMiB, "00:00:00", "00:00:00"},
        {"a fifth of 100 MiB", 100 * kMiB, 20 * kMiB, "00:00:02", "00:00:01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transfer_open(&s, "Zmodem download - press Esc to abort", 0, &view);
        transfer_begin_file(&s, "BIG.BIN", "/dl/", c.expected);
        auto began = std::chrono::steady_clock::now() - std::chrono::milliseconds(400);
        s.file_start -= 400;
        transfer_progress(&s, c.done, 1);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        long rate = std::stol(row_text(10, 58, 9));
        EXPECT_LE(rate, c.done * 1000 / 400);
        EXPECT_GE(rate, c.done * 1000 / (took.count() + 1));
        if (took.count() < 500) {
            EXPECT_EQ(row_text(10, 30, 8), c.estimate);
            EXPECT_EQ(row_text(12, 30, 8), c.remaining);
        }
        transfer_close(&s, 1);
    }
}

TEST_F(Transfer, WindowPercentCapsAndPathsShorten)
{
    TransferWindow w {};
    const TransferView view = transfer_window_view(&w);
    TransferSession s;
    transfer_open(&s, "t", 1, &view);
    EXPECT_EQ(row_text(12, 40, 17), "Bytes sent      :");
    std::string p42(42, 'p'), p43 = "abc" + std::string(40, 'q');
    p42[41] = '/';
    transfer_begin_file(&s, "x", p42.c_str(), 100);
    EXPECT_EQ(row_text(8, 25, 42), p42);
    transfer_begin_file(&s, "x", p43.c_str(), 100);
    EXPECT_EQ(row_text(8, 25, 42), "abc..." + std::string(36, 'q'));
    transfer_progress(&s, 150, 1);
    EXPECT_EQ(row_text(14, 53, 14), "100 % Complete");
    EXPECT_EQ(shadow_screen.cells[14][13 + 39].ch, cp437_unicode[219]);
    transfer_progress(&s, 50, 1);
    EXPECT_EQ(row_text(14, 53, 14), " 50 % Complete");
    EXPECT_EQ(shadow_screen.cells[14][13 + 19].ch, cp437_unicode[219]);
    EXPECT_EQ(shadow_screen.cells[14][13 + 20].ch, cp437_unicode[176]);
    transfer_status(&s, "%s", "a very long status text that goes on and on beyond the field");
    EXPECT_EQ(row_text(16, 33, 34), std::string("a very long status text that goes ").substr(0, 34));
    transfer_close(&s, 1);
    EXPECT_STREQ(s.status_text, "Transfer complete");
    EXPECT_EQ(w.popup, nullptr);
}

TEST_F(Transfer, AbortKeysAndTheirOrder)
{
    TransferWindow w {};
    const TransferView view = transfer_window_view(&w);
    TransferSession s;
    transfer_open(&s, "t", 0, &view);
    key_queue_put('a');
    key_queue_put(Key::esc);
    EXPECT_EQ(transfer_poll_abort(&s), 1);
    EXPECT_EQ(key_queue_count(), 0);
    transfer_close(&s, 0);

    transfer_open(&s, "t", 0, &view);
    EXPECT_EQ(transfer_poll_abort(&s), 0);
    key_queue_put(24);
    key_queue_put('b');
    EXPECT_EQ(transfer_poll_abort(&s), 1);
    EXPECT_EQ(key_queue_take(), 'b');
    EXPECT_EQ(transfer_poll_abort(&s), 1);  // stays set
    transfer_close(&s, 0);
}

// ---- free names ----

TEST_F(Transfer, UniqueFileNames)
{
    struct Case {
        const char *name;
        std::vector<std::string> existing;
        std::string asked;
        std::string result;
        int ok;
    } cases[] = {
        {"free name kept", {}, "DATA", "DATA", 1},
        {"no extension", {"DATA"}, "DATA", "DATA.000", 1},
        {"next number", {"DATA", "DATA.000"}, "DATA", "DATA.001", 1},
        {"extension loses its end", {"FILE.ZIP"}, "FILE.ZIP", "FILE.ZI0", 1},
        {"two digits", {"FILE.ZIP", "FILE.ZI0", "FILE.ZI1", "FILE.ZI2", "FILE.ZI3", "FILE.ZI4", "FILE.ZI5", "FILE.ZI6",
                        "FILE.ZI7", "FILE.ZI8", "FILE.ZI9"},
         "FILE.ZIP", "FILE.Z10", 1},
        {"dot in the directory only", {"d.d/README"}, "d.d/README", "d.d/README.000", 1},
        {"directory of that name counts as absent", {"sub/"}, "sub", "sub", 1},
    };
    for (const Case &c : cases) {
        TempDir d;
        for (const std::string &e : c.existing) {
            std::string path = d.file(e);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (e.back() == '/')
                std::filesystem::create_directories(path);
            else
                write_file(path, "x");
        }
        std::string path = d.file(c.asked);
        EXPECT_EQ(unique_file_name(path), c.ok) << c.name;
        EXPECT_EQ(path, d.file(c.result)) << c.name;
    }
    TempDir d;
    write_file(d.file("ALL"), "x");
    for (int n = 0; n < 100; ++n) {
        char name[16];
        snprintf(name, sizeof name, "ALL.%03d", n);
        write_file(d.file(name), "x");
    }
    std::string path = d.file("ALL");
    EXPECT_EQ(unique_file_name(path), 0);
    EXPECT_EQ(path, d.file("ALL"));

    // A path longer than the old fixed buffers gets its free name whole, never a cut one.
    std::string deep = d.file(std::string(200, 'f') + "/" + std::string(150, 'g') + ".txt");
    std::filesystem::create_directories(std::filesystem::path(deep).parent_path());
    write_file(deep, "x");
    path = deep;
    EXPECT_EQ(unique_file_name(path), 1);
    EXPECT_EQ(path, deep.substr(0, deep.size() - 1) + "0");
}

// ---- auto-download ----

TEST_F(Transfer, AutodetectTable)
{
    struct Case {
        const char *name;
        std::vector<std::string> blocks;
        std::vector<int> results;
    } cases[] = {
        {"at the start", {"**\x18" "B00000000"}, {1}},
        {"after text", {"abc**\x18" "B0000"}, {4}},
        {"after six bytes", {"123456**\x18" "B00"}, {7}},
        {"split after the asterisks", {"hello**", "\x18" "B0000"}, {0, 1}},
        {"split before the last byte", {"**\x18" "B0", "0"}, {0, 1}},
        {"three asterisks", {"***\x18" "B00"}, {0}},
        {"other letter", {"**\x18" "A00"}, {0}},
        {"plain text", {"no offer here **"}, {0}},
        {"second offer after the first", {"**\x18" "B00", "xx**\x18" "B00"}, {1, 3}},
    };
    for (const Case &c : cases) {
        zmodem_autodetect_reset();
        for (size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ(zmodem_autodetect(reinterpret_cast<const unsigned char *>(c.blocks[i].data()),
                                        static_cast<int>(c.blocks[i].size())),
                      c.results[i])
                << c.name << " block " << i;
    }
}

// ---- commands ----

TEST_F(Transfer, CommandsWithoutAPort)
{
    key_script({Key::enter, Key::enter});
    download_command();
    EXPECT_TRUE(screen_seen("The comm port is not open. Use Alt-P to select a port."));
    upload_command();
    EXPECT_TRUE(screen_seen("The comm port is not open. Use Alt-P to select a port."));
}

TEST_F(Transfer, XmodemFamilyUploadOfAMissingFileFails)
{
    for (int protocol = 1; protocol <= 5; ++protocol) {
        key_script({});
        const char *paths[] = {"/nonexistent"};
        EXPECT_EQ(upload_run(protocol, paths, 1, test_run()), 0);
        EXPECT_STREQ(transfer_title, (std::string(protocol_name(protocol)) + " upload - press Esc to abort").c_str());
    }
}

// A line as COM1 for the commands; the test reads and writes its far end.
class PortLine {
public:
    PortLine()
    {
        setenv("KESTROVA_COM1", far.device().c_str(), 1);
        EXPECT_EQ(port_open(1), 1);
    }
    ~PortLine() { port_close(); }
    std::string take(int quiet_ms = 100) { return far.receive(static_cast<size_t>(-1), quiet_ms); }
    FarLine far;
};

TEST_F(Transfer, DownloadMenuPromptsAndAsciiCapture)
{
    PortLine line;
    std::string down = dir.file("dl");
    std::filesystem::create_directory(down);
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);

    // The single-file protocols ask for the name; an empty name transfers nothing.
    key_script({'x', Key::enter});
    download_command(test_run());
    EXPECT_TRUE(screen_seen("Which protocol?"));
    EXPECT_TRUE(screen_seen("Download directory:"));
    EXPECT_TRUE(screen_seen("Receive to what file name?"));
    EXPECT_FALSE(screen_seen("press Esc to abort"));
    EXPECT_EQ(line.take(), "");
    key_script({'e', Key::esc});
    upload_command(test_run());
    EXPECT_TRUE(screen_seen("Upload Files"));

    key_script({Key::esc});
    download_command(test_run());
    EXPECT_FALSE(screen_seen("Save incoming text"));

    key_script({'a', 'c', 'a', 'p', '.', 't', 'x', 't', Key::enter, Key::enter});
    download_command(test_run());
    EXPECT_TRUE(screen_seen("Save incoming text to what file?"));
    EXPECT_TRUE(screen_seen("Incoming text is now being saved."));
    EXPECT_TRUE(capture_is_open());
    EXPECT_TRUE(path_exists(down + "/cap.txt"));
}

TEST_F(Transfer, FailedDownloadsWarnOnTheTerminal)
{
    term_init();
    PortLine line;
    copy_bounded(settings.downdir, dir.file("dl").c_str(), sizeof settings.downdir);
    // A sender that gives up at once: its CAN run ends the receiver.
    std::string cans(8, '\x18');
    ASSERT_TRUE(line.far.send(cans));
    EXPECT_EQ(download_run(6, nullptr, test_run()), 0);
    EXPECT_NE(term_text().find("Kestrova \x10 Warning, download was not completed!"), std::string::npos) << term_text();
    EXPECT_TRUE(dir_exists(settings.downdir));
    EXPECT_FALSE(serial_port.xonxoff_suspended);

    key_queue_put(Key::esc);
    EXPECT_EQ(download_run(6, nullptr, test_run()), 0);
    EXPECT_NE(term_text().find("Kestrova \x10 Warning, download was aborted!"), std::string::npos);
    std::string sent = line.take();
    EXPECT_NE(sent.find(std::string(10, '\x18') + std::string(10, '\x08')), std::string::npos);
}

TEST_F(Transfer, ZmodemDownloadAndUploadThroughTheDrivers)
{
    std::string peer = dir.file("peer"), down = dir.file("dl");
    std::filesystem::create_directory(peer);
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
    write_file(peer + "/x.txt", "hello from sz");
    {
        LrzszPeer sz({"sz", "-q", "x.txt"}, peer);
        EXPECT_EQ(download_run(6, nullptr, test_run()), 1);
        EXPECT_EQ(sz.wait(5000), 0);
    }
    EXPECT_STREQ(transfer_title, "Zmodem CRC-32 download - press Esc to abort");
    EXPECT_EQ(read_file(down + "/x.txt"), "hello from sz");
    std::filesystem::remove(peer + "/x.txt");
    settings.zcrc32 = 0;
    {
        LrzszPeer rz({"rz", "-q"}, peer);
        std::string path = down + "/x.txt";
        const char *paths[] = {path.c_str()};
        EXPECT_EQ(upload_run(6, paths, 1, test_run()), 1);
        EXPECT_EQ(rz.wait(5000), 0);
    }
    EXPECT_STREQ(transfer_title, "Zmodem upload - press Esc to abort");
    EXPECT_EQ(read_file(peer + "/x.txt"), "hello from sz");
}

TEST_F(Transfer, XmodemDownloadAsksForTheNameAndYmodemRunsThroughTheDrivers)
{
    std::string peer = dir.file("peer"), down = dir.file("dl");
    std::filesystem::create_directory(peer);
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
    write_file(peer + "/x.txt", "hello from sx");
    {
        LrzszPeer sx({"sx", "-q", "x.txt"}, peer);
        key_script({'1', 'g', 'o', 't', Key::enter});
        download_command(test_run());
        key_script_end();
        EXPECT_EQ(sx.wait(5000), 0);
    }
    EXPECT_TRUE(screen_seen("Receive to what file name?"));
    EXPECT_STREQ(transfer_title, "1k-Xmodem download - press Esc to abort");
    EXPECT_EQ(read_file(down + "/got"), "hello from sx");
    {
        LrzszPeer rb({"rb", "-q"}, peer);
        std::string path = down + "/got";
        const char *paths[] = {path.c_str()};
        EXPECT_EQ(upload_run(4, paths, 1, test_run()), 1);
        EXPECT_EQ(rb.wait(10000), 0);
    }
    EXPECT_STREQ(transfer_title, "Ymodem (Batch) upload - press Esc to abort");
    EXPECT_EQ(read_file(peer + "/got"), "hello from sx");
}

// ---- ASCII upload ----

TEST_F(Transfer, AsciiUploadTranslations)
{
    struct Case {
        const char *name;
        int aexpand, aucrtrans, aulftrans;
        std::string file;
        std::string sent;
    } cases[] = {
        {"plain", 0, 0, 0, "A\r\nB", "A\r\nB"},
        {"blank lines expanded", 1, 0, 0, "A\r\n\r\nB", "A\r\n \r\nB"},
        {"LF stripped", 1, 0, 1, "A\r\n\r\nB", "A\r \rB"},
        {"CR stripped", 0, 1, 0, "A\r\nB\r\n", "A\nB\n"},
        {"CR gets LF", 0, 2, 0, "A\rB", "A\r\nB"},
        {"LF gets CR", 0, 0, 2, "A\nB", "A\n\rB"},
        {"expansion at the start of the file", 1, 0, 0, "\r\nA", " \r\nA"},
        {"an art file's SAUCE record stays behind", 0, 0, 0,
         "ART\r\n\x1a" + ("SAUCE00" + std::string(121, ' ')), "ART\r\n"},
    };
    for (const Case &c : cases) {
        PortLine line;
        settings.aexpand = c.aexpand;
        settings.aucrtrans = c.aucrtrans;
        settings.aulftrans = c.aulftrans;
        std::string path = dir.file("up.txt");
        write_file(path, c.file);
        const char *paths[] = {path.c_str()};
        EXPECT_EQ(upload_run(0, paths, 1, test_run()), 1) << c.name;
        EXPECT_EQ(line.take(), c.sent) << c.name;
    }
}

TEST_F(Transfer, AsciiUploadWaitsForThePaceCharacterAndStopsOnEsc)
{
    PortLine line;
    settings.apacechr = '>';
    std::string path = dir.file("up.txt");
    write_file(path, "one\rtwo\rthree");
    // The far side prompts a while after every line it receives; nothing of the next line
    // may come before its prompt.
    std::string seen;
    std::atomic<bool> stop{false};
    bool early = false;
    std::thread prompter([&] {
        while (!stop) {
            std::string got = line.far.receive_some(10);
            for (size_t i = 0; i < got.size(); ++i) {
                seen += got[i];
                if (got[i] != '\r')
                    continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (i + 1 < got.size())
                    early = true;
                std::string more = line.far.receive_some(0);
                if (!more.empty()) {
                    early = true;
                    got += more;
                }
                if (!line.far.send(">"))
                    return;
            }
        }
    });
    EXPECT_EQ(upload_run(0, std::vector<const char *>{path.c_str()}.data(), 1, test_run()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    prompter.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(seen, "one\rtwo\rthree");

    settings.apacechr = 0;
    key_queue_put(Key::esc);
    EXPECT_EQ(upload_run(0, std::vector<const char *>{path.c_str()}.data(), 1, test_run()), 0);
    EXPECT_EQ(line.take(), "o");  // the first status check sees the Esc

    key_script({Key::enter});
    std::string missing = dir.file("missing");
    EXPECT_EQ(upload_run(0, std::vector<const char *>{missing.c_str()}.data(), 1, test_run()), 0);
    EXPECT_TRUE(screen_seen("Unable to open the file."));
}

// ---- the upload selector ----

class Selector : public Transfer {
protected:
    std::string up;
    void SetUp() override
    {
        Transfer::SetUp();
        up = path_native(dir.file("up"));  // as a folder read from the settings is
        std::filesystem::create_directories(up + "/Beta");
        std::filesystem::create_directories(up + "/alpha");
        write_file(in_up("b.txt"), "b");
        write_file(in_up("A.TXT"), "a");
        write_file(up + "/c.bin", "c");
        write_file(up + "/.hidden", "h");
        copy_bounded(settings.updir, up.c_str(), sizeof settings.updir);
    }
    std::vector<std::string> tagged()
    {
        return upload_selector_tagged();
    }
    // A name in the folder, as the selector joins it.
    std::string in_up(const std::string &name) const { return up + kPathSeparator + name; }
};

TEST_F(Selector, ListingOrder)
{
    dir_scan((up + "/").c_str());
    std::vector<std::string> names;
    for (const DirEntry &e : dir_list)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"..", "alpha", "Beta", "A.TXT", "b.txt", "c.bin"}));
    EXPECT_TRUE(dir_list[1].is_dir);
    EXPECT_FALSE(dir_list[3].is_dir);
}

TEST_F(Selector, TaggingRespectsTheMaximum)
{
    // Tab to the list, down to the first file, tag it, then try the next one.
    key_script({Key::tab, Key::down, Key::down, Key::down, ' ', ' ', Key::esc});
    EXPECT_EQ(upload_selector(1), 0);  // left with Esc: nothing to send
    EXPECT_EQ(tagged(), (std::vector<std::string>{in_up("A.TXT")}));
    EXPECT_TRUE(screen_seen("1 file(s) tagged"));

    // Untag the first and tag the second.
    key_script({Key::tab, Key::down, Key::down, Key::down, ' ', Key::up, ' ', ' ', Key::esc});
    upload_selector(1);
    EXPECT_EQ(tagged(), (std::vector<std::string>{in_up("b.txt")}));
}

TEST_F(Selector, TagAllPatternsAndTheTaggedPane)
{
    for (int i = 0; i < 150; ++i)
        write_file(up + "/f" + std::to_string(1000 + i), "x");
    key_script({Key::fn(3), Key::esc});
    upload_selector(100);
    auto t = tagged();
    ASSERT_EQ(t.size(), 100u);
    EXPECT_EQ(t[0], in_up("A.TXT"));
    EXPECT_EQ(t[3], in_up("f1000"));

    // A pattern typed in the path pane, then removing the first tagged path.
    key_script({'*', '.', 'T', 'X', 'T', Key::enter, Key::tab, Key::tab, Key::del, Key::esc});
    upload_selector(100);
    EXPECT_EQ(tagged().size(), 1u);
}

TEST_F(Selector, DirectoriesAndParent)
{
    // Into "alpha" (second entry), then back up with "..".
    key_script({Key::tab, Key::down, Key::enter, Key::enter, Key::esc});
    upload_selector(100);
    EXPECT_TRUE(screen_seen((in_up("alpha") + kPathSeparator).c_str()));
    EXPECT_TRUE(screen_seen("Upload Files"));
    EXPECT_TRUE(screen_seen("F3  : Tag All"));
}

TEST_F(Selector, F10SendsTheTaggedFiles)
{
    PortLine line;
    key_script({Key::tab, Key::down, Key::down, Key::down, ' ', Key::f10});
    ASSERT_EQ(upload_selector(1), 1);
    EXPECT_EQ(std::string(upload_selector_paths()[0]), in_up("A.TXT"));
    key_script({Key::f10});
    EXPECT_EQ(upload_selector(1), 0);  // nothing tagged: nothing to send
    // Through the upload command: ASCII, then the selector.
    key_script({'a', Key::tab, Key::down, Key::down, Key::down, ' ', Key::f10});
    upload_command(test_run());
    EXPECT_EQ(line.take(), "a");
    key_script({'a', Key::f10});
    upload_command(test_run());  // nothing tagged: nothing sent
    EXPECT_EQ(line.take(), "");
}

// The last pane lists the system's places (the drives on Windows) by their names, and
// Enter on one makes it the current folder.
TEST_F(Selector, PlacesPaneListsTheSystemsPlacesAndChangesToThem)
{
    std::vector<FilePlace> places = platform_file_places(settings.downdir);
    ASSERT_FALSE(places.empty());
    for (size_t i = 0; i < places.size() && i < 11; ++i) {
        SCOPED_TRACE(places[i].label);
        if (!std::filesystem::is_directory(places[i].path))
            continue;  // a drive without a medium
        std::vector<KeyCode> keys = {Key::tab, Key::tab, Key::tab};
        keys.insert(keys.end(), i, Key::down);
        keys.insert(keys.end(), {Key::enter, Key::esc});
        key_script(keys);
        upload_selector(1);
        EXPECT_TRUE(screen_seen(platform_words().places));
        EXPECT_TRUE(screen_seen(places[i].label.c_str()));
        std::string current = places[i].path;
        if (!is_path_separator(current.back()))
            current += kPathSeparator;
        EXPECT_TRUE(screen_seen(current.c_str())) << current;
    }
}

}  // namespace
