#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/helpers.h"
#include "base/debug_trace.h"
#include "base/usage_log.h"
#include "program_test.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> split_lines(const std::string &text, const char *end)
{
    std::vector<std::string> lines;
    size_t at = 0;
    size_t len = strlen(end);
    for (size_t next; (next = text.find(end, at)) != std::string::npos; at = next + len)
        lines.push_back(text.substr(at, next - at));
    EXPECT_EQ(at, text.size()) << "text after the last line end";
    return lines;
}

class UsageLog : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        copy_bounded(settings.usefile, dir.file("KESTROVA.USE").c_str(), sizeof settings.usefile);
        settings.usageon = 1;
    }
    TempDir dir;
};

}  // namespace

TEST_F(UsageLog, LineFormat)
{
    usage_log_write(usage_file(settings), "Dialing %s (%s)", "Demo BBS", "555-1234");
    usage_log_write(usage_file(settings), "Kestrova exited");
    auto lines = split_lines(read_file(settings.usefile), "\r\n");
    ASSERT_EQ(lines.size(), 2u);
    std::regex shape(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d  Dialing Demo BBS \(555-1234\))");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
    EXPECT_EQ(lines[1].substr(21), "Kestrova exited");
    EXPECT_EQ(lines[1].find('\r'), std::string::npos);
}

TEST_F(UsageLog, LongMessagesAreCutTo255)
{
    std::string message(400, 'm');
    usage_log_write(usage_file(settings), "%s", message.c_str());
    std::string text = read_file(settings.usefile);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.size(), 21u + 255u + 2u);
}

TEST_F(UsageLog, OffMeansNoFileAndDeletedFileIsRecreated)
{
    settings.usageon = 0;
    usage_log_write(usage_file(settings), "nothing");
    EXPECT_FALSE(path_exists(settings.usefile));

    settings.usageon = 1;
    usage_log_write(usage_file(settings), "first");
    ASSERT_TRUE(path_exists(settings.usefile));
    std::remove(settings.usefile);
    usage_log_write(usage_file(settings), "second");
    auto lines = split_lines(read_file(settings.usefile), "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(21), "second");

    // A log that cannot be opened loses the line quietly.
    copy_bounded(settings.usefile, dir.file("no/such/dir/x.use").c_str(), sizeof settings.usefile);
    usage_log_write(usage_file(settings), "lost");
}

class DebugTrace : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("KESTROVA_DEBUG");
        debug_trace_reset();
    }
    TempDir dir;
};

TEST_F(DebugTrace, UnsetOrEmptyWritesNothing)
{
    unsetenv("KESTROVA_DEBUG");
    debug_trace_reset();
    debug_trace("read %lu bytes", 5ul);
    EXPECT_EQ(debug_trace_enabled(), 0);

    setenv("KESTROVA_DEBUG", "", 1);
    debug_trace_reset();
    debug_trace("read %lu bytes", 5ul);
    EXPECT_EQ(debug_trace_enabled(), 0);

    // The lookup happens once: setting the variable later changes nothing.
    setenv("KESTROVA_DEBUG", dir.file("late.log").c_str(), 1);
    debug_trace("read %lu bytes", 6ul);
    EXPECT_FALSE(path_exists(dir.file("late.log")));
}

TEST_F(DebugTrace, LinesCarryTheTickCount)
{
    std::string path = dir.file("trace.log");
    write_file(path, "earlier run\n");
    setenv("KESTROVA_DEBUG", path.c_str(), 1);
    debug_trace_reset();
    debug_trace("read %lu bytes", 4096ul);
    debug_trace("zrecv: header %d pos %ld", 3, 1024l);
    auto lines = split_lines(read_file(path), "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d+ read 4096 bytes)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d+ zrecv: header 3 pos 1024)"))) << lines[2];
}

TEST_F(DebugTrace, AnUnopenableFileDisablesTracing)
{
    setenv("KESTROVA_DEBUG", dir.file("no/such/dir/t.log").c_str(), 1);
    debug_trace_reset();
    debug_trace("read %lu bytes", 1ul);
    EXPECT_EQ(debug_trace_enabled(), 0);
}

// Both threads make their first call at once: one lookup, one file, and whole lines.
TEST_F(DebugTrace, TwoThreadsFirstCallsAndLinesNeverMix)
{
    std::string path = dir.file("threads.log");
    setenv("KESTROVA_DEBUG", path.c_str(), 1);
    constexpr int kRounds = 20;
    constexpr int kLines = 300;
    for (int round = 0; round < kRounds; ++round) {
        debug_trace_reset();
        std::remove(path.c_str());
        std::atomic<int> ready{0};
        auto writer = [&](int id) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int i = 0; i < kLines; ++i)
                debug_trace("thread %d line %d %s", id, i, "padding-padding-padding-padding-padding");
        };
        std::thread a(writer, 1);
        std::thread b(writer, 2);
        a.join();
        b.join();

        auto lines = split_lines(read_file(path), "\n");
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kLines)) << "round " << round;
        int next[3] = {0, 0, 0};
        std::regex shape(R"(\d+ thread ([12]) line (\d+) padding-padding-padding-padding-padding)");
        for (const std::string &line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
            int id = std::stoi(m[1]);
            EXPECT_EQ(std::stoi(m[2]), next[id]++);
        }
    }
}
