// Kermit's packet layer on its own: the block checks, the prefixed encoding both ways in
// every coding, the Send-Init fields as C-Kermit writes them, the attribute packet and the
// auto-download detector.
#include <gtest/gtest.h>

#include <string>

#include "transfer/autodetect.h"
#include "transfer/kermit_attributes.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packets.h"
#include "transfer_fixture.h"

namespace {

TEST(KermitPackets, BlockChecksOfTheStandardString)
{
    const std::string text = "123456789";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    EXPECT_EQ(kermit_crc16(p, text.size()), 0x2189);  // CRC-16/KERMIT's check value
    std::string long_text(1000, '\0');
    for (size_t i = 0; i < long_text.size(); ++i)
        long_text[i] = static_cast<char>(i * 7);
    // The eight-byte steps against one byte at a time, over every length up to 1000.
    for (size_t n = 0; n < long_text.size(); n += 37) {
        uint16_t one = 0;
        for (size_t i = 0; i < n; ++i) {
            one ^= static_cast<unsigned char>(long_text[i]);
            for (int bit = 0; bit < 8; ++bit)
                one = static_cast<uint16_t>((one & 1) ? (one >> 1) ^ 0x8408 : one >> 1);
        }
        EXPECT_EQ(kermit_crc16(reinterpret_cast<const unsigned char *>(long_text.data()), n), one) << n;
    }
    unsigned char check[3];
    kermit_check(1, p, text.size(), check);  // sum 477: (477 + 1) & 63
    EXPECT_EQ(check[0], kermit_tochar((477 + ((477 & 0xC0) >> 6)) & 0x3F));
    kermit_check(2, p, text.size(), check);
    EXPECT_EQ(check[0], kermit_tochar((477 >> 6) & 0x3F));
    EXPECT_EQ(check[1], kermit_tochar(477 & 0x3F));
}

TEST(KermitPackets, EveryByteAndRunSurvivesEveryCoding)
{
    std::string data = random_bytes(20000, 9);
    data += std::string(500, '\0') + std::string(3, '#') + std::string(200, '~') + std::string(95, '\xff');
    for (int b = 0; b < 256; ++b)
        data += static_cast<char>(b);
    const KermitCoding codings[] = {{'#', 0, 0, false}, {'#', '&', 0, false}, {'#', 0, '~', false},
                                    {'#', '&', '~', false}, {'!', '&', '~', false}, {'#', 0, '~', true}};
    for (const KermitCoding &coding : codings) {
        SCOPED_TRACE(std::string(1, static_cast<char>(coding.qctl)) + (coding.qbin ? "&" : "-") + (coding.rept ? "~" : "-"));
        std::string decoded;
        size_t at = 0;
        while (at < data.size()) {
            unsigned char out[91];
            size_t used = 0;
            int n = kermit_encode(coding, reinterpret_cast<const unsigned char *>(data.data()) + at, data.size() - at,
                                  &used, out, static_cast<int>(sizeof out));
            ASSERT_GT(used, 0u);
            for (int i = 0; i < n; ++i) {
                if (!coding.bare_controls) {
                    EXPECT_TRUE(out[i] >= 32 && out[i] != 127) << "a control character on the line";
                }
                for (unsigned char acted_on : {0x00, 0x01, 0x03, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x1B, 0x1C, 0x1D, 0x1E,
                                               0x7F, 0x81, 0x8D, 0x90, 0x91, 0x93, 0x9B, 0x9D, 0xFF})
                    EXPECT_NE(out[i], acted_on);
                if (coding.qbin != 0) {
                    EXPECT_LT(out[i], 128) << "an 8-bit character with 8th-bit prefixing";
                }
            }
            ASSERT_GE(kermit_decode(coding, out, static_cast<size_t>(n), decoded), 0);
            at += used;
        }
        EXPECT_TRUE(decoded == data);
    }
    // A prefix cut off at the end of the field is refused, not read past.
    std::string out;
    const unsigned char cut[] = {'A', '#'};
    EXPECT_EQ(kermit_decode(KermitCoding{'#', 0, 0, false}, cut, 2, out), -1);
    const unsigned char cut_repeat[] = {'~', '%'};
    EXPECT_EQ(kermit_decode(KermitCoding{'#', 0, '~', false}, cut_repeat, 2, out), -1);
}

// C-Kermit 10's Send-Init on a clean line and with parity even.
TEST(KermitInit, CKermitsOfferAndWhatBothUse)
{
    KermitInit theirs = kermit_parse_init("~/ @-#Y3~^>J)0___N\"U1@");
    EXPECT_EQ(theirs.maxl, 94);
    EXPECT_EQ(theirs.timeout_s, 15);
    EXPECT_EQ(theirs.check_type, 3);
    EXPECT_TRUE(theirs.long_packets && theirs.windows && theirs.attributes && theirs.resend);
    EXPECT_EQ(theirs.window, 30);
    EXPECT_EQ(theirs.maxlx, 3999);
    EXPECT_TRUE(theirs.streaming);
    KermitParams serial = kermit_negotiate(kermit_local_init(false), theirs, true);
    EXPECT_EQ(serial.check_type, 3);
    EXPECT_EQ(serial.send_max, 3999);
    EXPECT_EQ(serial.window, 30);
    EXPECT_EQ(serial.send_coding.qbin, 0);
    EXPECT_EQ(serial.send_coding.rept, '~');
    EXPECT_TRUE(serial.send_coding.bare_controls);
    EXPECT_FALSE(serial.streaming);
    EXPECT_TRUE(kermit_negotiate(kermit_local_init(true), theirs, true).streaming);

    KermitParams parity = kermit_negotiate(kermit_local_init(false), kermit_parse_init("~/ @-#&3~^>J)0___N\"U1@"), false);
    EXPECT_EQ(parity.send_coding.qbin, '&');
    EXPECT_EQ(parity.receive_coding.qbin, '&');
    EXPECT_TRUE(parity.seven_bit);
    EXPECT_FALSE(parity.send_coding.bare_controls);

    // The oldest minimal offer: nothing but the first fields.
    KermitParams minimal = kermit_negotiate(kermit_local_init(false), kermit_parse_init("P* @-#N"), true);
    EXPECT_EQ(minimal.send_max, 48);
    EXPECT_EQ(minimal.check_type, 1);
    EXPECT_EQ(minimal.window, 1);
    EXPECT_EQ(minimal.send_coding.rept, 0);
    EXPECT_FALSE(minimal.send_coding.bare_controls);
    EXPECT_FALSE(minimal.attributes);
    KermitInit back = kermit_parse_init(kermit_encode_init(kermit_local_init(false)));
    EXPECT_EQ(back.maxlx, 9024);
    EXPECT_EQ(back.window, 31);
}

TEST(KermitAttributes, CKermitsPacketAndOurs)
{
    KermitAttributes a = kermit_parse_attributes(".\"U1\"\"B8#120231114 22:13:20!#1961&200000,#644-!3+!R@ ");
    EXPECT_EQ(a.size, 200000);
    EXPECT_EQ(a.date, "20231114 22:13:20");
    EXPECT_EQ(a.disposition, 'R');
    EXPECT_FALSE(a.text);
    KermitAttributes ours = kermit_parse_attributes(kermit_build_attributes(5000, 1700000000));
    EXPECT_EQ(ours.size, 5000);
    EXPECT_EQ(kermit_date_seconds(ours.date), 1700000000);
    EXPECT_EQ(kermit_date_seconds("garbage"), -1);
    EXPECT_EQ(kermit_parse_attributes("!\"12").size, 12 * 1024);  // only the size in KiB
    EXPECT_EQ(kermit_parse_attributes("1~12").size, -1);         // a length past the end
}

// The far side ends each packet with its end of line (C-Kermit: CR, some a CR LF). That is
// no answer waiting: a sender that took it for one waited a whole time-out for a packet
// nobody sent. The next packet's mark is one.
TEST(KermitPackets, AnEndOfLineAfterAPacketIsNoAnswerWaiting)
{
    transfer_test_setup();
    KermitLink link;
    kermit_link_start(link, nullptr, memory_line.line());
    std::string ack;
    kermit_build_packet(link, 'Y', 5, nullptr, 0, 0, ack);
    memory_line.feed(ack + "\n");
    KermitPacket packet;
    ASSERT_EQ(kermit_read_packet(link, packet, 1000), kKermitGood);
    EXPECT_EQ(packet.type, 'Y');
    EXPECT_EQ(kermit_input_waiting(link), 0);
    memory_line.feed("\r\n" + ack);
    EXPECT_EQ(kermit_input_waiting(link), 1);
    ASSERT_EQ(kermit_read_packet(link, packet, 1000), kKermitGood);
    EXPECT_EQ(packet.seq, 5);
    EXPECT_EQ(kermit_input_waiting(link), 0);
}

TEST(KermitAutodetect, FindsTheSendInitAcrossCallsAndWithParity)
{
    kermit_autodetect_reset();
    const std::string text = "Kermit ready\r\n\x01" "9 S~/ @-#Y3~^>";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    EXPECT_EQ(kermit_autodetect(p, static_cast<int>(text.size())), 15);  // 14 bytes before the mark
    EXPECT_EQ(kermit_autodetect(p, 16), 0);
    EXPECT_EQ(kermit_autodetect(p + 16, 2), 1);  // completed in the next call
    const unsigned char parity[] = {0x81, 0xB9, 0xA0, 0xD3};
    EXPECT_EQ(kermit_autodetect(parity, 4), 1);
    const unsigned char data_packet[] = {0x01, '9', '#', 'D'};  // not the first packet
    EXPECT_EQ(kermit_autodetect(data_packet, 4), 0);
}

}  // namespace
