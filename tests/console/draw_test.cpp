// Drawing primitives and pop-ups, read back from the shadow screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/draw.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "key_script.h"

namespace {

class Draw : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        menu_colours_for_tests();
    }
};

TEST_F(Draw, MenuAttributes)
{
    EXPECT_EQ(attr_window(), 0x1E);
    EXPECT_EQ(attr_frame(), 0x1B);
    EXPECT_EQ(attr_title(), 0x1F);
    EXPECT_EQ(attr_bar(), 0x30);
    settings.mback = 31;  // out of range: cut to eight bits
    EXPECT_EQ(attr_window(), 0xFE);
}

TEST_F(Draw, TextIsClipped)
{
    screen_put_text(75, 1, "0123456789", 0x1E);
    EXPECT_EQ(row_text(1, 75, 5), "01234");
    EXPECT_EQ(shadow_screen.cells[1][79].attr, 0x1E);
    screen_put_text(-3, 2, "abcdef", 0x1E);
    EXPECT_EQ(row_text(2, 0, 4), "def ");
    screen_put_char(80, 3, 'x', 0x1E);
    screen_put_char(0, 25, 'x', 0x1E);
    screen_put_char(-1, 0, 'x', 0x1E);
    screen_put_text(0, -1, "x", 0x1E);
    for (int y = 0; y < 25; ++y)
        EXPECT_EQ(row_text(y).find('x'), std::string::npos) << y;
}

TEST_F(Draw, FieldNegativeAttributeAndPrintf)
{
    screen_put_text(0, 4, "ZZZZZZZZ", 0x1E);
    screen_put_field(0, 4, "Yes", 6, -1);
    EXPECT_EQ(row_text(4, 0, 8), "Yes   ZZ");
    EXPECT_EQ(shadow_screen.cells[4][0].attr, 0x1E);  // only characters written
    screen_put_field(0, 5, "toolong", 3, 0x07);
    EXPECT_EQ(row_text(5, 0, 4), "too ");
    screen_printf(2, 6, 0x07, "%03d-%s", 7, "x");
    EXPECT_EQ(row_text(6, 0, 8), "  007-x ");
    std::string big(600, 'w');
    screen_printf(0, 7, 0x07, "%s", big.c_str());
    EXPECT_EQ(row_text(7), std::string(80, 'w'));
}

TEST_F(Draw, LinesFillAndAttributes)
{
    screen_hline(2, 8, 5, 0xC3, 0xC4, 0xB4, 0x07);
    EXPECT_EQ(row_text(8, 2, 5), "\xc3\xc4\xc4\xc4\xb4");
    screen_hline(10, 8, 1, 'L', 'M', 'R', 0x07);
    EXPECT_EQ(row_text(8, 10, 2), "R ");
    screen_fill(78, 23, 5, 5, '#', 0x4F);
    EXPECT_EQ(row_text(23, 77, 3), " ##");
    EXPECT_EQ(row_text(24, 77, 3), " ##");
    screen_set_attr(78, 10, 10, 0x2A);
    EXPECT_EQ(shadow_screen.cells[10][77].attr, 0x07);
    EXPECT_EQ(shadow_screen.cells[10][79].attr, 0x2A);
    EXPECT_EQ(shadow_screen.cells[10][79].ch, ' ');
}

TEST_F(Draw, CursorIsClamped)
{
    cursor_goto(-5, 30);
    EXPECT_EQ(shadow_screen.cursor_column, 0);
    EXPECT_EQ(shadow_screen.cursor_row, 24);
    cursor_goto(200, -1);
    EXPECT_EQ(shadow_screen.cursor_column, 79);
    EXPECT_EQ(shadow_screen.cursor_row, 0);
    cursor_show(5);
    EXPECT_EQ(shadow_screen.cursor_visible, 1);
    cursor_show(0);
    EXPECT_EQ(shadow_screen.cursor_visible, 0);
}

TEST_F(Draw, FrameWithTitle)
{
    popup_frame(10, 5, 20, 4, "Find text");
    EXPECT_EQ(row_text(5, 10, 20), "\xd5\xcd\xb5 Find text \xc6\xcd\xcd\xcd\xcd\xb8");
    EXPECT_EQ(row_text(6, 10, 20), "\xb3" + std::string(18, ' ') + "\xb3");
    EXPECT_EQ(row_text(8, 10, 20), "\xd4" + std::string(18, '\xcd') + "\xbe");
    EXPECT_EQ(shadow_screen.cells[5][10].attr, 0x1B);
    EXPECT_EQ(shadow_screen.cells[5][14].attr, 0x1F);  // title
    EXPECT_EQ(shadow_screen.cells[5][13].attr, 0x1B);
    EXPECT_EQ(shadow_screen.cells[6][11].attr, 0x1E);  // interior
}

TEST_F(Draw, LongTitleRunsPastTheCorner)
{
    popup_frame(60, 2, 12, 3, "A long title here");
    EXPECT_EQ(row_text(2, 60, 20), "\xd5\xcd\xb5 A long title her");
    EXPECT_EQ(shadow_screen.cells[2][71].ch, 't');  // the corner is overwritten
}

TEST_F(Draw, FrameCornersOnlyWhenTheyFit)
{
    popup_frame(75, 22, 10, 5, nullptr);
    EXPECT_EQ(shadow_screen.cells[22][75].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(row_text(22, 76, 4), "\xcd\xcd\xcd\xcd");
    EXPECT_EQ(row_text(24, 75, 5), "\xb3    ");
}

TEST_F(Draw, PopupSavesClampsAndRestores)
{
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            shadow_screen.cells[y][x] = ScreenCell{static_cast<uint8_t>('A' + (x + y) % 26), static_cast<uint8_t>(x + y)};
    ShadowScreen before = shadow_screen;
    cursor_goto(3, 4);
    cursor_show(1);
    Popup *p = popup_open(70, 20, 20, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 70);
    EXPECT_EQ(p->width, 10);
    EXPECT_EQ(p->height, 5);
    popup_frame(70, 20, 20, 10, "T");
    cursor_goto(70, 20);
    cursor_show(0);
    screen_put_char(0, 0, '!', 0x07);  // outside the pop-up: not restored
    popup_close(p);
    EXPECT_EQ(shadow_screen.cells[0][0].ch, '!');
    shadow_screen.cells[0][0] = before.cells[0][0];
    EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells), 0);
    EXPECT_EQ(shadow_screen.cursor_column, 3);
    EXPECT_EQ(shadow_screen.cursor_row, 4);
    EXPECT_EQ(shadow_screen.cursor_visible, 1);
    popup_close(nullptr);

    Popup *q = popup_open(-4, -2, 10, 3);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->x, 0);
    EXPECT_EQ(q->y, 0);
    popup_close(q);
}

TEST_F(Draw, NestedPopupsRestoreExactly)
{
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            shadow_screen.cells[y][x] = ScreenCell{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y)};
    ShadowScreen before = shadow_screen;
    Popup *a = popup_open(5, 3, 40, 12);
    popup_frame(5, 3, 40, 12, "First");
    Popup *b = popup_open(20, 8, 50, 10);
    popup_frame(20, 8, 50, 10, "Second");
    Popup *c = popup_open(0, 0, 80, 25);
    popup_frame(0, 0, 80, 25, "Third");
    popup_close(c);
    popup_close(b);
    popup_close(a);
    EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells), 0);
}

}  // namespace
