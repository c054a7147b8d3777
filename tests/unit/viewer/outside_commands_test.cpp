// The shell, the editor and the command line, run on a pseudo-terminal that stands in
// for the user's: a small script records the arguments and terminal modes it got.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../console/console_fixture.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/draw.h"
#include "base/program_paths.h"
#include "app/outside_commands.h"
#include "app/run_program.h"
#include "key_script.h"
#include "program_test.h"
#include "temp_dir.h"

namespace {

// Writes the argument count, one arg= line per argument and the terminal modes to $RECORD. Only
// descriptors 0 and 2 are tested because the braces send standard output to the file; CHILD-OUTPUT
// comes after them and so reaches the terminal.
const char kRecorder[] =
    "#!/bin/sh\n"
    "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done\n"
    "  if [ -t 0 ] && [ -t 2 ]; then echo terminal; fi; stty -a; } > \"$RECORD\"\n"
    "echo CHILD-OUTPUT\n";

class Outside : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        script_path = dir.file("recorder");
        write_file(script_path, kRecorder);
        chmod(script_path.c_str(), 0755);
        record = dir.file("record.txt");
        setenv("RECORD", record.c_str(), 1);
        const char *shell = getenv("SHELL");
        // Kept apart from old_shell because an unset SHELL and an empty one both leave that string
        // empty, and TearDown must restore the right one.
        had_shell = shell != nullptr;
        old_shell = shell != nullptr ? shell : "";
        setenv("SHELL", script_path.c_str(), 1);
        keys = std::make_unique<ScriptedConsole>();
        keys->attach(pty.slave(), pty.slave());
        console_input_open();
        ASSERT_EQ(console_init(), 1);
        // A known text on the screen before any child runs; finding it again after the child shows
        // that the screen was redrawn.
        screen_put_text(10, 5, "TERMINAL-SCREEN", 0x1F);
        screen_flush();
        seen += pty.take_output();
    }
    void TearDown() override
    {
        // The console closes while the scripted terminal is still attached; only then is the
        // script released.
        console_close();
        keys.reset();
        if (had_shell)
            setenv("SHELL", old_shell.c_str(), 1);
        else
            unsetenv("SHELL");
        unsetenv("RECORD");
    }
    // Runs the command while a helper presses a key now and then, as a user would when
    // asked to; counts how often it had to.
    template <typename F>
    void run_with_keys(F command)
    {
        std::atomic<bool> done{false};
        std::thread presser([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                // The command may have ended during the sleep, and a key typed then would wait in
                // the input for the next reader.
                if (!done)
                    pty.type("k");
            }
        });
        command();
        done = true;
        presser.join();
        seen += pty.take_output();
    }
    // Keeps the lines that start with arg= and cuts those four characters. The argc= line does not
    // match, since its fourth character is c. An argument with a newline in it would lose all
    // after the first line.
    std::vector<std::string> recorded_args()
    {
        std::vector<std::string> args;
        std::string text = read_file(record), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("arg=", 0) == 0)
                args.push_back(line.substr(4));
            line.clear();
        }
        return args;
    }
    bool child_had_terminal_modes()
    {
        std::string text = read_file(record);
        // The blanks matter: " icanon" does not match "-icanon", and " echo " matches neither
        // "-echo" nor longer names such as echoe.
        return text.find("terminal\n") != std::string::npos && text.find(" icanon") != std::string::npos &&
               text.find(" echo ") != std::string::npos && text.find("-icanon") == std::string::npos;
    }
    bool raw_again()
    {
        struct termios t {};
        tcgetattr(pty.slave(), &t);
        // Canonical input, echo and signal keys must all be off; a single one left on after the
        // child means the terminal was not put back.
        return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }
    // The program's screen left before the child's output and came back whole after.
    void expect_screen_put_aside_and_back(const std::string &child_text)
    {
        size_t left = seen.find("\x1b[?1049l");
        size_t child = seen.find(child_text);
        // Looks for the switch to the alternate screen only from the point where it was left,
        // because seen also holds the start-up output. If it was never left, the search starts at
        // 0 and the ASSERT below reports it.
        size_t back = seen.find("\x1b[?1049h", left == std::string::npos ? 0 : left);
        ASSERT_NE(left, std::string::npos);
        ASSERT_NE(child, std::string::npos);
        ASSERT_NE(back, std::string::npos);
        EXPECT_LT(left, child);
        EXPECT_LT(child, back);
        EXPECT_NE(seen.find("TERMINAL-SCREEN", back), std::string::npos);
    }

    TempDir dir;
    PtyTerminal pty;
    std::string script_path, record, seen, old_shell;
    bool had_shell = false;
    std::unique_ptr<ScriptedConsole> keys;
};

TEST_F(Outside, CommandRunsWithShellDashCAndWaitsForAKey)
{
    keys->play(typed("echo 'a b' ; ls $HOME") + std::vector<KeyCode>{Key::enter});
    run_with_keys([] { run_dos_command(); });
    // The whole line must arrive as one argument after -c, with its quotes and $HOME untouched,
    // because expanding them is the shell's work and the recorder stands in for the shell.
    EXPECT_EQ(recorded_args(), (std::vector<std::string>{"-c", "echo 'a b' ; ls $HOME"}));
    EXPECT_TRUE(child_had_terminal_modes()) << read_file(record);
    expect_screen_put_aside_and_back("CHILD-OUTPUT");
    size_t child = seen.find("CHILD-OUTPUT");
    size_t prompt = seen.find("Press any key to return to Kestrova...");
    EXPECT_NE(prompt, std::string::npos);
    EXPECT_LT(child, prompt);
    EXPECT_LT(prompt, seen.find("TERMINAL-SCREEN", prompt));
    EXPECT_TRUE(raw_again());

    // The command is offered again; accepting it runs it again.
    keys->play({Key::enter});
    // Without this the first run's record would satisfy the check even if the second run did
    // nothing.
    unlink(record.c_str());
    run_with_keys([] { run_dos_command(); });
    EXPECT_EQ(recorded_args(), (std::vector<std::string>{"-c", "echo 'a b' ; ls $HOME"}));
}

TEST_F(Outside, CancelledOrEmptyCommandRunsNothing)
{
    keys->play({Key::esc});
    run_dos_command();
    keys->play({Key::enter});
    run_dos_command();
    EXPECT_FALSE(path_exists(record));
}

TEST_F(Outside, ShellRunsWithoutArgumentsAndReturnsAtOnce)
{
    const char *shell = getenv("SHELL");
    ASSERT_EQ(std::string(shell), script_path);
    // Called without the key presser, so a wait for a key after the shell would not be answered by
    // it.
    run_shell();
    seen += pty.take_output();
    // Checked before the arguments, since an empty list alone could also mean that nothing ran.
    EXPECT_TRUE(path_exists(record));
    EXPECT_EQ(recorded_args(), std::vector<std::string>{});
    EXPECT_TRUE(child_had_terminal_modes()) << read_file(record);
    size_t preface = seen.find("Type exit to return to Kestrova.\r");
    ASSERT_NE(preface, std::string::npos);
    EXPECT_LT(preface, seen.find("CHILD-OUTPUT"));
    EXPECT_EQ(seen.find("Press any key"), std::string::npos);
    expect_screen_put_aside_and_back("CHILD-OUTPUT");
    EXPECT_TRUE(raw_again());
}

TEST_F(Outside, ShellDefaultsToBinSh)
{
    unsetenv("SHELL");
    // /bin/sh reads its commands from the terminal: give it one that records and exits.
    std::thread typist([&] {
        // Gives the shell time to start before its commands are typed. The final exit ends it,
        // which lets run_shell return.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.type("echo SH-WAS-HERE > \"$RECORD\"; exit\n");
    });
    run_shell();
    typist.join();
    seen += pty.take_output();
    EXPECT_EQ(read_file(record), "SH-WAS-HERE\n");
    EXPECT_TRUE(raw_again());
}

TEST_F(Outside, AProgramThatCannotStartIsReportedAndWaitsForAKey)
{
    setenv("SHELL", dir.file("no-such-shell").c_str(), 1);
    keys->play(typed("true") + std::vector<KeyCode>{Key::enter});
    run_with_keys([] { run_dos_command(); });
    // The message must name the full command, with -c and the typed text, and not just the missing
    // program.
    EXPECT_NE(seen.find("Unable to run: " + dir.file("no-such-shell") + " -c true\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Press any key to return to Kestrova..."), std::string::npos);
    std::string program = dir.file("no-such-program");
    const char *argv[] = {program.c_str(), nullptr};
    // Starts at 0 so that the -1 checked below can only come from run_program.
    int status = 0;
    run_with_keys([&] { status = run_program(argv, 0, nullptr); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(seen.find("Unable to run: " + program), std::string::npos);
    EXPECT_TRUE(raw_again());
}

TEST_F(Outside, ExitStatusOfTheChild)
{
    const char *argv[] = {"/bin/sh", "-c", "exit 3", nullptr};
    // Expects the plain exit code, not the raw wait status, which would be 768 for exit 3.
    EXPECT_EQ(run_program(argv, 0, nullptr), 3);
}

TEST_F(Outside, EditorGetsTheFileAsAnArgument)
{
    // The trailing slash matters, because file names are joined straight onto home below.
    std::string home = dir.file("home/");
    mkdir(home.c_str(), 0755);
    program_dir_set(home.c_str());
    snprintf(settings.capfile, sizeof settings.capfile, "%sSESSION.CAP", home.c_str());
    snprintf(settings.editor, sizeof settings.editor, "%s --flag", script_path.c_str());
    std::string work = dir.file("work");
    mkdir(work.c_str(), 0755);
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // Blank, semicolon, command substitution and both kinds of quote: a shell given this name
    // unquoted would split it or create pwned in the work folder.
    std::string odd = "a b;$(touch pwned)'\".txt";
    write_file(work + "/" + odd, "x");
    write_file(home + "both.txt", "x");
    write_file(work + "/both.txt", "x");

    // A bare name found only in the current directory is passed as typed. One found in both
    // places, or in neither, gets the program folder in front, so new.txt becomes home/new.txt.
    struct Case {
        const char *name;
        std::vector<KeyCode> keys;
        std::string file;
    } cases[] = {
        {"the offered capture file's name", {Key::enter}, home + "SESSION.CAP"},
        {"only in the current directory", typed(odd) + std::vector<KeyCode>{Key::enter}, odd},
        {"in both places", typed("both.txt") + std::vector<KeyCode>{Key::enter}, home + "both.txt"},
        {"in neither place", typed("new.txt") + std::vector<KeyCode>{Key::enter}, home + "new.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keys->play(c.keys);
        unlink(record.c_str());
        run_editor();
        EXPECT_EQ(recorded_args(), (std::vector<std::string>{"--flag", c.file}));
        EXPECT_TRUE(child_had_terminal_modes());
    }
    seen += pty.take_output();
    // The runs took place with work as the current directory, so that is where a substituted touch
    // would have left its file.
    EXPECT_FALSE(path_exists(work + "/pwned"));
    EXPECT_EQ(seen.find("Press any key"), std::string::npos);
    EXPECT_TRUE(raw_again());
    // A cancelled prompt edits nothing.
    keys->play({Key::esc});
    unlink(record.c_str());
    run_editor();
    EXPECT_FALSE(path_exists(record));
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace
