// The terminal emulator, driven by byte streams: each row of the tables gives a stream, an
// emulation and what the screen, the cursor and the replies must be afterwards. Every
// stream is also fed split at every byte and one byte at a time, and must end the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/cell_text.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "base/run_state.h"
#include "os_support.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "term_peer.h"
#include "term_fixture.h"
#include "term_rows.h"
#include "temp_dir.h"

namespace {

TermScreen &ts = term_screen;

TermRecorder recorder;
const TermHost recorder_host = term_recorder_host(&recorder);

void fresh_terminal(int emulation)
{
    term_layer_reset();
    session.terminal = emulation;
    settings.statline = 1;
    settings.scrollback = 100;
    settings.deffg = 7;
    settings.defbg = 0;
    session.destbs = 1;
    session.addlf = 0;
    session.astriph = 0;
    session.echo = 0;
    session.swapbs = 0;
    recorder = TermRecorder{};
    term_init(&recorder_host);
    term_peer_clear();
}

void feed(const std::string &bytes)
{
    term_write(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

struct CellCheck {
    int row;
    int column;
    std::string text;  // characters from column on
    int attr;          // -1: not checked
};

struct StreamCase {
    const char *name;
    int emulation;
    std::string input;
    int row;
    int column;
    bool pending_wrap;
    std::vector<CellCheck> cells;
    std::string reply;  // what the terminal sent back
    int scrollback_count = -1;  // -1: not checked
    int charset = charset_cp437;  // the remote's character set
};

std::string n_times(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

const std::string E = "\x1b";

const StreamCase kCases[] = {
    // text, wrap and line ends
    {"EightyCharsPendWrap", emulation_ansi_bbs, n_times('x', 80), 0, 79, true, {{0, 79, "x", 0x07}}, ""},
    {"CrLfAfterEightyNoBlankLine", emulation_ansi_bbs, n_times('x', 80) + "\r\nA", 1, 1, false, {{1, 0, "A", 0x07}, {2, 0, " ", -1}}, ""},
    {"EightyFirstWraps", emulation_ansi_bbs, n_times('x', 80) + "B", 1, 1, false, {{1, 0, "B", -1}}, ""},
    {"AutoWrapOffPrivate", emulation_vt102, E + "[?7l" + n_times('x', 79) + "ABC", 0, 79, true, {{0, 78, "xC", -1}, {1, 0, " ", -1}}, ""},
    {"AutoWrapOffEquals", emulation_ansi_bbs, E + "[=7l" + n_times('x', 79) + "AB", 0, 79, true, {{0, 79, "B", -1}}, ""},
    {"AutoWrapOffNoMarker", emulation_ansi_bbs, E + "[7l" + n_times('x', 79) + "AB", 0, 79, true, {{0, 79, "B", -1}}, ""},
    {"LastRowScrolls", emulation_ansi_bbs, "top" + n_times('\n', 24) + "\rlast", 23, 4, false, {{0, 0, "   ", -1}, {23, 0, "last", -1}}, "", 1},
    // rendition
    {"BoldRed", emulation_ansi_bbs, E + "[1;31mX", 0, 1, false, {{0, 0, "X", 0x0C}}, ""},
    {"BrightForeAndBack", emulation_ansi_bbs, E + "[94;103mX", 0, 1, false, {{0, 0, "X", 0xE9}}, ""},
    {"ReverseBoldCyanOnBlue", emulation_ansi_bbs, E + "[1;7;36;44mX" + E + "[5mY", 0, 2, false, {{0, 0, "X", 0x31}, {0, 1, "Y", 0xB1}}, ""},
    {"Concealed", emulation_ansi_bbs, E + "[8;37;41mX", 0, 1, false, {{0, 0, "X", 0x44}}, ""},
    {"UnderlineAnsiKeepsColour", emulation_ansi_bbs, E + "[4mX", 0, 1, false, {{0, 0, "X", 0x07}}, ""},
    {"UnderlineVt102Brightens", emulation_vt102, E + "[4mX" + E + "[24mY", 0, 2, false, {{0, 0, "X", 0x0F}, {0, 1, "Y", 0x07}}, ""},
    {"ResetAndDefaults", emulation_ansi_bbs, E + "[1;5;32;45mA" + E + "[mB" + E + "[32;45m" + E + "[39;49mC", 0, 3, false, {{0, 0, "A", 0xDA}, {0, 1, "B", 0x07}, {0, 2, "C", 0x07}}, ""},
    {"BoldOff22And2", emulation_ansi_bbs, E + "[1mA" + E + "[22mB" + E + "[1;2mC", 0, 3, false, {{0, 0, "A", 0x0F}, {0, 1, "B", 0x07}, {0, 2, "C", 0x07}}, ""},
    {"EmptyParamsReset", emulation_ansi_bbs, E + "[31m" + E + "[;mX", 0, 1, false, {{0, 0, "X", 0x07}}, ""},
    // TTY, DEL, BS, FF, HT
    {"TtyShowsEscape", emulation_tty, E + "[2J", 0, 4, false, {{0, 0, "\x1b[2J", 0x07}}, ""},
    {"TtyControlsStillAct", emulation_tty, "ab\rc\n", 1, 1, false, {{0, 0, "cb", -1}}, ""},
    {"DelIgnoredVt102", emulation_vt102, "a\x7f" "b", 0, 2, false, {{0, 0, "ab", -1}}, ""},
    {"DelShownAnsi", emulation_ansi_bbs, "a\x7f", 0, 2, false, {{0, 0, "a\x7f", -1}}, ""},
    {"DestructiveBsAnsi", emulation_ansi_bbs, "AB\b", 0, 1, false, {{0, 0, "A ", 0x07}}, ""},
    {"BsNotDestructiveVt102", emulation_vt102, "AB\b", 0, 1, false, {{0, 0, "AB", -1}}, ""},
    {"BsClearsPendingWrap", emulation_vt102, n_times('x', 80) + "\bY", 0, 79, false, {{0, 78, "Yx", -1}, {1, 0, " ", -1}}, ""},
    {"FormFeedClearsAnsi", emulation_ansi_bbs, E + "[31mabc\n\x0c", 0, 0, false, {{0, 0, "   ", 0x07}, {1, 0, " ", 0x07}}, ""},
    {"FormFeedClearsAvatar", emulation_avatar, "abc\x0c", 0, 0, false, {{0, 0, "   ", 0x07}}, ""},
    {"FormFeedIndexesVt102", emulation_vt102, "abc\x0c", 1, 3, false, {{0, 0, "abc", -1}}, ""},
    {"FormFeedIndexesVt52", emulation_vt52, "abc\x0c", 1, 3, false, {{0, 0, "abc", -1}}, ""},
    {"TabStops", emulation_ansi_bbs, "\tA\tB", 0, 17, false, {{0, 8, "A", -1}, {0, 16, "B", -1}}, ""},
    {"TabAtEndGoesTo79", emulation_ansi_bbs, E + "[76G\t", 0, 79, false, {}, ""},
    {"TabSetAndClear", emulation_ansi_bbs, E + "[4G" + E + "H\r\tA" + E + "[4G" + E + "[g\r\tB" + E + "[3g\r\tC", 0, 79, true, {{0, 3, "A", -1}, {0, 8, "B", -1}, {0, 79, "C", -1}}, ""},
    {"VtLikeLineFeed", emulation_ansi_bbs, "a\x0b" "b", 1, 2, false, {{1, 1, "b", -1}}, ""},
    {"NulAndOthersIgnored", emulation_ansi_bbs, std::string("a\0\x01\x02\x1c" "b", 6), 0, 2, false, {{0, 0, "ab", -1}}, ""},
    // character sets
    {"LineGraphicsBoxTop", emulation_vt102, E + "(0lqqk", 0, 4, false, {{0, 0, "\xda\xc4\xc4\xbf", -1}}, ""},
    {"ShiftOutUsesG1", emulation_vt102, E + ")0q\x0eq\x0fq", 0, 3, false, {{0, 0, "q\xc4q", -1}}, ""},
    {"G0BackToNormal", emulation_ansi_bbs, E + "(0x" + E + "(Bx", 0, 2, false, {{0, 0, "\xb3x", -1}}, ""},
    {"GraphicsOnlyForTheRange", emulation_ansi_bbs, E + "(0^_~", 0, 3, false, {{0, 0, "^ \xfa", -1}}, ""},
    // erasing
    {"ClearScreenAnsiHomes", emulation_ansi_bbs, "one\r\ntwo" + E + "[2J", 0, 0, false, {{0, 0, "   ", -1}, {1, 0, "   ", -1}}, "", 24},
    {"ClearScreenVt102Stays", emulation_vt102, "one\r\ntwo" + E + "[2J", 1, 3, false, {{0, 0, "   ", -1}, {1, 0, "   ", -1}}, "", 24},
    {"ClearScreenAvatarHomes", emulation_avatar, "one" + E + "[2J", 0, 0, false, {{0, 0, "   ", -1}}, "", 24},
    {"EraseBelow", emulation_ansi_bbs, "aaaa\r\nbbbb\r\ncccc" + E + "[2;3H" + E + "[J", 1, 2, false, {{0, 0, "aaaa", -1}, {1, 0, "bb  ", -1}, {2, 0, "    ", -1}}, ""},
    {"EraseAbove", emulation_ansi_bbs, "aaaa\r\nbbbb\r\ncccc" + E + "[2;3H" + E + "[1J", 1, 2, false, {{0, 0, "    ", -1}, {1, 0, "   b", -1}, {2, 0, "cccc", -1}}, ""},
    {"EraseLineVariants", emulation_ansi_bbs, "abcdef\r\nabcdef\r\nabcdef" + E + "[1;3H" + E + "[K" + E + "[2;3H" + E + "[1K" + E + "[3;3H" + E + "[2K", 2, 2, false, {{0, 0, "ab    ", -1}, {1, 0, "   def", -1}, {2, 0, "      ", -1}}, ""},
    {"EraseInColour", emulation_ansi_bbs, "abc" + E + "[44m" + E + "[1G" + E + "[K", 0, 0, false, {{0, 0, " ", 0x17}, {0, 79, " ", 0x17}}, ""},
    {"EraseChars", emulation_ansi_bbs, "abcdef" + E + "[2G" + E + "[3X", 0, 1, false, {{0, 0, "a   ef", -1}}, ""},
    {"InsertChars", emulation_ansi_bbs, "abcdef" + E + "[2G" + E + "[2@", 0, 1, false, {{0, 0, "a  bcdef", -1}}, ""},
    {"DeleteChars", emulation_ansi_bbs, "abcdef" + E + "[2G" + E + "[2P", 0, 1, false, {{0, 0, "adef  ", -1}}, ""},
    {"InsertCharsPastEnd", emulation_ansi_bbs, E + "[79G" + "ab" + E + "[78G" + E + "[9999@", 0, 77, false, {{0, 77, "   ", -1}}, ""},
    {"ScreenAlignment", emulation_vt102, E + "#8", 0, 0, false, {{0, 0, "EEEE", -1}, {23, 76, "EEEE", -1}}, ""},
    {"InsertMode", emulation_ansi_bbs, "abc" + E + "[1G" + E + "[4hX" + E + "[4lY", 0, 2, false, {{0, 0, "XYbc", -1}}, ""},
    // cursor movement
    {"CursorMoves", emulation_ansi_bbs, E + "[5;10H" + E + "[2A" + E + "[3C" + E + "[B" + E + "[4D", 3, 8, false, {}, ""},
    {"CursorClamped", emulation_ansi_bbs, E + "[99A" + E + "[99D" + E + "[12345C" + E + "[12345B", 23, 79, false, {}, ""},
    {"HugeParamIs9999", emulation_ansi_bbs, E + "[123456789;99999H", 23, 79, false, {}, ""},
    {"NextAndPreviousLine", emulation_ansi_bbs, E + "[5;10H" + E + "[2E", 6, 0, false, {}, ""},
    {"PreviousLine", emulation_ansi_bbs, E + "[5;10H" + E + "[F", 3, 0, false, {}, ""},
    {"ColumnAndRowAbsolute", emulation_ansi_bbs, E + "[30G" + E + "[7d", 6, 29, false, {}, ""},
    {"ColumnAbsoluteBacktickAndA", emulation_ansi_bbs, E + "[90`" + E + "[10`" + E + "[3a" + E + "[2e", 2, 12, false, {}, ""},
    {"PositionWithF", emulation_ansi_bbs, E + "[3;4f", 2, 3, false, {}, ""},
    {"PositionDefaults", emulation_ansi_bbs, E + "[5;5H" + E + "[H", 0, 0, false, {}, ""},
    {"PositionClearsPendingWrap", emulation_ansi_bbs, n_times('x', 80) + E + "[1;80HZ", 0, 79, true, {{0, 79, "Z", -1}, {1, 0, " ", -1}}, ""},
    {"SaveRestoreEsc78", emulation_vt102, E + "[1;32m" + E + "[3;4H" + E + "7" + E + "[0m" + E + "[10;10H" + E + "8X", 2, 4, false, {{2, 3, "X", 0x0A}}, ""},
    {"RestoreBeforeSaveHomes", emulation_vt102, E + "[31m" + E + "[5;5H" + E + "8X", 0, 1, false, {{0, 0, "X", 0x07}}, ""},
    {"SaveRestoreCsiSU", emulation_ansi_bbs, E + "[1;32m" + E + "[3;4H" + E + "[s" + E + "[0m" + E + "[10;10H" + E + "[uX", 2, 4, false, {{2, 3, "X", 0x07}}, ""},
    // scroll region and origin mode
    {"RegionOriginOff", emulation_vt102, E + "[5;20r" + E + "[10;1H", 9, 0, false, {}, ""},
    {"RegionOriginOn", emulation_vt102, E + "[5;20r" + E + "[?6h" + E + "[10;1H", 13, 0, false, {}, ""},
    {"RegionOriginOnClamped", emulation_vt102, E + "[5;20r" + E + "[?6h" + E + "[30;1H", 19, 0, false, {}, ""},
    {"RegionTopNotBelowBottom", emulation_vt102, E + "[5;20r" + E + "[20;5r" + E + "[?6h" + E + "[30;1H", 23, 0, false, {}, ""},
    {"RegionPrivateIgnored", emulation_vt102, E + "[5;20r" + E + "[?1;2r" + E + "[?6h" + E + "[99;1H", 19, 0, false, {}, ""},
    {"RegionHomesCursor", emulation_vt102, E + "[10;10H" + E + "[5;20r", 0, 0, false, {}, ""},
    {"OriginModeUpDownLimits", emulation_vt102, E + "[5;20r" + E + "[?6h" + E + "[99A" + E + "[?6l" + E + "[?6h" + E + "[99B", 19, 0, false, {}, ""},
    {"RegionScrollKeepsNothing", emulation_vt102, "keep" + E + "[5;20r" + E + "[20;1Hbottom\n", 19, 6, false, {{0, 0, "keep", -1}, {18, 0, "bottom", -1}, {19, 0, "      ", -1}}, "", 0},
    {"IndexAtLastRowOutsideRegion", emulation_vt102, E + "[5;20r" + E + "[24;1Hx\n" + E + "D", 23, 1, false, {{23, 0, "x", -1}}, ""},
    {"ReverseIndexAtTop", emulation_vt102, "one\r\ntwo" + E + "[2;3r" + E + "[2;1H" + E + "M", 1, 0, false, {{0, 0, "one", -1}, {1, 0, "   ", -1}, {2, 0, "two", -1}}, ""},
    {"ReverseIndexMovesUp", emulation_vt102, E + "[5;1H" + E + "M" + E + "E", 4, 0, false, {}, ""},
    {"InsertLines", emulation_vt102, "a\r\nb\r\nc" + E + "[2;1H" + E + "[L", 1, 0, false, {{0, 0, "a", -1}, {1, 0, " ", -1}, {2, 0, "b", -1}, {3, 0, "c", -1}}, ""},
    {"DeleteLinesVt102", emulation_vt102, "a\r\nb\r\nc" + E + "[1;1H" + E + "[M", 0, 0, false, {{0, 0, "b", -1}, {1, 0, "c", -1}, {2, 0, " ", -1}}, "", 0},
    {"DeleteLinesOutsideRegion", emulation_vt102, "a\r\nb" + E + "[3;10r" + E + "[1;1H" + E + "[2M", 0, 0, false, {{0, 0, "a", -1}, {1, 0, "b", -1}}, ""},
    {"MusicAnsi", emulation_ansi_bbs, E + "[MFGA abc\x0eX", 0, 1, false, {{0, 0, "X ", -1}}, ""},
    {"MusicEndsAtEsc", emulation_ansi_bbs, E + "[MT120" + E + "X", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"DeleteLineWithParamAnsi", emulation_ansi_bbs, "a\r\nb" + E + "[1;1H" + E + "[1M", 0, 0, false, {{0, 0, "b", -1}}, ""},
    {"DeleteLineAvatar", emulation_avatar, "a\r\nb" + E + "[1;1H" + E + "[M", 0, 0, false, {{0, 0, "b", -1}}, ""},
    {"ScrollUpDown", emulation_ansi_bbs, "a\r\nb\r\nc" + E + "[S", 2, 1, false, {{0, 0, "b", -1}, {1, 0, "c", -1}}, "", 1},
    {"ScrollDown", emulation_ansi_bbs, "a\r\nb" + E + "[2T", 1, 1, false, {{0, 0, " ", -1}, {2, 0, "a", -1}, {3, 0, "b", -1}}, ""},
    // replies
    {"IdentifyEscZ", emulation_ansi_bbs, E + "Z", 0, 0, false, {}, "\x1b[?6c"},
    {"DeviceAttributesVt102", emulation_vt102, E + "[c" + E + "[0c" + E + "[>c", 0, 0, false, {}, "\x1b[?6c\x1b[?6c"},
    {"DeviceAttributesAnsi", emulation_ansi_bbs, E + "[c", 0, 0, false, {}, "\x1b[?1;0c"},
    {"DeviceAttributesAvatar", emulation_avatar, E + "[c", 0, 0, false, {}, "\x1b[?1;0c"},
    {"StatusReport", emulation_vt102, E + "[5n" + E + "[n" + E + "[7n", 0, 0, false, {}, "\x1b[0n"},
    {"CursorReport", emulation_vt102, E + "[12;40H" + E + "[6n", 11, 39, false, {}, "\x1b[12;40R"},
    {"CursorReportOrigin", emulation_vt102, E + "[5;20r" + E + "[?6h" + E + "[3;11H" + E + "[6n", 6, 10, false, {}, "\x1b[3;11R"},
    {"AnswerbackOnEnq", emulation_ansi_bbs, "\x05", 0, 0, false, {}, "kestrova"},
    // strings, reset, controls inside sequences
    {"OscSkippedToBel", emulation_vt102, E + "]0;title\x07X", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"OscSkippedToEsc", emulation_vt102, E + "]2;t" + E + "Y", 0, 1, false, {{0, 0, "Y", -1}}, ""},
    {"FullReset", emulation_vt102, E + "[31mabc" + E + "[5;10r" + E + "[?6h" + E + "c" + E + "[99;1H", 23, 0, false, {{0, 0, "   ", 0x07}}, ""},
    {"ControlInsideSequence", emulation_ansi_bbs, "ab" + E + "[\r3Cx", 0, 4, false, {{0, 0, "ab x", -1}}, ""},
    {"EscAbandonsSequence", emulation_ansi_bbs, E + "[3" + E + "[2Cx", 0, 3, false, {{0, 2, "x", -1}}, ""},
    {"ColonAbandonsSequence", emulation_ansi_bbs, E + "[3:4Cx", 0, 3, false, {{0, 0, "4Cx", -1}}, ""},
    {"DelAbandonsSequence", emulation_ansi_bbs, E + "[3\x7f" "Cx", 0, 2, false, {{0, 0, "Cx", -1}}, ""},
    {"HighByteAbandonsSequence", emulation_ansi_bbs, E + "[3\xb0" "Cx", 0, 2, false, {{0, 0, "Cx", -1}}, ""},
    {"EscEscIgnored", emulation_ansi_bbs, E + E + "[Cx", 0, 3, false, {{0, 0, "[Cx", -1}}, ""},
    {"HashOtherIgnored", emulation_vt102, E + "#3x", 0, 1, false, {{0, 0, "x ", -1}}, ""},
    {"IntermediatesIgnored", emulation_ansi_bbs, E + "[3 Cx", 0, 4, false, {{0, 3, "x", -1}}, ""},
    {"UnknownFinalsIgnored", emulation_ansi_bbs, E + "[5ix" + E + "[1;2tx" + E + "Qx", 0, 3, false, {{0, 0, "xxx", -1}}, ""},
    {"SeventeenthParamJoinsSixteenth", emulation_ansi_bbs, E + "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;3;2mX", 0, 1, false, {{0, 0, "X", 0x02}}, ""},
    {"SixteenthParamApplies", emulation_ansi_bbs, E + "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mX", 0, 1, false, {{0, 0, "X", 0x04}}, ""},
    {"CursorHidden", emulation_vt102, E + "[?25l", 0, 0, false, {}, ""},
    // 256-colour and truecolour SGR, each taken whole as the nearest PC colour
    {"Xterm256Orange", emulation_ansi_bbs, E + "[38;5;208mX", 0, 1, false, {{0, 0, "X", 0x06}}, ""},
    {"Xterm256SystemBright", emulation_ansi_bbs, E + "[38;5;9mX", 0, 1, false, {{0, 0, "X", 0x0C}}, ""},
    {"Xterm256CubeBackground", emulation_vt102, E + "[48;5;21mX", 0, 1, false, {{0, 0, "X", 0x17}}, ""},
    {"Xterm256GrayRamp", emulation_ansi_bbs, E + "[38;5;244mX" + E + "[38;5;232mY", 0, 2, false, {{0, 0, "X", 0x07}, {0, 1, "Y", 0x00}}, ""},
    {"TrueColourBrown", emulation_ansi_bbs, E + "[38;2;170;85;0mX", 0, 1, false, {{0, 0, "X", 0x06}}, ""},
    {"TrueColourBrightBackground", emulation_ansi_bbs, E + "[48;2;255;255;255mX", 0, 1, false, {{0, 0, "X", 0xF7}}, ""},
    {"TrueColourComponentsNotApplied", emulation_ansi_bbs, E + "[38;2;1;5;7mX", 0, 1, false, {{0, 0, "X", 0x00}}, ""},
    {"IndexNotApplied", emulation_vt102, E + "[48;5;5mX", 0, 1, false, {{0, 0, "X", 0x57}}, ""},
    {"ParamsAfterTheUnitApply", emulation_ansi_bbs, E + "[38;5;2;1;48;2;0;0;170;5mX", 0, 1, false, {{0, 0, "X", 0x9A}}, ""},
    {"ColonForms", emulation_ansi_bbs, E + "[38:5:208mA" + E + "[48:2::0:0:170mB" + E + "[38:2:255:85:85mC", 0, 3, false, {{0, 0, "A", 0x06}, {0, 1, "B", 0x16}, {0, 2, "C", 0x1C}}, ""},
    {"ColonFormThenParams", emulation_ansi_bbs, E + "[38:5:4;7mX", 0, 1, false, {{0, 0, "X", 0x10}}, ""},
    {"IndexOutOfRangeIgnored", emulation_ansi_bbs, E + "[31;38;5;300;1mX", 0, 1, false, {{0, 0, "X", 0x0C}}, ""},
    {"TruncatedUnits", emulation_ansi_bbs, E + "[32;38;5mA" + E + "[38mB" + E + "[38;2;9;9mC", 0, 3, false, {{0, 0, "ABC", 0x02}}, ""},
    {"ColonOutsideColourAbandons", emulation_ansi_bbs, E + "[1:2mX", 0, 3, false, {{0, 0, "2mX", 0x07}}, ""},
    // CAN, SUB, ESC and the string terminator as a VT102 takes them
    {"CanCancelsSequence", emulation_vt102, E + "[1;5\x18mZ", 0, 2, false, {{0, 0, "mZ", 0x07}}, ""},
    {"SubCancelsSequence", emulation_ansi_bbs, E + "[2\x1a" "Cx", 0, 2, false, {{0, 0, "Cx", 0x07}}, ""},
    {"CanCancelsEscape", emulation_vt102, E + "\x18" "D", 0, 1, false, {{0, 0, "D", -1}}, ""},
    {"SubCancelsVt52Escape", emulation_vt52, E + "\x1a" "C", 0, 1, false, {{0, 0, "C", -1}}, ""},
    {"CanCancelsDesignate", emulation_vt102, E + "(\x18q", 0, 1, false, {{0, 0, "q", -1}}, ""},
    {"CanCancelsHash", emulation_vt102, E + "#\x18" "8", 0, 1, false, {{0, 0, "8 ", -1}}, ""},
    {"CanEndsString", emulation_vt102, E + "]0;title\x18X", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"SubEndsMusic", emulation_ansi_bbs, E + "[MFGA\x1aX", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"CanSubInGroundShowNothing", emulation_vt102, "a\x18\x1a" "b", 0, 2, false, {{0, 0, "ab ", -1}}, ""},
    {"EscRestartsVt102", emulation_vt102, E + E + "[2Cx", 0, 3, false, {{0, 0, "  x", -1}}, ""},
    {"EscRestartsDesignate", emulation_vt102, E + "(" + E + "[3Cx", 0, 4, false, {{0, 3, "x", -1}}, ""},
    {"OscEndedBySt", emulation_vt102, E + "]0;title" + E + "\\X", 0, 1, false, {{0, 0, "X ", -1}}, ""},
    {"DcsEndedBySt", emulation_vt102, E + "P1$r0m" + E + "\\X", 0, 1, false, {{0, 0, "X ", -1}}, ""},
    {"ApcPmSosSkipped", emulation_ansi_bbs, E + "_apc" + E + "\\" + E + "^pm\x07" + E + "Xsos" + E + "\\Y", 0, 1, false, {{0, 0, "Y ", -1}}, ""},
    {"StringThenSequence", emulation_vt102, E + "]0;t" + E + "[2Cx", 0, 3, false, {{0, 2, "x", -1}}, ""},
    {"StringThenEscapeCommand", emulation_vt102, E + "[3;4H" + E + "]0;t" + E + "7" + E + "[H" + E + "8x", 2, 4, false, {{2, 3, "x", -1}}, ""},
    {"G2AndG3DesignationsDropped", emulation_vt102, E + "*B" + E + "+0x", 0, 1, false, {{0, 0, "x ", -1}}, ""},
    {"EscIntermediatesReadToTheFinal", emulation_ansi_bbs, E + " F" + E + "%@x", 0, 1, false, {{0, 0, "x ", -1}}, ""},
    {"CanInIntermediates", emulation_vt102, E + " \x18" "F", 0, 1, false, {{0, 0, "F", -1}}, ""},
    // ESC 7 keeps the character sets and underline too, as DECSC does
    {"SaveRestoreKeepsCharacterSets", emulation_vt102, E + "[1;5H" + E + "(0" + E + ")0\x0e" + E + "7" + E + "(B" + E + ")B\x0f" + E + "[1;1Hq" + E + "8q", 0, 5, false, {{0, 0, "q   \xc4", -1}}, ""},
    {"SaveRestoreKeepsUnderline", emulation_vt102, E + "[4m" + E + "7" + E + "[24m" + E + "8X", 0, 1, false, {{0, 0, "X", 0x0F}}, ""},
    // DECREQTPARM, answered as a VT102 on this line
    {"RequestTerminalParameters", emulation_vt102, E + "[x" + E + "[1x" + E + "[2x", 0, 0, false, {}, "\x1b[2;1;1;128;128;1;0x\x1b[3;1;1;128;128;1;0x"},
    {"RequestTerminalParametersOnlyVt102", emulation_ansi_bbs, E + "[x", 0, 0, false, {}, ""},
    // DECCOLM clears, homes and resets the margins; the width stays 80
    {"ColumnModeClears", emulation_vt102, "abc" + E + "[5;20r" + E + "[10;10H" + E + "[?3lX", 0, 1, false, {{0, 0, "X  ", -1}}, "", 24},
    {"ColumnModeResetsMargins", emulation_vt102, E + "[5;20r" + E + "[?3h" + E + "[?6h" + E + "[99;1H", 23, 0, false, {}, ""},
    {"ColumnModeNeedsMarker", emulation_vt102, "abc" + E + "[3h", 0, 3, false, {{0, 0, "abc", -1}}, ""},
    // the remote's character set decoded into code page 437 cells
    {"Utf8Accented", emulation_ansi_bbs, "h\xc3\xa9llo", 0, 5, false, {{0, 0, "h\x82llo", 0x07}}, "", -1, charset_utf8},
    {"Utf8SystemctlStatus", emulation_vt102, E + "[32m\xe2\x97\x8f" + E + "[0m nginx\r\n\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 \xe2\x94\x94\xe2\x95\xb0\xe2\x94\x81\xe2\x94\x83", 1, 8, false, {{0, 0, "\x07 nginx", -1}, {0, 0, "\x07", 0x02}, {1, 0, "\xc3\xc4\xc4 \xc0\xc0\xc4\xb3", 0x07}}, "", -1, charset_utf8},
    {"Utf8BlocksAndShades", emulation_ansi_bbs, "\xe2\x96\x88\xe2\x96\x93\xe2\x96\x92\xe2\x96\x91\xe2\x96\x80\xe2\x96\x84\xe2\x96\x8c\xe2\x96\x90\xe2\x96\x81", 0, 9, false, {{0, 0, "\xdb\xb2\xb1\xb0\xdf\xdc\xdd\xde\xdc", -1}}, "", -1, charset_utf8},
    {"Utf8NearestOrQuestionMark", emulation_ansi_bbs, "\xc3\x80\xe2\x86\xbb\xe2\x80\x9cq\xe2\x80\x9d\xe2\x80\xa2\xc2\xb0\xf0\x9f\x98\x80", 0, 9, false, {{0, 0, "A?\"q\"\x07\xf8? ", -1}}, "", -1, charset_utf8},
    {"Utf8WideTakesTwoCells", emulation_ansi_bbs, "\xe4\xb8\xad|", 0, 3, false, {{0, 0, "? |", -1}}, "", -1, charset_utf8},
    {"Utf8CombiningTakesNone", emulation_ansi_bbs, "e\xcc\x81x", 0, 2, false, {{0, 0, "ex ", -1}}, "", -1, charset_utf8},
    {"Utf8Malformed", emulation_ansi_bbs, "\xc3(\x80\xc0\xaf\xed\xa0\x80\xf8Z", 0, 7, false, {{0, 0, "?(????Z", -1}}, "", -1, charset_utf8},
    {"Utf8CutShortBySequence", emulation_ansi_bbs, "\xe2\x94" + E + "[31mx", 0, 2, false, {{0, 0, "?", 0x07}, {0, 1, "x", 0x04}}, "", -1, charset_utf8},
    {"Utf8AtTheLastColumnWraps", emulation_ansi_bbs, E + "[80G\xc3\xa9\xc3\xa9", 1, 1, false, {{0, 79, "\x82", -1}, {1, 0, "\x82", -1}}, "", -1, charset_utf8},
    {"Utf8StringsSkipped", emulation_vt102, E + "]0;caf\xc3\xa9\x07X", 0, 1, false, {{0, 0, "X ", -1}}, "", -1, charset_utf8},
    {"Utf8LineGraphicsStill", emulation_vt102, E + "(0q\xe2\x94\x82", 0, 2, false, {{0, 0, "\xc4\xb3", -1}}, "", -1, charset_utf8},
    {"Latin1Accented", emulation_ansi_bbs, "caf\xe9 \xa9\xc0\x85", 0, 8, false, {{0, 0, "caf\x82 cA?", -1}}, "", -1, charset_latin1},
    {"Cp437TakesBytesAsTheyAre", emulation_ansi_bbs, "h\xc3\xa9llo", 0, 6, false, {{0, 0, "h\xc3\xa9llo", -1}}, ""},
    // VT52
    {"Vt52IgnoresCsi", emulation_vt52, "ab" + E + "[2J", 0, 4, false, {{0, 0, "ab2J", -1}}, ""},
    {"Vt52AddressHome", emulation_vt52, E + "[5;5H" + E + "Y\x20\x20", 0, 0, false, {}, ""},
    {"Vt52AddressMiddle", emulation_vt52, E + "Y\x37\x6f", 23, 79, false, {}, ""},
    {"Vt52AddressClamped", emulation_vt52, E + "Y\x7f\x7f", 23, 79, false, {}, ""},
    {"Vt52AddressLow", emulation_vt52, E + "Y\x10\x10", 0, 0, false, {}, ""},
    {"Vt52AddressControlBytes", emulation_vt52, E + "Y\x1b\x0dX", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"Vt52Moves", emulation_vt52, E + "Y\x25\x30" + E + "A" + E + "A" + E + "B" + E + "C" + E + "D" + E + "D", 4, 15, false, {}, ""},
    {"Vt52MovesStopAtEdges", emulation_vt52, E + "A" + E + "D" + E + "H", 0, 0, false, {}, ""},
    {"Vt52ReverseLineFeedScrollsAll", emulation_vt52, "top\r\n" + E + "H" + E + "I", 0, 0, false, {{0, 0, "   ", -1}, {1, 0, "top", -1}}, ""},
    {"Vt52Erase", emulation_vt52, "abcd\r\nefgh\r\nijkl" + E + "Y\x21\x22" + E + "J" + E + "H" + E + "C" + E + "C" + E + "C" + E + "K", 0, 3, false, {{0, 0, "abc ", -1}, {1, 0, "ef  ", -1}, {2, 0, "    ", -1}}, ""},
    {"Vt52Graphics", emulation_vt52, E + "Fq" + E + "Gq", 0, 2, false, {{0, 0, "\xc4q", -1}}, ""},
    {"Vt52Identify", emulation_vt52, E + "Z", 0, 0, false, {}, "\x1b/Z"},
    {"Vt52ClearsPendingWrap", emulation_vt52, n_times('x', 80) + E + "XY", 0, 79, true, {{0, 79, "Y", -1}, {1, 0, " ", -1}}, ""},
    {"DecanmMakesAVt102AVt52", emulation_vt102, E + "[?2l" + E + "Y\x25\x30" + E + "Z", 5, 16, false, {}, "\x1b/Z"},
    {"Vt52BackToAnsiMode", emulation_vt102, E + "[?2l" + E + "<" + E + "[3;4H" + E + "Z", 2, 3, false, {}, "\x1b[?6c"},
    {"Vt52EscLessOnlyAfterDecanm", emulation_vt52, E + "<" + E + "[3;4H", 0, 4, false, {{0, 0, "3;4H", -1}}, ""},
    {"DecanmOnlyFromVt102", emulation_ansi_bbs, E + "[?2l" + E + "Z", 0, 0, false, {}, "\x1b[?6c"},
    // AVATAR
    {"AvatarAttribute", emulation_avatar, "\x16\x01\x1e" "A\x16\x01\x9e" "B", 0, 2, false, {{0, 0, "AB", 0x1E}}, ""},
    {"AvatarAttributeKeepsReverse", emulation_avatar, E + "[7m\x16\x01\x1e" "A", 0, 1, false, {{0, 0, "A", 0x61}}, ""},
    {"AvatarBlink", emulation_avatar, "\x16\x01\x1e\x16\x02" "A\x16\x01\x1e" "B", 0, 2, false, {{0, 0, "A", 0x9E}, {0, 1, "B", 0x1E}}, ""},
    {"AvatarRepeatFillsRow", emulation_avatar, std::string("\x19-\x50"), 0, 79, true, {{0, 0, n_times('-', 80), -1}}, ""},
    {"AvatarRepeatZero", emulation_avatar, std::string("\x19-\x00X", 4), 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"AvatarRepeatWraps", emulation_avatar, "\x19=\x52", 1, 2, false, {{1, 0, "==", -1}}, ""},
    {"AvatarRepeatControlChar", emulation_avatar, "\x19\x1b\x02", 0, 2, false, {{0, 0, "\x1b\x1b", -1}}, ""},
    {"AvatarPositionHome", emulation_avatar, std::string("\x16\x08\x05\x05\x16\x08\x00\x00", 8), 0, 0, false, {}, ""},
    {"AvatarPositionClamped", emulation_avatar, "\x16\x08\x1e\x5a", 23, 79, false, {}, ""},
    {"AvatarPosition", emulation_avatar, "\x16\x08\x03\x05X", 2, 5, false, {{2, 4, "X", -1}}, ""},
    {"AvatarMoves", emulation_avatar, "\x16\x08\x05\x05\x16\x03\x16\x03\x16\x04\x16\x05\x16\x06\x16\x06", 3, 5, false, {}, ""},
    {"AvatarEraseLine", emulation_avatar, "abcdef\x16\x08\x01\x03\x16\x07", 0, 2, false, {{0, 0, "ab    ", -1}}, ""},
    {"AvatarUnknownCommand", emulation_avatar, "\x16\x09X", 0, 1, false, {{0, 0, "X", -1}}, ""},
    {"AvatarStillAnsi", emulation_avatar, "abc" + E + "[2J", 0, 0, false, {{0, 0, "   ", -1}}, "", 24},
    {"AvatarCommandsOnlyInAvatar", emulation_ansi_bbs, "\x16\x01\x1e" "A\x19-\x03", 0, 2, false, {{0, 0, "A-", 0x07}}, ""},
    // REP (CSI n b): the last character drawn, n more times
    {"RepCount", emulation_ansi_bbs, "A" + E + "[4b", 0, 5, false, {{0, 0, "AAAAA ", -1}}, ""},
    {"RepDefaultIsOne", emulation_ansi_bbs, "A" + E + "[b", 0, 2, false, {{0, 0, "AA ", -1}}, ""},
    {"RepZeroIsOne", emulation_vt102, "A" + E + "[0b", 0, 2, false, {{0, 0, "AA ", -1}}, ""},
    {"RepAfterARunOfText", emulation_ansi_bbs, "abc" + E + "[2b", 0, 5, false, {{0, 0, "abccc ", -1}}, ""},
    {"RepInTheRenditionInForce", emulation_ansi_bbs, "A" + E + "[31m" + E + "[b", 0, 2, false, {{0, 0, "A", 0x07}, {0, 1, "A", 0x04}}, ""},
    {"RepWithNothingBefore", emulation_ansi_bbs, E + "[5bX", 0, 1, false, {{0, 0, "X ", -1}}, ""},
    {"RepAfterAControlStillTheCharacter", emulation_ansi_bbs, "A\r\n" + E + "[2b", 1, 2, false, {{1, 0, "AA ", -1}}, ""},
    {"RepAfterAWideCharacter", emulation_ansi_bbs, "\xe4\xb8\xad" + E + "[2b", 0, 6, false, {{0, 0, "? ? ?  ", -1}}, "", -1, charset_utf8},
    {"RepAfterLineDrawing", emulation_vt102, E + "(0q" + E + "[3b", 0, 4, false, {{0, 0, "\xc4\xc4\xc4\xc4 ", -1}}, ""},
    {"RepRepeatsTheGlyphDrawn", emulation_vt102, E + "(0q" + E + "(B" + E + "[2b", 0, 3, false, {{0, 0, "\xc4\xc4\xc4 ", -1}}, ""},
    {"RepAtTheRightMarginWraps", emulation_ansi_bbs, E + "[79GA" + E + "[3b", 1, 2, false, {{0, 78, "AA", -1}, {1, 0, "AA ", -1}}, ""},
    {"RepAtTheRightMarginNoAutoWrap", emulation_vt102, E + "[?7l" + E + "[79GA" + E + "[3b", 0, 79, true, {{0, 78, "AA", -1}, {1, 0, " ", -1}}, ""},
    {"RepPendingWrapThenWraps", emulation_ansi_bbs, E + "[80GA" + E + "[b", 1, 1, false, {{0, 79, "A", -1}, {1, 0, "A ", -1}}, ""},
    {"RepInInsertMode", emulation_vt102, "xyz\r" + E + "[4hA" + E + "[2b", 0, 3, false, {{0, 0, "AAAxyz ", -1}}, ""},
    {"RepHugeCountIsAScreenful", emulation_ansi_bbs, "A" + E + "[9999bZ", 23, 2, false, {{0, 0, n_times('A', 80), -1}, {23, 0, "AZ ", -1}}, ""},
    // tab stops forward and back, the PC's glyphs for control codes (the ansi terminal type)
    {"TabForwardN", emulation_ansi_bbs, E + "[2I", 0, 16, false, {}, ""},
    {"TabForwardStopsAtTheLastColumn", emulation_ansi_bbs, E + "[20I", 0, 79, false, {}, ""},
    {"TabBackwardN", emulation_ansi_bbs, E + "[30G" + E + "[2Z", 0, 16, false, {}, ""},
    {"TabBackwardStopsAtTheFirstColumn", emulation_ansi_bbs, E + "[12G" + E + "[5Z", 0, 0, false, {}, ""},
    {"PcGlyphsForControlCodes", emulation_ansi_bbs, E + "[11m\x10\x04" + E + "[10m\x04\r", 0, 0, false, {{0, 0, "\x10\x04 ", -1}}, ""},
    {"PcGlyphsNotInVt102", emulation_vt102, E + "[11m\x04" + E + "[10m", 0, 0, false, {{0, 0, " ", -1}}, ""},
};

void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class Streams : public ::testing::TestWithParam<StreamCase> {};

void start(const StreamCase &c)
{
    fresh_terminal(c.emulation);
    session.charset = c.charset;
    copy_bounded(settings.ansback, "kestrova", sizeof settings.ansback);
}

TEST_P(Streams, WholeStream)
{
    const StreamCase &c = GetParam();
    start(c);
    feed(c.input);
    EXPECT_EQ(ts.row, c.row);
    EXPECT_EQ(ts.column, c.column);
    EXPECT_EQ(ts.pending_wrap, c.pending_wrap);
    EXPECT_EQ(recorder.cursor_row, c.row);
    EXPECT_EQ(recorder.cursor_column, c.column);
    for (const CellCheck &cell : c.cells) {
        EXPECT_EQ(term_row_text(cell.row, cell.column, static_cast<int>(cell.text.size())), cell.text)
            << "row " << cell.row << " column " << cell.column;
        if (cell.attr < 0)
            continue;
        for (size_t i = 0; i < cell.text.size(); ++i) {
            EXPECT_EQ(ts.cells[cell.row][cell.column + static_cast<int>(i)].attr, cell.attr)
                << "attribute at row " << cell.row << " column " << cell.column + static_cast<int>(i);
        }
    }
    EXPECT_EQ(term_peer_take(), c.reply);
    if (c.scrollback_count >= 0) {
        EXPECT_EQ(scrollback.count, c.scrollback_count);
    }
    EXPECT_EQ(ts.attr, term_attribute());
}

TEST_P(Streams, SplitAtEveryByte)
{
    const StreamCase &c = GetParam();
    start(c);
    feed(c.input);
    TermSnapshot whole = term_snapshot();
    for (size_t k = 1; k < c.input.size(); ++k) {
        start(c);
        feed(c.input.substr(0, k));
        feed(c.input.substr(k));
        expect_same_snapshot(whole, term_snapshot(), "split at " + std::to_string(k));
    }
    start(c);
    for (char b : c.input)
        feed(std::string(1, b));
    expect_same_snapshot(whole, term_snapshot(), "one byte at a time");
}

INSTANTIATE_TEST_SUITE_P(Emulations, Streams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase> &test) { return std::string(test.param.name); });

// What a cell holds is the character itself: a code page 437 byte as the glyph it shows,
// a decoded character as it came, so the flush can draw what the host sent.
struct CellCodeCase {
    const char *name;
    int charset;
    std::string input;
    std::u32string codes;  // columns 0.. of the first row
};

const CellCodeCase kCellCodeCases[] = {
    {"Cp437GlyphsAsTheyShow", charset_cp437, "A\xe9\xdb\xc4\x82", U"A\u0398\u2588\u2500\u00e9"},
    {"Latin1AsItCame", charset_latin1, "caf\xe9 \xa9", U"caf\u00e9 \u00a9"},
    {"Utf8KeepsWhatItDecodes", charset_utf8, "h\xc3\xa9 \xe2\x9c\x93 \xe2\x97\x8f \xe2\x86\xbb \xf0\x9f\x82\xa1",
     U"h\u00e9 \u2713 \u25cf \u21bb \U0001f0a1"},
    {"Utf8MalformedIsTheReplacementCharacter", charset_utf8, "a\xc3(\x80\xe2\x94" "b", U"a\ufffd(\ufffd\ufffdb"},
};

class CellCodes : public ::testing::TestWithParam<CellCodeCase> {};

TEST_P(CellCodes, CellsHoldTheCharacters)
{
    const CellCodeCase &c = GetParam();
    fresh_terminal(emulation_ansi_bbs);
    session.charset = c.charset;
    feed(c.input);
    std::u32string got;
    for (size_t i = 0; i < c.codes.size(); ++i)
        got += static_cast<char32_t>(ts.cells[0][i].ch);
    for (size_t i = 0; i < c.codes.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(got[i]), static_cast<uint32_t>(c.codes[i])) << "column " << i;
    EXPECT_EQ(ts.cells[0][c.codes.size()].ch, U' ');
}

INSTANTIATE_TEST_SUITE_P(Charsets, CellCodes, ::testing::ValuesIn(kCellCodeCases),
                         [](const ::testing::TestParamInfo<CellCodeCase> &test) { return std::string(test.param.name); });

// Wide characters, combining marks and the edits that cut a pair, as xterm lays them out,
// in a UTF-8 call (the streams are the UTF-8 of their literals). A row reads as UTF-8, a
// character with its marks, the right half of a wide one as '~'.
struct WideCase {
    const char *name;
    int emulation;
    std::string input;
    std::vector<std::pair<int, std::string>> rows;  // row, its cells from column 0 (trailing blanks cut)
    int row;
    int column;
    bool pending_wrap;
};

std::string row_cells(int row)
{
    std::string s;
    for (int c = 0; c < kTermColumns; ++c) {
        uint32_t ch = ts.cells[row][c].ch;
        if (cell_is_continuation(ch)) {
            s += '~';
            continue;
        }
        unsigned char bytes[kCellMaxBytes];
        s.append(reinterpret_cast<const char *>(bytes), cell_text_utf8(ch, bytes));
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

const std::string W = "\x1b";
const WideCase kWideCases[] = {
    {"WideTakesTwoCells", emulation_ansi_bbs, "a\u4e2db", {{0, "a\u4e2d~b"}}, 0, 4, false},
    {"EmojiAndFullwidthAreWide", emulation_ansi_bbs, "\U0001f600\uff21x", {{0, "\U0001f600~\uff21~x"}}, 0, 5, false},
    {"WideAtTheLastColumnGoesToTheNextLine", emulation_ansi_bbs, W + "[80G\u4e2dX", {{0, ""}, {1, "\u4e2d~X"}}, 1, 3, false},
    {"WideEndingAtTheLastColumnPendsTheWrap", emulation_ansi_bbs, W + "[79G\u4e2d", {{0, std::string(78, ' ') + "\u4e2d~"}}, 0, 79, true},
    {"WrapPendingAfterWideThenText", emulation_ansi_bbs, W + "[79G\u4e2dX", {{1, "X"}}, 1, 1, false},
    {"WideWithoutAutoWrapAtTheLastColumnNotShown", emulation_vt102, W + "[?7l" + W + "[80G\u4e2dX", {{0, std::string(79, ' ') + "X"}}, 0, 79, true},
    {"OverwritingTheRightHalfBlanksTheLeft", emulation_ansi_bbs, "\u4e2d\u6587" + W + "[2GX", {{0, " X\u6587~"}}, 0, 2, false},
    {"OverwritingTheLeftHalfBlanksTheRight", emulation_ansi_bbs, "\u4e2d\u6587" + W + "[3GX", {{0, "\u4e2d~X"}}, 0, 3, false},
    {"TextRunEndingOnALeftHalf", emulation_ansi_bbs, "\u4e2d\u6587" + W + "[1Gabc", {{0, "abc"}}, 0, 3, false},
    {"WideOverWide", emulation_ansi_bbs, "\u4e2d\u6587" + W + "[2G\u5b57", {{0, " \u5b57~"}}, 0, 3, false},
    {"InsertAtTheRightHalf", emulation_vt102, "\u4e2d\u6587" + W + "[2G" + W + "[@", {{0, "   \u6587~"}}, 0, 1, false},
    {"InsertPushesAPairOffTheEdge", emulation_vt102, W + "[79G\u4e2d" + W + "[1G" + W + "[@", {{0, ""}}, 0, 0, false},
    {"DeleteAtTheRightHalf", emulation_vt102, "\u4e2d\u6587" + W + "[2G" + W + "[P", {{0, " \u6587~"}}, 0, 1, false},
    {"DeleteHalfAPairToTheLeft", emulation_vt102, "ab\u4e2d" + W + "[1G" + W + "[3P", {{0, ""}}, 0, 0, false},
    {"EraseCharsAtTheRightHalf", emulation_vt102, "\u4e2d\u6587" + W + "[2G" + W + "[X", {{0, "  \u6587~"}}, 0, 1, false},
    {"EraseLineFromTheRightHalf", emulation_vt102, "\u4e2d\u6587" + W + "[2G" + W + "[K", {{0, ""}}, 0, 1, false},
    {"EraseLineToTheLeftHalf", emulation_vt102, "\u4e2d\u6587" + W + "[3G" + W + "[1K", {{0, ""}}, 0, 2, false},
    {"InsertModeWide", emulation_vt102, "xyz\r" + W + "[4h\u4e2d", {{0, "\u4e2d~xyz"}}, 0, 2, false},
    {"RepeatsAWideCharacter", emulation_ansi_bbs, "\u4e2d" + W + "[2b", {{0, "\u4e2d~\u4e2d~\u4e2d~"}}, 0, 6, false},
    {"CombiningJoinsTheCellBefore", emulation_ansi_bbs, "e\u0301x", {{0, "e\u0301x"}}, 0, 2, false},
    {"TwoMarksJoinOneCell", emulation_ansi_bbs, "a\u0308\u0301b", {{0, "a\u0308\u0301b"}}, 0, 2, false},
    {"CombiningAfterWideJoinsIt", emulation_ansi_bbs, "\u4e2d\u0301x", {{0, "\u4e2d\u0301~x"}}, 0, 3, false},
    {"CombiningAtTheLineStartDropped", emulation_ansi_bbs, "\u0301ab", {{0, "ab"}}, 0, 2, false},
    {"CombiningWhileTheWrapPendsJoinsTheLastColumn", emulation_ansi_bbs, W + "[80Gx\u0301y", {{0, std::string(79, ' ') + "x\u0301"}, {1, "y"}}, 1, 1, false},
    {"ZeroWidthSpaceTakesNoCell", emulation_ansi_bbs, "a\u200bb", {{0, "a\u200bb"}}, 0, 2, false},
    {"HangulJamoVowelJoinsItsConsonant", emulation_ansi_bbs, "\u1100\u1161x", {{0, "\u1100\u1161~x"}}, 0, 3, false},
    {"UnassignedIsOneReplacementCell", emulation_ansi_bbs, "a\u0378b\U000e0080c", {{0, "a\ufffdb\ufffdc"}}, 0, 5, false},
    {"OverwritingAMarkedCellDropsItsMarks", emulation_ansi_bbs, "e\u0301\rz", {{0, "z"}}, 0, 1, false},
};

void PrintTo(const WideCase &c, std::ostream *os)
{
    *os << c.name;
}

class WideCells : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideCells, LaidOutAsXtermDoes)
{
    const WideCase &c = GetParam();
    for (int split = 0; split < 2; ++split) {
        fresh_terminal(c.emulation);
        session.charset = charset_utf8;
        const std::string &stream = c.input;
        if (split == 0) {
            feed(stream);
        } else {
            for (char b : stream)
                feed(std::string(1, b));
        }
        for (const auto &[row, text] : c.rows)
            EXPECT_EQ(row_cells(row), text) << "row " << row << (split ? ", a byte at a time" : "");
        EXPECT_EQ(ts.row, c.row);
        EXPECT_EQ(ts.column, c.column);
        EXPECT_EQ(ts.pending_wrap, c.pending_wrap);
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8, WideCells, ::testing::ValuesIn(kWideCases),
                         [](const ::testing::TestParamInfo<WideCase> &test) { return std::string(test.param.name); });

// A marked character is one entry of the side table however often it is drawn, and a
// row of them still compares equal to itself.
TEST(WideCellsTable, EqualMarkedCharactersShareTheirField)
{
    fresh_terminal(emulation_ansi_bbs);
    session.charset = charset_utf8;
    feed("e\u0301 e\u0301 o\u0301");
    EXPECT_EQ(ts.cells[0][0].ch, ts.cells[0][2].ch);
    EXPECT_NE(ts.cells[0][0].ch, ts.cells[0][4].ch);
    EXPECT_EQ(cell_text_base(ts.cells[0][4].ch), U'o');
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the screen model

TEST(TermScreenModel, AttributeFromRendition)
{
    struct Row {
        const char *name;
        Rendition r;
        int attr;
    };
    const Row rows[] = {
        {"plain", {7, 0, false, false, false, false, false}, 0x07},
        {"bold", {7, 0, true, false, false, false, false}, 0x0F},
        {"underline brightens", {2, 0, false, true, false, false, false}, 0x0A},
        {"reverse bold", {3, 1, true, false, false, true, false}, 0x31},
        {"reverse bold blink", {3, 1, true, false, true, true, false}, 0xB1},
        {"concealed", {7, 4, false, false, false, false, true}, 0x44},
        {"concealed blink", {7, 4, false, false, true, false, true}, 0xC4},
        {"blink brightens background", {7, 1, false, false, true, false, false}, 0x97},
    };
    fresh_terminal(emulation_ansi_bbs);
    for (const Row &row : rows) {
        ts.rendition = row.r;
        EXPECT_EQ(term_attribute(), row.attr) << row.name;
    }
}

TEST(TermScreenModel, DefaultAttributeDropsBrightBackground)
{
    fresh_terminal(emulation_ansi_bbs);
    settings.deffg = 15;
    settings.defbg = 9;
    term_init(&recorder_host);
    EXPECT_EQ(term_default_attribute(), 0x1F);
    EXPECT_EQ(term_attribute(), 0x1F);
    EXPECT_TRUE(ts.rendition.bold);
    EXPECT_EQ(ts.cells[0][0].attr, 0x1F);
    EXPECT_EQ(ts.cells[23][79].attr, 0x1F);
}

TEST(TermScreenModel, InitAndResetState)
{
    fresh_terminal(emulation_vt102);
    EXPECT_EQ(ts.emulation, emulation_vt102);
    EXPECT_EQ(ts.rows, 24);
    EXPECT_EQ(ts.top, 0);
    EXPECT_EQ(ts.bottom, 23);
    EXPECT_TRUE(ts.auto_wrap);
    EXPECT_FALSE(ts.origin_mode || ts.insert_mode || ts.cursor_keys_app || ts.g0_graphics || ts.g1_graphics || ts.shift_out);
    for (int c = 0; c < kTermColumns; ++c)
        EXPECT_EQ(ts.tab_stop[c], c == 8 || c == 16 || c == 24 || c == 32 || c == 40 || c == 48 || c == 56 || c == 64 || c == 72) << c;
    settings.statline = 0;
    term_init(&recorder_host);
    EXPECT_EQ(ts.rows, 25);
    EXPECT_EQ(ts.bottom, 24);
    session.terminal = 9;
    term_init(&recorder_host);
    EXPECT_EQ(ts.emulation, emulation_ansi_bbs);
}

TEST(TermScreenModel, ResetShrinksRowsAndKeepsScreen)
{
    fresh_terminal(emulation_ansi_bbs);
    settings.statline = 0;
    term_init(&recorder_host);
    feed("\x1b[10;5Hy\x1b[25;5Hx");
    settings.statline = 1;
    int updates = recorder.status_changes;
    term_reset();
    EXPECT_EQ(ts.rows, 24);
    EXPECT_EQ(ts.row, 23);
    EXPECT_EQ(ts.cells[9][4].ch, 'y');  // reset does not clear
    EXPECT_EQ(recorder.status_changes, updates + 1);  // so the status line takes row 24 back
}

TEST(TermScreenModel, SetEmulationClampsAndStores)
{
    fresh_terminal(emulation_vt102);
    int updates = recorder.status_changes;
    term_set_emulation(7);
    EXPECT_EQ(ts.emulation, emulation_ansi_bbs);
    EXPECT_EQ(session.terminal, emulation_ansi_bbs);
    term_set_emulation(-1);
    EXPECT_EQ(ts.emulation, emulation_ansi_bbs);
    term_set_emulation(emulation_vt52);
    EXPECT_EQ(session.terminal, emulation_vt52);
    EXPECT_EQ(recorder.status_changes, updates + 3);
    feed("\x1b");
    term_set_emulation(emulation_vt52);
    feed("A");  // the ESC was forgotten
    EXPECT_EQ(ts.cells[0][0].ch, 'A');
    EXPECT_STREQ(term_emulation_name(emulation_avatar), "AVATAR");
}

TEST(TermScreenModel, ScrollBackCapacity)
{
    fresh_terminal(emulation_ansi_bbs);
    settings.scrollback = 0;
    term_init(&recorder_host);
    EXPECT_EQ(scrollback.capacity, 0);
    EXPECT_EQ(scrollback.lines, nullptr);
    feed(std::string(30, '\n'));
    EXPECT_EQ(scrollback.count, 0);
    settings.scrollback = 25000;
    term_init(&recorder_host);
    EXPECT_EQ(scrollback.capacity, 20000);
    settings.scrollback = -5;
    term_init(&recorder_host);
    EXPECT_EQ(scrollback.capacity, 0);
}

TEST(TermScreenModel, ScrollBackRingKeepsNewest)
{
    fresh_terminal(emulation_ansi_bbs);
    settings.scrollback = 5;
    term_init(&recorder_host);
    // Lines L0..L5 leave the top: six pushes into a store of five.
    for (int i = 0; i < 29; ++i)
        feed(std::string("L").append(std::to_string(i)).append("\r\n"));
    EXPECT_EQ(scrollback.count, 5);
    const TermCell *oldest = scrollback_line(4);
    const TermCell *newest = scrollback_line(0);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(std::string({char(oldest[0].ch), char(oldest[1].ch)}), "L1");
    EXPECT_EQ(std::string({char(newest[0].ch), char(newest[1].ch)}), "L5");
    EXPECT_EQ(scrollback_line(5), nullptr);
    EXPECT_EQ(scrollback.write_index, 1);
}

// One write that scrolls the whole screen many times, then a region, then the screen
// again: the rows and the scroll-back in the order the lines came, each line where it
// belongs, however the write is cut.
TEST(TermScreenModel, AWriteThatScrollsKeepsEveryRowInOrder)
{
    std::string stream;
    for (int i = 0; i < 40; ++i)
        stream += "A" + std::to_string(i) + "\r\n";
    stream += "\x1b[5;10r\x1b[10;1H";
    for (int i = 0; i < 7; ++i)
        stream += "\r\nR" + std::to_string(i);
    stream += "\x1b[r\x1b[24;1H";
    for (int i = 0; i < 3; ++i)
        stream += "\r\nB" + std::to_string(i);
    std::vector<std::string> want_rows;
    for (int cut : {0, 1, 7, 200}) {
        fresh_terminal(emulation_vt102);
        if (cut == 0) {
            feed(stream);
        } else {
            for (size_t at = 0; at < stream.size(); at += static_cast<size_t>(cut))
                feed(stream.substr(at, static_cast<size_t>(cut)));
        }
        std::vector<std::string> rows;
        for (int r = 0; r < ts.rows; ++r)
            rows.push_back(trimmed_row(r));
        if (cut == 0) {
            want_rows = rows;
            // Above the region A17..A20, in it R1..R6 (R0 left it); then the whole screen
            // went up three rows for the B lines.
            EXPECT_EQ(rows[0], "A20");
            EXPECT_EQ(rows[1], "R1");
            EXPECT_EQ(rows[6], "R6");
            EXPECT_EQ(rows[7], "A27");
            EXPECT_EQ(rows[19], "A39");
            EXPECT_EQ(rows[20], "");
            EXPECT_EQ(rows[21], "B0");
            EXPECT_EQ(rows[23], "B2");
            ASSERT_EQ(scrollback.count, 20);
        } else {
            EXPECT_EQ(rows, want_rows) << "written " << cut << " bytes at a time";
        }
        std::string newest = {char(scrollback_line(0)[0].ch), char(scrollback_line(0)[1].ch), char(scrollback_line(0)[2].ch)};
        EXPECT_EQ(newest, "A19") << cut;
    }
}

TEST(TermScreenModel, PartialRegionScrollStoresNothing)
{
    fresh_terminal(emulation_vt102);
    term_scroll_up(5, 20, 3);
    EXPECT_EQ(scrollback.count, 0);
    term_scroll_up(0, 23, 2);
    EXPECT_EQ(scrollback.count, 2);
    // A count beyond the height pushes the screen, then blank lines.
    fresh_terminal(emulation_vt102);
    feed("a");
    term_scroll_up(0, 23, 30);
    EXPECT_EQ(scrollback.count, 30);
    EXPECT_EQ(scrollback_line(29)[0].ch, 'a');
    EXPECT_EQ(ts.cells[0][0].ch, ' ');
    // Far more than the ring holds: all blank, the write index where 250 pushes leave it.
    fresh_terminal(emulation_vt102);
    feed("a");
    term_scroll_up(0, 23, 250);
    EXPECT_EQ(scrollback.count, 100);
    EXPECT_EQ(scrollback.write_index, 50);
    for (int age = 0; age < 100; ++age)
        EXPECT_EQ(scrollback_line(age)[0].ch, ' ') << age;
}

TEST(TermScreenModel, EraseCharsClamps)
{
    fresh_terminal(emulation_ansi_bbs);
    feed("abcdef");
    term_erase_chars(0, 3, 0);
    term_erase_chars(0, 80, 5);
    term_erase_chars(0, 2, -1);
    EXPECT_EQ(term_row_text(0, 0, 6), "abcdef");
    term_erase_chars(0, 4, 1000);
    EXPECT_EQ(term_row_text(0, 0, 6), "abcd  ");
    term_clear_rows(3, 2);
    EXPECT_EQ(term_row_text(0, 0, 4), "abcd");
}

TEST(TermScreenModel, SetRowsKeepsCursorLineVisible)
{
    fresh_terminal(emulation_ansi_bbs);
    for (int i = 0; i < 23; ++i)
        feed(std::string("R").append(std::to_string(i)).append("\r\n"));
    feed("cursor");
    ASSERT_EQ(ts.row, 23);
    int before = scrollback.count;
    term_set_rows(18);
    EXPECT_EQ(ts.rows, 18);
    EXPECT_EQ(ts.row, 17);
    EXPECT_EQ(scrollback.count, before + 6);
    EXPECT_EQ(trimmed_row(17), "cursor");
    EXPECT_EQ(trimmed_row(0), "R6");
    EXPECT_EQ(ts.bottom, 17);
    term_set_rows(0);
    EXPECT_EQ(ts.rows, 2);
    term_set_rows(30);
    EXPECT_EQ(ts.rows, 25);
}

TEST(TermScreenModel, SetRowsFromRow22)
{
    fresh_terminal(emulation_ansi_bbs);
    feed("\x1b[23;1H");
    term_set_rows(18);
    EXPECT_EQ(scrollback.count, 5);
    EXPECT_EQ(ts.row, 17);
}

TEST(TermScreenModel, Vt52ReverseLineFeedIgnoresRegion)
{
    fresh_terminal(emulation_vt102);
    feed("top\x1b[5;10r");
    term_set_emulation(emulation_vt52);
    feed("\x1bH\x1bI");
    EXPECT_EQ(trimmed_row(0), "");
    EXPECT_EQ(trimmed_row(1), "top");
}

TEST(TermScreenModel, AnswerbackInTheModemStringsNotation)
{
    fresh_terminal(emulation_vt102);
    copy_bounded(settings.ansback, "id^M^^", sizeof settings.ansback);
    feed("\x05");
    EXPECT_EQ(term_peer_take(), "id\r^");
}

TEST(TermScreenModel, CursorVisibilityAndBell)
{
    fresh_terminal(emulation_vt102);
    feed("\x1b[?25l");
    EXPECT_FALSE(recorder.cursor_visible);
    feed("\x1b[25h");  // without a marker it is not the cursor mode
    EXPECT_FALSE(recorder.cursor_visible);
    feed("\x1b[?25h\x07\x07");
    EXPECT_TRUE(recorder.cursor_visible);
    EXPECT_EQ(recorder.bells, 2);
}

TEST(TermScreenModel, HighBitStripAndLocalText)
{
    fresh_terminal(emulation_ansi_bbs);
    session.astriph = 1;
    feed("\xc1\x9b[1mB");  // 0x9B strips to ESC
    EXPECT_EQ(term_row_text(0, 0, 2), "AB");
    EXPECT_EQ(ts.cells[0][1].attr, 0x0F);
    term_show_text("\xc1\nx");
    EXPECT_EQ(ts.cells[0][2].ch, cp437_unicode[0xC1]);
    EXPECT_EQ(ts.row, 1);
    EXPECT_EQ(ts.cells[1][0].ch, 'x');
}

TEST(TermScreenModel, IceColoursFromTheSettingAndTheRemote)
{
    fresh_terminal(emulation_ansi_bbs);
    EXPECT_TRUE(ts.ice_colours);  // the default: bright backgrounds
    EXPECT_TRUE(recorder.ice_colours);
    feed("\x1b[?33l");
    EXPECT_FALSE(ts.ice_colours);
    EXPECT_FALSE(recorder.ice_colours);
    feed("\x1b[33h");  // not without the marker
    EXPECT_FALSE(recorder.ice_colours);
    feed("\x1b[?33h");
    EXPECT_TRUE(recorder.ice_colours);
    settings.icecolor = 0;
    feed("\x1b" "c");  // a reset takes the setting again
    EXPECT_FALSE(recorder.ice_colours);
    EXPECT_FALSE(ts.ice_colours);
}

TEST(TermScreenModel, SizeInForce)
{
    fresh_terminal(emulation_vt102);
    int columns = 0, rows = 0;
    term_size(&columns, &rows);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 24);
    term_set_rows(20);
    term_size(&columns, &rows);
    EXPECT_EQ(rows, 20);
}

TEST(TermScreenModel, AddLineFeedAfterCr)
{
    fresh_terminal(emulation_ansi_bbs);
    session.addlf = 1;
    feed("ab\rc");
    EXPECT_EQ(ts.row, 1);
    EXPECT_EQ(ts.cells[1][0].ch, 'c');
}

// ---------------------------------------------------------------- capture, printer echo, image

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image's message boxes read keys: give them a terminal whose input has ended.
        int ends[2];
        ASSERT_TRUE(os_pipe(ends));
        os_close(ends[1]);
        console_input_forget();
        console_use_terminal(ends[0], -1);
        fresh_terminal(emulation_ansi_bbs);
        copy_bounded(settings.printfile, dir.file("P.PRN").c_str(), sizeof settings.printfile);
        copy_bounded(settings.image, dir.file("I.IMG").c_str(), sizeof settings.image);
    }
    void TearDown() override
    {
        capture_reset();
        console_reset();
    }
    std::string captured()
    {
        capture_close();
        return read_file(dir.file("C.CAP"));
    }
    TempDir dir;
};

TEST_F(Capture, LineEndsAndAddLf)
{
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("ABC\r\nDEF");
    EXPECT_EQ(captured(), "ABC\r\nDEF");
    session.addlf = 1;
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("\rGHI\r");
    EXPECT_EQ(captured(), "ABC\r\nDEF\r\nGHI\r\n");
}

// A clock the test moves: lines stamped with the time their first byte came.
StampClock capture_clock{WallTime{LocalTime{2027, 1, 3, 9, 5, 7}, 4}, 60000};

StampClock fixed_capture_clock()
{
    return capture_clock;
}

TEST_F(Capture, StampsEachLineWithTheTimeItBegan)
{
    capture_clock = StampClock{WallTime{LocalTime{2027, 1, 3, 9, 5, 7}, 4}, 60000};
    LineStamps stamps{.mode = timestamps_time_of_day, .call_began_ms = 0, .clock = fixed_capture_clock};
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str(), stamps));
    feed("ABC");
    capture_clock.wall.millisecond = 250;  // the rest of the line comes later: its stamp stays
    feed("DEF\r\n");
    feed("\r\n");  // an empty line is a line too
    capture_clock.wall.local.second = 8;
    feed("GHI\r");
    capture_clock.wall.local.second = 9;
    feed("\x1b[2J\r\n");  // what writes nothing begins no line; its line end does
    EXPECT_EQ(captured(), "2027-01-03T09:05:07.004 ABCDEF\r\n"
                          "2027-01-03T09:05:07.250 \r\n"
                          "2027-01-03T09:05:08.250 GHI\r\n");
}

TEST_F(Capture, StampsSecondsIntoTheCallAndNothingWhenOff)
{
    capture_clock.tick_ms = 61234;
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str(),
                             LineStamps{.mode = timestamps_call_time, .call_began_ms = 60000, .clock = fixed_capture_clock}));
    feed("one\r\n");
    capture_clock.tick_ms = 60000 + 3600000;
    feed("two\r\n");
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str(),
                             LineStamps{.mode = timestamps_off, .call_began_ms = 0, .clock = fixed_capture_clock}));
    feed("three\r\n");
    EXPECT_EQ(captured(), "1.234 one\r\n3600.000 two\r\nthree\r\n");
}

TEST_F(Capture, StampsGoToTheCaptureNotThePrinterFile)
{
    printer_echo_set(true);
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str(),
                             LineStamps{.mode = timestamps_call_time, .call_began_ms = 60000, .clock = fixed_capture_clock}));
    capture_clock.tick_ms = 60005;
    feed("x\r\n");
    printer_echo_set(false);
    feed("");
    EXPECT_EQ(captured(), "0.005 x\r\n");
    capture_reset();
    EXPECT_EQ(read_file(dir.file("P.PRN")), "x\r\n");
}

TEST_F(Capture, KeepsTheBytesReceivedInUtf8)
{
    session.charset = charset_utf8;
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("h\xc3\xa9llo \xe4\xb8\xad e\xcc\x81\r\n\xe2\x94");
    feed("\x80");
    EXPECT_EQ(captured(), "h\xc3\xa9llo \xe4\xb8\xad e\xcc\x81\r\n\xe2\x94\x80");
    EXPECT_EQ(term_row_text(0, 0, 10), "h\x82llo ?  e");
}

TEST_F(Capture, BareCrFormFeedAndMovesWriteNothing)
{
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("a\r\x0c\x1b[2J\x1b" "D\x1b" "E\x1bM\x1b[S\x1b[5;5H\x1b[31mb");
    EXPECT_EQ(captured(), "ab");
}

TEST_F(Capture, WrapWritesLineEndOnlyWithAutoWrap)
{
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed(std::string(80, 'x') + "yz");
    EXPECT_EQ(captured(), std::string(80, 'x') + "\r\nyz");
    fresh_terminal(emulation_ansi_bbs);
    ASSERT_TRUE(capture_open(dir.file("D.CAP").c_str()));
    feed("\x1b[?7l" + std::string(80, 'x') + "y");
    capture_close();
    EXPECT_EQ(read_file(dir.file("D.CAP")), std::string(80, 'x') + "y");
}

TEST_F(Capture, LineGraphicsAndRepeatAreCaptured)
{
    term_set_emulation(emulation_avatar);
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("\x1b(0lqk\x1b(B\x19-\x03\x19\x0a\x01");
    EXPECT_EQ(captured(), "\xda\xc4\xbf---\r\n");
}

TEST_F(Capture, PauseAndReopen)
{
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    feed("one");
    capture_set_paused(true);
    EXPECT_TRUE(capture_is_paused());
    feed("two\r\n");
    capture_set_paused(false);
    feed("three");
    ASSERT_TRUE(capture_open(dir.file("E.CAP").c_str()));  // closes the first
    EXPECT_FALSE(capture_is_paused());
    feed("four");
    capture_close();
    EXPECT_FALSE(capture_is_open());
    EXPECT_EQ(read_file(dir.file("C.CAP")), "onethree");
    EXPECT_EQ(read_file(dir.file("E.CAP")), "four");
    EXPECT_FALSE(capture_open(dir.file("no/such/dir/F.CAP").c_str()));
    EXPECT_FALSE(capture_is_open());
}

TEST_F(Capture, PrinterEcho)
{
    feed("before");
    EXPECT_FALSE(path_exists(settings.printfile));
    printer_echo_set(true);
    EXPECT_FALSE(printer_file_is_open());  // opened by the first output
    feed("on\n");
    EXPECT_TRUE(printer_file_is_open());
    printer_echo_set(false);
    printer_echo_set(true);
    EXPECT_TRUE(printer_file_is_open());  // nothing passed in between
    printer_echo_set(false);
    feed("off");
    EXPECT_FALSE(printer_file_is_open());
    EXPECT_EQ(read_file(settings.printfile), "on\r\n");
}

// While data flows the files get what they hold at least once a second; going idle hands
// it over at once. Either way another program (or what is left after a crash) sees it.
TEST_F(Capture, FilesGetTheirTextWithinASecondWhileOpen)
{
    ASSERT_TRUE(capture_open(dir.file("C.CAP").c_str()));
    printer_echo_set(true);
    feed("one ");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    feed("two ");
    EXPECT_EQ(read_file(dir.file("C.CAP")), "one two ");
    EXPECT_EQ(read_file(settings.printfile), "one two ");
    feed("three");
    capture_flush();
    EXPECT_EQ(read_file(dir.file("C.CAP")), "one two three");
    EXPECT_EQ(read_file(settings.printfile), "one two three");
}

TEST_F(Capture, ScreenImage)
{
    feed("row zero  \r\n\r\n  row two");
    ASSERT_EQ(screen_image_save(), 1);
    std::string expected = "row zero\r\n\r\n  row two\r\n";
    for (int r = 3; r < 24; ++r)
        expected += "\r\n";
    expected += "\r\n";
    EXPECT_EQ(read_file(settings.image), expected);
    EXPECT_EQ(recorder.last_message, "Screen image appended to I.IMG");
    ASSERT_EQ(screen_image_save(), 1);
    EXPECT_EQ(read_file(settings.image), expected + expected);
    copy_bounded(settings.image, dir.file("no/such/I.IMG").c_str(), sizeof settings.image);
    EXPECT_EQ(screen_image_save(), 0);
    EXPECT_EQ(recorder.last_message, "Cannot write the screen image file.");
}

// The screen image holds a UTF-8 call's characters in UTF-8 (a malformed sequence as the
// replacement character, a wide character once, a marked one with its marks) and a code
// page 437 call's as its bytes.
TEST_F(Capture, ScreenImageInTheCallsCharacterSet)
{
    session.charset = charset_utf8;
    feed("h\xc3\xa9 \xe2\x9c\x93 \xe2\x94\x80 \xc3( \u4e2d\u6587 e\u0301!");
    ASSERT_EQ(screen_image_save(), 1);
    std::string image = read_file(settings.image);
    EXPECT_EQ(image.substr(0, image.find("\r\n")),
              "h\xc3\xa9 \xe2\x9c\x93 \xe2\x94\x80 \xef\xbf\xbd( \u4e2d\u6587 e\u0301!");
    remove(settings.image);
    session.charset = charset_cp437;
    feed("\r\n\x1b[2J\x1b[H\x82\xc4\xdb");
    ASSERT_EQ(screen_image_save(), 1);
    image = read_file(settings.image);
    EXPECT_EQ(image.substr(0, image.find("\r\n")), "\x82\xc4\xdb");
}

}  // namespace

#include "term/term_keys.h"

namespace {

// ---------------------------------------------------------------- keys to the remote

struct KeyCase {
    const char *name;
    int emulation;
    std::string before;  // received first (for example CSI ? 1 h)
    int key;
    int swapbs;
    bool doorway;
    std::string sent;
    int result;
    int charset = charset_cp437;
};

const KeyCase kKeyCases[] = {
    {"LetterAnsi", emulation_ansi_bbs, "", 'a', 0, false, "a", 1},
    {"HighCharacter", emulation_tty, "", 0xC4, 0, false, "\xc4", 1},
    {"BackspaceSendsBs", emulation_ansi_bbs, "", 8, 0, false, "\x08", 1},
    {"DelSendsDel", emulation_ansi_bbs, "", 0x7F, 0, false, "\x7f", 1},
    {"BackspaceSwapped", emulation_ansi_bbs, "", 8, 1, false, "\x7f", 1},
    {"DelSwapped", emulation_ansi_bbs, "", 0x7F, 1, false, "\x08", 1},
    {"UpVt102", emulation_vt102, "", Key::up, 0, false, "\x1b[A", 1},
    {"UpVt102App", emulation_vt102, "\x1b[?1h", Key::up, 0, false, "\x1bOA", 1},
    {"UpVt102AppOff", emulation_vt102, "\x1b[?1h\x1b[?1l", Key::up, 0, false, "\x1b[A", 1},
    {"DownLeftRightApp", emulation_vt102, "\x1b[?1h", Key::down, 0, false, "\x1bOB", 1},
    {"LeftApp", emulation_vt102, "\x1b[?1h", Key::left, 0, false, "\x1bOD", 1},
    {"RightApp", emulation_vt102, "\x1b[?1h", Key::right, 0, false, "\x1bOC", 1},
    {"UpAnsiIgnoresAppMode", emulation_ansi_bbs, "\x1b[?1h", Key::up, 0, false, "\x1b[A", 1},
    {"UpVt52", emulation_vt52, "", Key::up, 0, false, "\x1b" "A", 1},
    {"RightVt52", emulation_vt52, "", Key::right, 0, false, "\x1b" "C", 1},
    {"UpTty", emulation_tty, "", Key::up, 0, false, "", 0},
    {"F1Vt102", emulation_vt102, "", Key::fn(1), 0, false, "\x1bOP", 1},
    {"F4Vt52", emulation_vt52, "", Key::fn(4), 0, false, "\x1bS", 1},
    {"F1AnsiNothing", emulation_ansi_bbs, "", Key::fn(1), 0, false, "", 0},
    {"F5Vt102Nothing", emulation_vt102, "", Key::fn(5), 0, false, "", 0},
    {"HomeAnsi", emulation_ansi_bbs, "", Key::home, 0, false, "\x1b[H", 1},
    {"HomeVt102", emulation_vt102, "", Key::home, 0, false, "\x1b[1~", 1},
    {"EndAvatar", emulation_avatar, "", Key::end, 0, false, "\x1b[K", 1},
    {"EndVt102", emulation_vt102, "", Key::end, 0, false, "\x1b[4~", 1},
    {"InsertAnsi", emulation_ansi_bbs, "", Key::insert, 0, false, "\x1b[@", 1},
    {"InsertVt102", emulation_vt102, "", Key::insert, 0, false, "\x1b[2~", 1},
    {"InsertVt52Nothing", emulation_vt52, "", Key::insert, 0, false, "", 0},
    {"DeleteAnsi", emulation_ansi_bbs, "", Key::del, 0, false, "\x7f", 1},
    {"DeleteVt102", emulation_vt102, "", Key::del, 0, false, "\x7f", 1},
    {"DeleteTtyNothing", emulation_tty, "", Key::del, 0, false, "", 0},
    {"PageKeysNothing", emulation_vt102, "", Key::pgup, 0, false, "", 0},
    {"PageDownNothing", emulation_ansi_bbs, "", Key::pgdn, 0, false, "", 0},
    {"NoKey", emulation_ansi_bbs, "", -1, 0, false, "", 0},
    {"DoorwayAltX", emulation_ansi_bbs, "", Key::alt_x, 0, true, std::string("\x00\x2d", 2), 1},
    {"DoorwayUp", emulation_vt102, "", Key::up, 0, true, std::string("\x00\x48", 2), 1},
    {"DoorwayTty", emulation_tty, "", Key::pgdn, 0, true, std::string("\x00\x51", 2), 1},
    {"DoorwayCharacterAsUsual", emulation_ansi_bbs, "", 'x', 0, true, "x", 1},
    {"AccentCp437", emulation_ansi_bbs, "", 0x82, 0, false, "\x82", 1},
    {"AccentUtf8", emulation_ansi_bbs, "", 0x82, 0, false, "\xc3\xa9", 1, charset_utf8},
    {"BoxUtf8", emulation_vt102, "", 0xC4, 0, false, "\xe2\x94\x80", 1, charset_utf8},
    {"AsciiUtf8", emulation_vt102, "", 'a', 0, false, "a", 1, charset_utf8},
    {"BackspaceUtf8", emulation_vt102, "", 8, 1, false, "\x7f", 1, charset_utf8},
    {"AccentLatin1", emulation_ansi_bbs, "", 0x82, 0, false, "\xe9", 1, charset_latin1},
    {"BoxLatin1Missing", emulation_ansi_bbs, "", 0xC4, 0, false, "?", 1, charset_latin1},
    // a typed character code page 437 lacks
    {"CjkUtf8", emulation_vt102, "", Key::unicode_char(0x4E2D), 0, false, "\xe4\xb8\xad", 1, charset_utf8},
    {"EmojiUtf8", emulation_ansi_bbs, "", Key::unicode_char(0x1F600), 0, false, "\xf0\x9f\x98\x80", 1, charset_utf8},
    {"LatinExtendedLatin1Missing", emulation_ansi_bbs, "", Key::unicode_char(0x0141), 0, false, "?", 1, charset_latin1},
    {"CheckMarkCp437Nearest", emulation_ansi_bbs, "", Key::unicode_char(0x2713), 0, false, "\xfb", 1},
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(Keys, SendsForTheEmulation)
{
    const KeyCase &c = GetParam();
    fresh_terminal(c.emulation);
    feed(c.before);
    session.swapbs = c.swapbs;
    session.charset = c.charset;
    doorway_mode = c.doorway;
    term_peer_clear();
    EXPECT_EQ(term_send_key(c.key), c.result);
    EXPECT_EQ(term_peer_take(), c.sent);
    EXPECT_EQ(term_row_text(0, 0, 1), " ");  // nothing echoed with echo off
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase> &test) { return std::string(test.param.name); });

TEST(KeysEcho, EnterShowsNewLineAndSendsOneCr)
{
    fresh_terminal(emulation_ansi_bbs);
    session.echo = 1;
    term_send_key('h');
    term_send_key('i');
    term_send_key(0x0D);
    EXPECT_EQ(term_peer_take(), "hi\r");
    EXPECT_EQ(term_row_text(0, 0, 2), "hi");
    EXPECT_EQ(ts.row, 1);
    EXPECT_EQ(ts.column, 0);
}

TEST(KeysEcho, EchoShowsTheByteSentAndIgnoresStrip)
{
    fresh_terminal(emulation_ansi_bbs);
    session.echo = 1;
    session.astriph = 1;
    session.swapbs = 1;
    term_send_key('a');
    term_send_key(0x7F);  // sent and echoed as BS: back over the 'a', which destbs blanks
    term_send_key(0xC4);
    EXPECT_EQ(term_peer_take(), "a\x08\xc4");
    EXPECT_EQ(ts.cells[0][0].ch, cp437_unicode[0xC4]);
    EXPECT_EQ(ts.column, 1);
}

TEST(KeysEcho, ExtendedKeysAreNotEchoed)
{
    fresh_terminal(emulation_ansi_bbs);
    session.echo = 1;
    term_send_key(Key::up);
    EXPECT_EQ(term_peer_take(), "\x1b[A");
    EXPECT_EQ(ts.row, 0);
    EXPECT_EQ(ts.column, 0);
    EXPECT_EQ(term_row_text(0, 0, 3), "   ");
}

}  // namespace
