// The Windows platform layer itself, under Wine: key events to key codes, the frame read
// back from the console's screen buffer, the atomic save, the drives, and DPAPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/cell_text.h"
#include "console/shadow_screen.h"
#include "platform/data_protection.h"
#include "platform/file_places.h"
#include "platform/filesystem.h"
#include "platform/system_words.h"
#include "platform/terminal.h"
#include "platform/win32/key_events.h"
#include "temp_dir.h"

namespace {

int descriptor(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

// The console's input and active screen buffer (the test runs on a terminal of its own:
// scripts/in-terminal).
struct Console {
    HANDLE in;
    HANDLE out;
    Console()
    {
        in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
        out = active_buffer();
    }
    static HANDLE active_buffer()
    {
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
};

Console &console()
{
    static Console c;
    return c;
}

INPUT_RECORD key_record(WORD vk, wchar_t ch, DWORD state, BOOL down = TRUE)
{
    INPUT_RECORD r {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

// Every key the records make, through the key-event translation and the decoder above.
std::vector<KeyCode> keys_of(const std::vector<INPUT_RECORD> &records)
{
    std::string bytes;
    for (const INPUT_RECORD &r : records)
        bytes += key_event_bytes(r.Event.KeyEvent);
    KeyDecoder decoder {};
    key_decoder_reset(decoder, KeyFamily::xterm);
    key_queue_reset();
    key_decoder_feed(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 1000);
    key_decoder_expire(decoder, 1000 + kLoneEscMs);
    std::vector<KeyCode> keys;
    for (KeyCode k = key_queue_take(); k >= 0; k = key_queue_take())
        keys.push_back(k);
    return keys;
}

// What the console shows of the shadow screen, row by row, against what the screen holds:
// the screen centred in the shown buffer as the flush places it, its glyphs and PC
// colours, and nothing but blanks around it. Empty when they agree.
std::string console_differs_from_screen()
{
    HANDLE shown = Console::active_buffer();
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(shown, &info)) {
        CloseHandle(shown);
        return "the shown buffer has no size";
    }
    const int columns = info.dwSize.X;
    const int rows = info.dwSize.Y;
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns * rows));
    SMALL_RECT area{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    bool read = ReadConsoleOutputW(shown, cells.data(), COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                                   COORD{0, 0}, &area) != 0;
    CloseHandle(shown);
    if (!read)
        return "the shown buffer does not read back";
    const int left = columns > kScreenColumns ? (columns - kScreenColumns) / 2 : 0;
    const int top = rows > shadow_screen.rows ? (rows - shadow_screen.rows) / 2 : 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const CHAR_INFO &cell = cells[static_cast<size_t>(r * columns + c)];
            int row = r - top;
            int column = c - left;
            bool inside = row >= 0 && row < shadow_screen.rows && column >= 0 && column < kScreenColumns;
            wchar_t want = L' ';
            if (inside)
                want = static_cast<wchar_t>(shadow_screen.cells[row][column].ch);
            if (cell.Char.UnicodeChar != want || (inside && (cell.Attributes & 0xFF) != shadow_screen.cells[row][column].attr))
                return "window " + std::to_string(columns) + "x" + std::to_string(rows) + ", screen row " +
                       std::to_string(row) + " column " + std::to_string(column) + ": shows '" +
                       std::string(1, static_cast<char>(cell.Char.UnicodeChar < 0x80 ? cell.Char.UnicodeChar : '?')) +
                       "' in " + std::to_string(cell.Attributes & 0xFF) + ", the screen holds '" +
                       std::string(1, static_cast<char>(want < 0x80 ? want : '?')) + "'";
        }
    }
    return "";
}

void put_text(int row, int column, const std::string &text, uint8_t attr)
{
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < kScreenColumns; ++i)
        shadow_screen.cells[row][column + static_cast<int>(i)] = ScreenCell{cp437_unicode[static_cast<uint8_t>(text[i])], attr};
}

// The rows first..last move up by count, as a terminal's text scrolls; numbered lines in
// changing colours come in at the bottom.
void scroll_rows(int first, int last, int count, int &next_line)
{
    for (int row = first; row <= last; ++row) {
        if (row + count <= last) {
            for (int column = 0; column < kScreenColumns; ++column)
                shadow_screen.cells[row][column] = shadow_screen.cells[row + count][column];
            continue;
        }
        for (auto &cell : shadow_screen.cells[row])
            cell = ScreenCell{' ', 0x07};
        int line = next_line++;
        put_text(row, 0, "line " + std::to_string(line) + " of the stream", static_cast<uint8_t>(0x07 + (line % 3) * 0x10));
    }
}

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;

}  // namespace

TEST(Win32Keys, KeyEventsBecomeTheSameKeyCodesAsOnPosix)
{
    struct Case {
        const char *name;
        INPUT_RECORD record;
        KeyCode key;
    };
    const Case cases[] = {
        {"letter", key_record('A', L'a', 0), 'a'},
        {"shifted letter", key_record('A', L'A', kShift), 'A'},
        {"Ctrl-C as the key 3", key_record('C', 3, kCtrl), 3},
        {"Enter", key_record(VK_RETURN, L'\r', 0), Key::enter},
        {"Backspace", key_record(VK_BACK, 8, 0), Key::backspace},
        {"Tab", key_record(VK_TAB, L'\t', 0), Key::tab},
        {"Shift-Tab", key_record(VK_TAB, L'\t', kShift), Key::shift_tab},
        {"Esc", key_record(VK_ESCAPE, 27, 0), Key::esc},
        // Wine sends a lone Esc with its virtual key only; so may other consoles for these.
        {"Esc with no character", key_record(VK_ESCAPE, 0, 0), Key::esc},
        {"Enter with no character", key_record(VK_RETURN, 0, 0), Key::enter},
        {"Tab with no character", key_record(VK_TAB, 0, 0), Key::tab},
        {"Space with no character", key_record(VK_SPACE, 0, 0), ' '},
        {"Ctrl-A with no character", key_record('A', 0, kCtrl), 1},
        {"Ctrl-Alt-X with no character", key_record('X', 0, kCtrl | kAlt), Key::alt_x},
        {"Alt-X", key_record('X', L'x', kAlt), Key::alt_x},
        {"Alt-D (right Alt)", key_record('D', L'd', RIGHT_ALT_PRESSED), Key::alt_d},
        {"Alt-Z with no character", key_record('Z', 0, kAlt), Key::alt_z},
        {"Alt-1", key_record('1', L'1', kAlt), Key::alt_digit(1)},
        {"Alt-0", key_record('0', 0, kAlt), Key::alt_0},
        {"Alt-=", key_record(VK_OEM_PLUS, L'=', kAlt), Key::alt_equals},
        {"Alt--", key_record(VK_OEM_MINUS, L'-', kAlt), Key::alt_minus},
        {"Up", key_record(VK_UP, 0, 0), Key::up},
        {"Ctrl-Up", key_record(VK_UP, 0, kCtrl), Key::ctrl_up},
        {"Down", key_record(VK_DOWN, 0, 0), Key::down},
        {"Left", key_record(VK_LEFT, 0, 0), Key::left},
        {"Ctrl-Right", key_record(VK_RIGHT, 0, kCtrl), Key::ctrl_right},
        {"Home", key_record(VK_HOME, 0, 0), Key::home},
        {"Ctrl-Home", key_record(VK_HOME, 0, kCtrl), Key::ctrl_home},
        {"End", key_record(VK_END, 0, 0), Key::end},
        {"Ctrl-End", key_record(VK_END, 0, kCtrl), Key::ctrl_end},
        {"PgUp", key_record(VK_PRIOR, 0, 0), Key::pgup},
        {"Ctrl-PgDn", key_record(VK_NEXT, 0, kCtrl), Key::ctrl_pgdn},
        {"Insert", key_record(VK_INSERT, 0, 0), Key::insert},
        {"Delete", key_record(VK_DELETE, 0, 0), Key::del},
        {"F1", key_record(VK_F1, 0, 0), Key::fn(1)},
        {"F4", key_record(VK_F4, 0, 0), Key::fn(4)},
        {"F5", key_record(VK_F5, 0, 0), Key::fn(5)},
        {"F10", key_record(VK_F10, 0, 0), Key::fn(10)},
        {"F12", key_record(VK_F12, 0, 0), Key::fn(12)},
        {"Shift-F1", key_record(VK_F1, 0, kShift), Key::shift_fn(1)},
        {"Ctrl-F2", key_record(VK_F2, 0, kCtrl), Key::ctrl_fn(2)},
        {"Alt-F3", key_record(VK_F3, 0, kAlt), Key::alt_fn(3)},
        {"Shift-F11", key_record(VK_F11, 0, kShift), Key::shift_fn(11)},
        {"Alt-F12", key_record(VK_F12, 0, kAlt), Key::alt_fn(12)},
        {"Ctrl-F9", key_record(VK_F9, 0, kCtrl), Key::ctrl_fn(9)},
        {"e acute (code page 437 0x82)", key_record('E', 0x00E9, 0), 0x82},
        {"box corner", key_record(0, 0x2554, 0), 0xC9},
        {"AltGr is no Alt", key_record('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), '@'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keys_of({c.record}), std::vector<KeyCode>{c.key}) << c.name;
}

TEST(Win32Keys, ReleasesModifiersAndRepeatsAreHandled)
{
    EXPECT_EQ(keys_of({key_record('A', L'a', 0, FALSE)}), std::vector<KeyCode>{}) << "a key release";
    EXPECT_EQ(keys_of({key_record(VK_SHIFT, 0, kShift)}), std::vector<KeyCode>{}) << "Shift alone";
    EXPECT_EQ(keys_of({key_record(VK_MENU, 0, kAlt)}), std::vector<KeyCode>{}) << "Alt alone";
    INPUT_RECORD repeated = key_record(VK_DOWN, 0, 0);
    repeated.Event.KeyEvent.wRepeatCount = 3;
    EXPECT_EQ(keys_of({repeated}), (std::vector<KeyCode>{Key::down, Key::down, Key::down}));
    EXPECT_EQ(keys_of({key_record('H', L'h', 0), key_record('H', L'h', 0, FALSE), key_record('I', L'i', 0)}),
              (std::vector<KeyCode>{'h', 'i'}));
}

// A UTF-8 host's line as the terminal leaves it in the cells: a wide character is one
// console character in two cells marked leading and trailing (the trailing one a
// zero-width space), the text after it in its own columns; e with an acute mark as the
// precomposed letter; one past U+FFFF as '?' and a blank.
TEST(Win32Console, AUtf8LineKeepsItsColumns)
{
    Console &c = console();
    int in = descriptor(c.in);
    int out = descriptor(Console::active_buffer());
    console_reset();
    console_use_terminal(in, out);
    ASSERT_EQ(console_init(), 1);
    shadow_screen_reset();
    const uint32_t line[] = {'h', 0xE9, 'l', ' ', 0x2713, ' ', 0x4E2D, kCellContinuation, 0x6587, kCellContinuation,
                             ' ', cell_text_add_mark('e', 0x301), 0x1F600, kCellContinuation, '|', 0xFFFD, 'z'};
    for (size_t i = 0; i < std::size(line); ++i)
        shadow_screen.cells[2][4 + i] = ScreenCell{line[i], 0x17};
    screen_flush();

    HANDLE shown = Console::active_buffer();
    CONSOLE_SCREEN_BUFFER_INFO info {};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(shown, &info));
    const int left = (info.dwSize.X - 80) / 2;
    const int top = (info.dwSize.Y - 25) / 2;
    CHAR_INFO cells[20] = {};
    SMALL_RECT area{static_cast<SHORT>(left + 4), static_cast<SHORT>(top + 2), static_cast<SHORT>(left + 23),
                    static_cast<SHORT>(top + 2)};
    ASSERT_TRUE(ReadConsoleOutputW(shown, cells, COORD{20, 1}, COORD{0, 0}, &area));
    CloseHandle(shown);
    const wchar_t expected[] = L"h\u00e9l \u2713 \u4e2d\u200b\u6587\u200b \u00e9? |\ufffdz";
    for (int i = 0; expected[i] != 0; ++i)
        EXPECT_EQ(cells[i].Char.UnicodeChar, expected[i]) << "column " << 4 + i;
    EXPECT_TRUE(cells[6].Attributes & COMMON_LVB_LEADING_BYTE);
    EXPECT_TRUE(cells[7].Attributes & COMMON_LVB_TRAILING_BYTE);
    EXPECT_FALSE(cells[8 + 2].Attributes & (COMMON_LVB_LEADING_BYTE | COMMON_LVB_TRAILING_BYTE));
    EXPECT_EQ(cells[16].Attributes & 0xFF, 0x17) << "the colours reach the last cell in its own column";
    console_close();
    console_reset();
}

TEST(Win32Console, TheFrameIsWrittenToAPrivateBufferAndReadsBack)
{
    Console &c = console();
    int in = descriptor(c.in);
    int out = descriptor(Console::active_buffer());
    console_reset();
    console_use_terminal(in, out);
    ASSERT_EQ(console_init(), 1);
    shadow_screen_reset();
    const char text[] = "Kestrova \xC9\xCD\xBB \x82";  // CP437: the cells hold what each byte shows
    for (int i = 0; text[i] != '\0'; ++i)
        shadow_screen.cells[3][10 + i] = ScreenCell{cp437_unicode[static_cast<uint8_t>(text[i])], 0x1E};
    shadow_screen.cells[24][79] = ScreenCell{'#', 0xC7};
    shadow_screen.cursor_column = 5;
    shadow_screen.cursor_row = 7;
    shadow_screen.cursor_visible = 1;
    screen_flush();

    // CONOUT$ now opens the private buffer: what the user sees, the 80x25 screen centred
    // in a larger window as on a POSIX terminal.
    HANDLE shown = Console::active_buffer();
    CONSOLE_SCREEN_BUFFER_INFO info {};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(shown, &info));
    const int columns = info.dwSize.X;
    const int rows = info.dwSize.Y;
    ASSERT_GE(columns, 80);
    ASSERT_GE(rows, 25);
    const int left = (columns - 80) / 2;
    const int top = (rows - 25) / 2;
    EXPECT_EQ(info.dwCursorPosition.X, left + 5);
    EXPECT_EQ(info.dwCursorPosition.Y, top + 7);
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns * rows));
    SMALL_RECT area{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    auto read_back = [&] {
        area = SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
        return ReadConsoleOutputW(shown, cells.data(), COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                                  COORD{0, 0}, &area) != 0;
    };
    auto at = [&](int row, int column) -> const CHAR_INFO & {
        return cells[static_cast<size_t>((top + row) * columns + left + column)];
    };
    ASSERT_TRUE(read_back());
    const wchar_t expected[] = L"Kestrova \u2554\u2550\u2557 \u00E9";
    for (int i = 0; expected[i] != 0; ++i) {
        EXPECT_EQ(at(3, 10 + i).Char.UnicodeChar, expected[i]) << "column " << 10 + i;
        EXPECT_EQ(at(3, 10 + i).Attributes & 0xFF, 0x1E) << "PC attribute at column " << 10 + i;
    }
    EXPECT_EQ(at(3, 9).Char.UnicodeChar, L' ');
    EXPECT_EQ(at(3, 9).Attributes & 0xFF, 0x07);
    EXPECT_EQ(at(24, 79).Char.UnicodeChar, L'#');
    EXPECT_EQ(at(24, 79).Attributes & 0xFF, 0xC7) << "red background, grey text";

    // A change of one row touches only that row.
    shadow_screen.cells[12][0] = ScreenCell{'Z', 0x4F};
    screen_flush();
    ASSERT_TRUE(read_back());
    EXPECT_EQ(at(12, 0).Char.UnicodeChar, L'Z');
    EXPECT_EQ(at(12, 0).Attributes & 0xFF, 0x4F);
    EXPECT_EQ(at(3, 10).Char.UnicodeChar, L'K');

    console_set_title("Kestrova - test");
    wchar_t title[64] = {};
    GetConsoleTitleW(title, 64);
    EXPECT_STREQ(title, L"Kestrova - test");

    console_close();
    HANDLE own = Console::active_buffer();
    CHAR_INFO cell {};
    SMALL_RECT one{static_cast<SHORT>(left + 10), static_cast<SHORT>(top + 3), static_cast<SHORT>(left + 10),
                   static_cast<SHORT>(top + 3)};
    ASSERT_TRUE(ReadConsoleOutputW(own, &cell, COORD{1, 1}, COORD{0, 0}, &one));
    EXPECT_NE(cell.Char.UnicodeChar, L'K') << "the program's own buffer is shown again";
    CloseHandle(own);
    CloseHandle(shown);
    console_reset();
}

TEST(Win32Console, ScrolledFramesShowWhatTheScreenHolds)
{
    Console &c = console();
    int in = descriptor(c.in);
    int out = descriptor(Console::active_buffer());
    console_reset();
    console_use_terminal(in, out);
    ASSERT_EQ(console_init(), 1);
    ASSERT_EQ(platform_terminal_raw_enter(in), 1) << "the console's size records come in raw mode";
    shadow_screen_reset();
    int next_line = 1;
    for (int row = 0; row < 24; ++row)
        scroll_rows(0, 23, 1, next_line);
    put_text(24, 0, " Alt-Z for Help  status line", 0x1E);
    screen_flush();
    ASSERT_EQ(console_differs_from_screen(), "");

    // The whole terminal area, by one to three rows a frame: the flush scrolls the console.
    for (int frame = 0; frame < 40; ++frame) {
        scroll_rows(0, 23, 1 + frame % 3, next_line);
        screen_flush();
        ASSERT_EQ(console_differs_from_screen(), "") << "full-screen frame " << frame;
    }
    // Inside a region in the middle, the rows around it kept.
    for (int frame = 0; frame < 15; ++frame) {
        scroll_rows(5, 14, 1 + frame % 2, next_line);
        screen_flush();
        ASSERT_EQ(console_differs_from_screen(), "") << "region frame " << frame;
    }
    // A pop-up over the scrolled text, gone again, and scrolling after it.
    ShadowScreen under = shadow_screen;
    for (int row = 8; row <= 16; ++row)
        put_text(row, 20, std::string(40, row == 8 || row == 16 ? '\xCD' : ' '), 0x1F);
    put_text(12, 30, "A pop-up window", 0x1E);
    screen_flush();
    ASSERT_EQ(console_differs_from_screen(), "") << "the pop-up";
    shadow_screen = under;
    screen_flush();
    ASSERT_EQ(console_differs_from_screen(), "") << "the pop-up gone";
    for (int frame = 0; frame < 10; ++frame) {
        scroll_rows(0, 23, 2, next_line);
        screen_flush();
        ASSERT_EQ(console_differs_from_screen(), "") << "after the pop-up, frame " << frame;
    }

    // The user makes the window smaller: the screen is centred in what is left of it.
    HANDLE shown = Console::active_buffer();
    CONSOLE_SCREEN_BUFFER_INFO info {};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(shown, &info));
    ASSERT_GE(info.dwSize.Y, 40) << "the test's console is taller than the window it makes";
    SMALL_RECT smaller{0, 0, static_cast<SHORT>(info.dwSize.X - 1), 39};
    ASSERT_TRUE(SetConsoleWindowInfo(shown, TRUE, &smaller));
    EXPECT_EQ(console_take_resize(), 1) << "a window made smaller is a resize";
    screen_flush();
    ASSERT_TRUE(GetConsoleScreenBufferInfo(shown, &info));
    EXPECT_EQ(info.dwSize.Y, 40) << "the buffer follows its window: nothing is drawn below it";
    ASSERT_EQ(console_differs_from_screen(), "") << "re-centred";
    // A buffer resized with its window by the console itself arrives as an input record
    // (the records of the resize above taken first).
    for (int wait = 0; wait < 4; ++wait) {
        platform_terminal_wait(in, -1, 50);
        char typed[64];
        platform_terminal_read(in, typed, sizeof typed);
        console_take_resize();
    }
    SMALL_RECT shorter{0, 0, static_cast<SHORT>(info.dwSize.X - 1), 30};
    ASSERT_TRUE(SetConsoleWindowInfo(shown, TRUE, &shorter));
    ASSERT_TRUE(SetConsoleScreenBufferSize(shown, COORD{info.dwSize.X, 31}));
    // The console is a process of its own: its record comes when it comes.
    int resized = 0;
    for (int wait = 0; wait < 40 && resized == 0; ++wait) {
        platform_terminal_wait(in, -1, 50);
        char typed[64];  // what the keyboard would take, so the wait looks at the console again
        platform_terminal_read(in, typed, sizeof typed);
        resized = console_take_resize();
    }
    EXPECT_EQ(resized, 1) << "the console's size record is a resize";
    for (int frame = 0; frame < 10; ++frame) {
        scroll_rows(0, 23, 1, next_line);
        screen_flush();
        ASSERT_EQ(console_differs_from_screen(), "") << "in the resized window, frame " << frame;
    }
    EXPECT_EQ(console_take_resize(), 0) << "no resize without a change";
    CloseHandle(shown);
    platform_terminal_raw_leave();
    platform_terminal_raw_forget();
    console_close();
    console_reset();
}

TEST(Win32Files, TheAtomicSaveReplacesOnlyWhenCommitted)
{
    TempDir dir;
    std::string target = dir.file("KESTROVA.CFG");
    write_file(target, "old\r\n");
    {
        AtomicFileWriter w;
        ASSERT_EQ(w.open(target.c_str()), 1);
        fputs("abandoned\r\n", w.stream());
    }
    EXPECT_EQ(read_file(target), "old\r\n") << "an uncommitted file leaves the old one";
    {
        AtomicFileWriter w;
        ASSERT_EQ(w.open(target.c_str()), 1);
        fputs("new\r\n", w.stream());
        EXPECT_EQ(read_file(target), "old\r\n") << "nothing changes before the commit";
        ASSERT_EQ(w.commit(), 1);
    }
    EXPECT_EQ(read_file(target), "new\r\n") << "bytes as written, no text-mode translation";
    std::string fresh = dir.file("NEW.DIR");
    {
        AtomicFileWriter w;
        ASSERT_EQ(w.open(fresh.c_str()), 1);
        fputs("x", w.stream());
        ASSERT_EQ(w.commit(), 1);
    }
    EXPECT_EQ(read_file(fresh), "x");
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2) << "no temporary file is left behind";
    AtomicFileWriter w;
    EXPECT_EQ(w.open(dir.file("no\\such\\folder\\X.CFG").c_str()), 0);
    EXPECT_EQ(w.commit(), 0);
}

// The upload selector's places are the drives: Wine's prefix has C: and Z: (the Linux
// root) at least, each as its letter and its root folder, in the order of the letters;
// the download folder is no place of its own here.
TEST(Win32Places, TheDrivesThatExist)
{
    TempDir dir;
    std::vector<FilePlace> places = platform_file_places(dir.path());
    std::string letters;
    for (const FilePlace &p : places) {
        ASSERT_EQ(p.label.size(), 2u) << p.label;
        EXPECT_EQ(p.label[1], ':');
        EXPECT_EQ(p.path, p.label + "\\");
        letters += p.label[0];
    }
    EXPECT_NE(letters.find('C'), std::string::npos) << letters;
    EXPECT_NE(letters.find('Z'), std::string::npos) << letters;
    EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end())) << letters;
    EXPECT_TRUE(std::filesystem::is_directory("Z:\\"));
    EXPECT_STREQ(platform_words().places, "Drives");
}

TEST(Win32Protection, DpapiProtectsForThisUserAndKeepsWhatItCannotOpen)
{
    char stored[kProtectedTextSize];
    ASSERT_EQ(platform_protect_text("s3cret|pw", stored, sizeof stored), 1);
    std::string form = stored;
    EXPECT_EQ(form.rfind("KSD1:", 0), 0u) << form;
    EXPECT_EQ(form.find("s3cret"), std::string::npos);
    EXPECT_EQ(form.find_first_of("|\r\n"), std::string::npos) << "fits a directory field";
    EXPECT_EQ(platform_is_protected_text(stored), 1);
    char plain[64];
    ASSERT_EQ(platform_unprotect_text(stored, plain, sizeof plain), 1);
    EXPECT_STREQ(plain, "s3cret|pw");
    ASSERT_EQ(platform_protect_text("", stored, sizeof stored), 1);
    ASSERT_EQ(platform_unprotect_text(stored, plain, sizeof plain), 1);
    EXPECT_STREQ(plain, "");

    // Two protections of one text differ (DPAPI salts each), both open.
    char a[kProtectedTextSize];
    char b[kProtectedTextSize];
    ASSERT_EQ(platform_protect_text("same", a, sizeof a), 1);
    ASSERT_EQ(platform_protect_text("same", b, sizeof b), 1);
    EXPECT_STRNE(a, b);

    std::string altered = a;
    altered[altered.size() - 6] = altered[altered.size() - 6] == 'A' ? 'B' : 'A';
    EXPECT_EQ(platform_is_protected_text(altered.c_str()), 1) << "still has the form";
    EXPECT_EQ(platform_unprotect_text(altered.c_str(), plain, sizeof plain), 0) << "but does not open";
    EXPECT_STREQ(plain, "");

    EXPECT_EQ(platform_is_protected_text("KSP1:bm90LWEtcmVhbC1ib3g"), 1) << "the POSIX build's form";
    EXPECT_EQ(platform_unprotect_text("KSP1:bm90LWEtcmVhbC1ib3g", plain, sizeof plain), 0);
    EXPECT_EQ(platform_is_protected_text("plain password"), 0);
    EXPECT_EQ(platform_is_protected_text("KSD1:"), 0);
    EXPECT_EQ(platform_is_protected_text("KSD1:***"), 0);
    EXPECT_EQ(platform_protect_text(std::string(kProtectPlainMax + 1, 'x').c_str(), stored, sizeof stored), 0);
    EXPECT_EQ(platform_protect_text("x", stored, 10), 0) << "too small a buffer";
    EXPECT_STREQ(stored, "");
    EXPECT_EQ(platform_unprotect_text(a, plain, 3), 0) << "too small a buffer for the text";
}
