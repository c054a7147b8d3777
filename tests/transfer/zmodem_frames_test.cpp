// Zmodem framing against byte sequences written out by hand from the protocol's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/zmodem_frames.h"
#include "transfer_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Masks to the low byte, so a 16-bit CRC can be passed whole: hex2(0x1234) gives "34". The digits
// come out in lower case, and the buffer holds those two plus the terminator.
std::string hex2(unsigned v)
{
    char t[3];
    snprintf(t, sizeof t, "%02x", v & 0xFF);
    return t;
}

// A hex header as the protocol writes it, built here without the library's encoder.
std::string hand_hex_header(int type, const unsigned char b[4], bool with_xon)
{
    unsigned char raw[5] = {static_cast<unsigned char>(type), b[0], b[1], b[2], b[3]};
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the B would be read as part of \x18.
    std::string s = "**\x18" "B";
    for (unsigned char c : raw)
        s += hex2(c);
    // The CRC covers the five raw bytes, not their hex digits, and goes out high byte first.
    uint16_t crc = crc16_block(raw, 5);
    s += hex2(crc >> 8) + hex2(crc);
    s += "\r\x8a";
    if (with_xon)
        s += '\x11';
    return s;
}

class ZmodemFrames : public ::testing::Test {
protected:
    // Runs before each test, but not between the cases inside one. Tests that loop over cases
    // clear the output or repeat these two calls themselves.
    void SetUp() override
    {
        transfer_test_setup();
        memory_line.install();
    }
    // Returns a copy, so a result taken here survives a later clear of the line's output.
    Bytes sent() { return memory_line.output; }
};

TEST_F(ZmodemFrames, HexHeadersAsWrittenByHand)
{
    // Positions go least significant byte first: 1000 is 0x03E8, so its bytes are E8 03 00 00.
    struct Case {
        const char *name;
        int type;
        unsigned char b[4];
        bool xon;
    } cases[] = {
        {"ZRINIT flags 0x23", ZRINIT, {0, 0, 0, 0x23}, true},
        {"ZRPOS 1000", ZRPOS, {0xE8, 0x03, 0, 0}, true},
        {"ZFIN has no XON", ZFIN, {0, 0, 0, 0}, false},
        {"ZACK has no XON", ZACK, {1, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        memory_line.output.clear();
        zm_send_hex_header(c.type, c.b);
        EXPECT_EQ(sent(), bytes_of(hand_hex_header(c.type, c.b, c.xon))) << c.name;
    }
    memory_line.output.clear();
    zm_send_hex_header(ZRINIT, cases[0].b);
    Bytes zrinit = sent();
    // Fourteen characters are the four of the prefix plus ten hex digits for the type and four
    // bytes. The literal pins their order without help from hand_hex_header; the CRC digits start
    // right after it.
    EXPECT_EQ(std::string(zrinit.begin(), zrinit.begin() + 14), std::string("**\x18" "B0100000023"));
}

TEST_F(ZmodemFrames, EscapeRule)
{
    // An escaped byte is sent as 0x18 followed by the byte XOR 0x40, so 0x0D becomes 0x18 0x4D.
    // With escape_controls off, CR is escaped only when the byte before it was 0x40 or 0xC0. With
    // it on, control bytes such as 0x01 and 0x98 are escaped too, while 0x7F still goes plain.
    struct Case {
        const char *name;
        int escape_controls;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"at sign then CR", 0, {0x40, 0x0D}, {0x40, 0x18, 0x4D}},
        {"at sign with high bit then 0x8D", 0, {0xC0, 0x8D}, {0xC0, 0x18, 0xCD}},
        {"CR after another byte", 0, {0x41, 0x0D}, {0x41, 0x0D}},
        {"always escaped", 0, {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93},
         {0x18, 0x50, 0x18, 0x51, 0x18, 0x53, 0x18, 0x58, 0x18, 0xD0, 0x18, 0xD1, 0x18, 0xD3}},
        {"plain 0x7F 0xFF 0x98 0x01", 0, {0x7F, 0xFF, 0x98, 0x01}, {0x7F, 0xFF, 0x98, 0x01}},
        {"controls escaped", 1, {0x01, 0x98, 0x0D, 0x20, 0x7F}, {0x18, 0x41, 0x18, 0xD8, 0x18, 0x4D, 0x20, 0x7F}},
    };
    for (const Case &c : cases) {
        // Whether CR is escaped depends on the byte sent before it, so each case starts from a
        // reset link. The flag is set after the reset, so the reset cannot undo it.
        zm_link_reset(memory_line.line());
        zm_link.escape_controls = c.escape_controls;
        memory_line.output.clear();
        for (unsigned char b : c.in)
            zm_send_byte(b);
        zm_flush();
        EXPECT_EQ(sent(), c.out) << c.name;
    }
}

TEST_F(ZmodemFrames, BinaryHeaderBytesCrc16AndCrc32)
{
    unsigned char b[4] = {0x10, 0x20, 0x30, 0x40};
    unsigned char raw[5] = {ZDATA, 0x10, 0x20, 0x30, 0x40};
    uint16_t c16 = crc16_block(raw, 5);
    zm_send_bin_header(ZDATA, b);
    // Binary headers start with one asterisk, not two. Of the header's own bytes only 0x10 needs
    // an escape and becomes 0x18 0x50; the CRC goes high byte first.
    Bytes want16 = {'*', 0x18, 'A', ZDATA, 0x18, 0x50, 0x20, 0x30, 0x40,
                    static_cast<unsigned char>(c16 >> 8), static_cast<unsigned char>(c16)};
    // The CRC bytes of this header need no escaping; check that before relying on it.
    ASSERT_TRUE((c16 >> 8) != 0x18 && (c16 & 0xFF) != 0x18 && (c16 >> 8) != 0x10 && (c16 & 0xFF) != 0x10);
    EXPECT_EQ(sent(), want16);

    memory_line.output.clear();
    zm_link.send_crc32 = 1;
    zm_send_bin_header(ZDATA, b);
    // The CRC-32 starts from all ones and is complemented at the end. It is taken over the raw
    // bytes, before any escaping.
    uint32_t c32 = ~crc32_block(0xFFFFFFFFu, raw, 5);
    Bytes got = sent();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[2], 'C');
    // Decode it back the long way: undo escapes, then compare the CRC least significant byte first.
    Bytes plain;
    // Starts after the three prefix bytes. An escape uses up two input bytes, hence the inner ++i:
    // 0x18 0x50 turns back into 0x10.
    for (size_t i = 3; i < got.size(); ++i)
        plain.push_back(got[i] == 0x18 ? static_cast<unsigned char>(got[++i] ^ 0x40) : got[i]);
    // One type byte, four header bytes and four CRC bytes; the loop below reads the CRC at indexes
    // 5 to 8.
    ASSERT_EQ(plain.size(), 9u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plain[5 + i], static_cast<unsigned char>(c32 >> (8 * i)));
}

TEST_F(ZmodemFrames, HeadersRoundTrip)
{
    // The values are picked for their bytes: 0x18181818 needs an escape for each one, and
    // 0x13111091 is made up of four different bytes from the always-escaped set.
    struct Case {
        const char *name;
        int hex;
        int crc32;
        int type;
        uint32_t value;
    } cases[] = {
        {"hex ZRPOS", 1, 0, ZRPOS, 123456},
        {"binary CRC-16 ZDATA", 0, 0, ZDATA, 0x18181818},
        {"binary CRC-32 ZEOF", 0, 1, ZEOF, 0x7FFFFFFF},
        {"binary CRC-32 escaped bytes", 0, 1, ZFILE, 0x13111091},
    };
    for (const Case &c : cases) {
        transfer_test_setup();
        memory_line.install();
        zm_link.send_crc32 = c.crc32;
        if (c.hex)
            zm_send_hex_header_value(c.type, c.value);
        else
            zm_send_bin_header_value(c.type, c.value);
        // The encoder's own output becomes the decoder's input, so this shows that the two agree;
        // the exact bytes are checked by the tests above.
        memory_line.feed(memory_line.output);
        EXPECT_EQ(zm_get_header(100), c.type) << c.name;
        EXPECT_EQ(zm_link.rx_header_value, c.value) << c.name;
        EXPECT_EQ(zm_link.rx_header_crc32, c.crc32) << c.name;
    }
}

TEST_F(ZmodemFrames, HeaderReadingFaults)
{
    unsigned char zero[4] = {0, 0, 0, 0};
    std::string good = hand_hex_header(ZRINIT, zero, true);
    std::string bad_crc = good;
    // Indexes 4 to 13 hold the type and the four bytes, 14 to 17 the CRC. The replacement is still
    // a valid hex digit, so the header fails on its CRC and not on its spelling.
    bad_crc[16] = bad_crc[16] == '0' ? '1' : '0';
    std::string bad_digit = good;
    // Index 5 is the second digit of the type.
    bad_digit[5] = 'x';
    std::string upper = good;
    for (char &ch : upper)
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 32);
    // Two limits are tested from both sides. Five CANs in a row cancel, while four are skipped as
    // noise and a header after them still counts. 16,384 bytes of garbage before a header are
    // accepted, one more gives kZmBad.
    struct Case {
        const char *name;
        std::string input;
        int result;
    } cases[] = {
        {"good after garbage", "garbage\r\n" + good, ZRINIT},
        {"upper-case hex digits", upper, ZRINIT},
        {"bad CRC", bad_crc, kZmBad},
        {"bad digit", bad_digit, kZmBad},
        {"five CANs", std::string(5, '\x18'), kZmCancelled},
        {"four CANs then silence", std::string(4, '\x18'), kZmTimeout},
        {"four CANs then a header", std::string(4, '\x18') + good, ZRINIT},
        {"unknown format letter, then a header", std::string("*\x18Z") + good, ZRINIT},
        {"too much garbage", std::string(16385, 'g') + good, kZmBad},
        {"just enough garbage", std::string(16384, 'g') + good, ZRINIT},
        {"nothing", "", kZmTimeout},
    };
    for (const Case &c : cases) {
        transfer_test_setup();
        memory_line.install();
        memory_line.feed(c.input);
        EXPECT_EQ(zm_get_header(10), c.result) << c.name;
    }
}

TEST_F(ZmodemFrames, HexHeaderLineEndConsumedAndXonCountedAsGarbage)
{
    unsigned char zero[4] = {0, 0, 0, 0};
    std::string one = hand_hex_header(ZRPOS, zero, true);
    // The first header ends in XON and the second does not. The reader has to step over that XON
    // to find the second, and the Z marks where reading must stop.
    memory_line.feed(one + hand_hex_header(ZACK, zero, false) + "Z");
    // The framing reads ahead of itself; the next unread byte is in its buffer.
    auto next_unread = [] {
        // Bytes already pulled into rx_ahead come before those still on the line, so the line's
        // own position counts only once that buffer is used up.
        return zm_link.rx_ahead_pos < zm_link.rx_ahead_count ? zm_link.rx_ahead[zm_link.rx_ahead_pos]
                                                             : memory_line.input[memory_line.pos];
    };
    ASSERT_EQ(zm_get_header(10), ZRPOS);
    EXPECT_EQ(next_unread(), 0x11);  // CR and 0x8A gone, XON left
    ASSERT_EQ(zm_get_header(10), ZACK);
    EXPECT_EQ(next_unread(), 'Z');
}

TEST_F(ZmodemFrames, BadBinaryHeaderShowsStatus)
{
    TransferSession session;
    transfer_open(&session, "t", 0, test_window());
    zm_link.session = &session;
    // A complete header without escapes: type, four zero bytes, and 0x12 0x34 where the CRC
    // belongs, which does not match.
    memory_line.feed(Bytes{'*', 0x18, 'A', ZDATA, 0, 0, 0, 0, 0x12, 0x34});
    EXPECT_EQ(zm_get_header(10), kZmBad);
    EXPECT_STREQ(session.status_text, "Bad header CRC");
    // The link outlives this test while the session is a local, so the pointer must be dropped
    // before the function returns. The checks above are EXPECT, not ASSERT, so that a failure
    // still reaches this line.
    zm_link.session = nullptr;
    transfer_close(&session, 0);
}

TEST_F(ZmodemFrames, DataSubpacketsRoundTripWithEachFrameEnd)
{
    Bytes every(256);
    for (int i = 0; i < 256; ++i)
        every[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (int crc32 : {0, 1}) {
        for (int end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
            // Size 0 is a subpacket with nothing but its frame end and CRC; 8192 is the largest
            // the reader accepts.
            for (size_t size : {size_t{0}, size_t{1}, size_t{256}, size_t{1024}, size_t{8192}}) {
                transfer_test_setup();
                memory_line.install();
                Bytes data(size);
                // 7 and 256 share no factor, so any 256 bytes in a row hold every value once, out
                // of order: index 37 gives 259 % 256 = 3. The sizes from 256 up therefore cover
                // every escape.
                for (size_t i = 0; i < size; ++i)
                    data[i] = every[(i * 7) % 256];
                zm_link.send_crc32 = crc32;
                zm_send_data(data.data(), static_cast<int>(size), end);
                zm_flush();  // a streamed subpacket waits for the next write otherwise
                if (end == ZCRCW) {
                    EXPECT_EQ(memory_line.output.back(), 0x11);
                }
                memory_line.feed(memory_line.output);
                // The reader takes the CRC's width from the last header received. None is read
                // here, so the test sets it by hand.
                zm_link.rx_header_crc32 = crc32;
                int length = -1;
                ASSERT_EQ(zm_read_data(&length, 10), end) << "crc32 " << crc32 << " size " << size;
                ASSERT_EQ(static_cast<size_t>(length), size);
                // An empty vector may return a null data(), which memcmp must not be given even
                // for a length of zero.
                if (size > 0) {
                    EXPECT_EQ(0, memcmp(zm_link.rx_data, data.data(), size));
                }
            }
        }
    }
}

TEST_F(ZmodemFrames, DataSubpacketFaults)
{
    // Encodes one subpacket, then sets everything up again so that the reader starts fresh and
    // expects the same CRC width. The bytes are copied out before that second setup. Call it
    // before feeding the line, not after.
    auto packet = [](const Bytes &data, int end, int crc32) {
        transfer_test_setup();
        memory_line.install();
        zm_link.send_crc32 = crc32;
        zm_send_data(data.data(), static_cast<int>(data.size()), end);
        zm_flush();
        Bytes out = memory_line.output;
        transfer_test_setup();
        memory_line.install();
        zm_link.rx_header_crc32 = crc32;
        return out;
    };
    int length = 0;

    // 8,193 data bytes: one too many, even with a correct CRC.
    for (int crc32 : {0, 1}) {
        Bytes big = packet(Bytes(8193, 'x'), ZCRCE, crc32);
        memory_line.feed(big);
        EXPECT_EQ(zm_read_data(&length, 10), kZmBad);
    }

    // A flipped data byte fails the CRC, for both CRCs.
    for (int crc32 : {0, 1}) {
        Bytes p = packet(Bytes{'a', 'b', 'c'}, ZCRCG, crc32);
        // 'a' is sent unescaped, so index 1 is 'b', which turns into 'c'. Both are plain bytes, so
        // the subpacket keeps its shape and only the CRC can tell.
        p[1] ^= 0x01;
        memory_line.feed(p);
        EXPECT_EQ(zm_read_data(&length, 10), kZmBad) << crc32;
    }

    // XON and XOFF anywhere, even between ZDLE and its byte, are dropped.
    {
        Bytes p = packet(Bytes{0x18, 'q', 0x11}, ZCRCE, 1);
        Bytes noisy;
        // The data bytes 0x18 and 0x11 travel as 0x18 0x58 and 0x18 0x51, so noise lands inside
        // both escapes. The raw 0x13 and 0x91 must vanish while the escaped 0x11 arrives as data.
        for (unsigned char b : p) {
            noisy.push_back(b);
            noisy.push_back(0x13);
            noisy.push_back(0x91);
        }
        memory_line.feed(noisy);
        ASSERT_EQ(zm_read_data(&length, 10), ZCRCE);
        EXPECT_EQ(length, 3);
        EXPECT_EQ(zm_link.rx_data[0], 0x18);
        EXPECT_EQ(zm_link.rx_data[2], 0x11);
    }

    // ZRUB0 and ZRUB1 stand for 0x7F and 0xFF; an unknown escape is an error.
    {
        memory_line.feed(Bytes{0x18, 'l', 0x18, 'm'});
        EXPECT_EQ(zm_read_byte(10), 0x7F);
        EXPECT_EQ(zm_read_byte(10), 0xFF);
        memory_line.feed(Bytes{0x18, 0x05});
        EXPECT_EQ(zm_read_byte(10), kZmBad);
        // Five CANs cancel here as well, though the first of them could also begin an escape.
        memory_line.feed(Bytes{0x18, 0x18, 0x18, 0x18, 0x18});
        EXPECT_EQ(zm_read_byte(10), kZmCancelled);
    }

    // A frame end inside the CRC, and a CRC cut short by silence.
    {
        Bytes p = packet(Bytes{'z'}, ZCRCE, 0);
        // The last CRC byte gives way to ZDLE and 'h', the letter of ZCRCE, so the reader meets a
        // frame end where it still expects CRC.
        p.resize(p.size() - 1);
        p.push_back(0x18);
        p.push_back('h');
        memory_line.feed(p);
        EXPECT_EQ(zm_read_data(&length, 10), kZmBad);
        Bytes q = packet(Bytes{'z'}, ZCRCE, 1);
        // With two bytes gone the CRC-32 cannot be completed. The input simply ends, so the result
        // is a time-out and not kZmBad.
        q.resize(q.size() - 2);
        memory_line.feed(q);
        EXPECT_EQ(zm_read_data(&length, 10), kZmTimeout);
    }
}

}  // namespace
