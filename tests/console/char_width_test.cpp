// The width table against what it is made from, and against the C library's wcwidth under
// a UTF-8 locale, which tmux and most terminals on this system lay text out by.
#include <gtest/gtest.h>

#include <locale.h>
#include <wchar.h>

#include <cstdint>

#include "console/char_width.h"

namespace {

TEST(CharWidth, Table)
{
    struct Row {
        uint32_t code;
        int cells;
        const char *what;
    } rows[] = {
        {'A', 1, "ASCII"},
        {0xE9, 1, "a Latin-1 letter"},
        {0x2500, 1, "box drawing"},
        {0x25CF, 1, "a black circle, as systemd prints it"},
        {0x0301, 0, "a combining acute accent"},
        {0x20DD, 0, "an enclosing circle"},
        {0x200B, 0, "zero-width space"},
        {0x200D, 0, "zero-width joiner"},
        {0xFEFF, 0, "byte order mark"},
        {0x00AD, 1, "soft hyphen, which shows"},
        {0x0600, 1, "an Arabic number sign, which shows"},
        {0x1160, 0, "a Hangul medial vowel"},
        {0x1100, 2, "a Hangul initial consonant"},
        {0x4E2D, 2, "a CJK ideograph"},
        {0xAC00, 2, "a Hangul syllable"},
        {0x3042, 2, "hiragana"},
        {0xFF21, 2, "a fullwidth letter"},
        {0xFF61, 1, "a halfwidth katakana stop"},
        {0x1F600, 2, "an emoji"},
        {0x20000, 2, "a CJK extension B ideograph"},
        {0x0378, -1, "unassigned"},
        {0xFFFF, -1, "a noncharacter"},
        {0xD800, -1, "a surrogate"},
        {0x2028, -1, "the line separator"},
        {0xE0080, -1, "unassigned in plane 14"},
        {0xE000, 1, "private use"},
        {0x110000, -1, "past the last code point"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(char_width(r.code), r.cells) << r.what;
}

// The C library may follow another Unicode version: a code point one side does not know
// yet may differ, and glibc counts the Yijing hexagrams and the circled numbers on black
// squares wide where Unicode's East Asian Width does not. Nothing else may.
TEST(CharWidth, AgreesWithTheCLibrary)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr) << "the C.UTF-8 locale is missing";
    locale_t before = uselocale(utf8);
    int differ = 0;
    for (uint32_t code = 0xA0; code < 0x110000; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        int ours = char_width(code);
        int theirs = wcwidth(static_cast<wchar_t>(code));
        if (ours == theirs || ours < 0 || theirs < 0)
            continue;
        if ((code >= 0x4DC0 && code <= 0x4DFF) || (code >= 0x3248 && code <= 0x324F))
            continue;
        if (++differ <= 10)
            ADD_FAILURE() << std::hex << "U+" << code << ": " << ours << " cells, wcwidth " << theirs;
    }
    uselocale(before);
    freelocale(utf8);
    EXPECT_EQ(differ, 0);
}

}  // namespace
