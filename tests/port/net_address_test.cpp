// Directory numbers read as network addresses, phone numbers, or faulty addresses.
#include <gtest/gtest.h>

#include <string>

#include "port/net_address.h"

namespace {

TEST(NetAddress, Parse)
{
    struct Case {
        const char *text;
        int result;
        LineKind kind;
        const char *user;
        const char *host;
        int port;
        const char *why;  // part of the message for a fault
    };
    const Case cases[] = {
        {"telnet://bbs.example.org", 1, LineKind::telnet, "", "bbs.example.org", 23, ""},
        {"TELNET://bbs.example.org:2323/", 1, LineKind::telnet, "", "bbs.example.org", 2323, ""},
        {"ssh://bbs.example.org", 1, LineKind::ssh, "", "bbs.example.org", 22, ""},
        {"ssh://sysop@10.0.0.2:2222", 1, LineKind::ssh, "sysop", "10.0.0.2", 2222, ""},
        {"tcp://127.0.0.1:7000", 1, LineKind::tcp, "", "127.0.0.1", 7000, ""},
        {"tcp://[::1]:7000", 1, LineKind::tcp, "", "::1", 7000, ""},
        {"bbs.example.org:23", 1, LineKind::telnet, "", "bbs.example.org", 23, ""},
        {" 127.0.0.1:2323 ", 1, LineKind::telnet, "", "127.0.0.1", 2323, ""},
        {"[fe80::1]:23", 1, LineKind::telnet, "", "fe80::1", 23, ""},
        {"555-1234", 0, LineKind::serial, "", "", 0, ""},
        {"1,800,555,1234", 0, LineKind::serial, "", "", 0, ""},
        {"9W5551234", 0, LineKind::serial, "", "", 0, ""},
        {"*70,5551234", 0, LineKind::serial, "", "", 0, ""},
        {"", 0, LineKind::serial, "", "", 0, ""},
        {"tcp://host", -1, LineKind::tcp, "", "", 0, "no port"},
        {"telnet://host:0", -1, LineKind::telnet, "", "", 0, "not 1 to 65535"},
        {"telnet://host:65536", -1, LineKind::telnet, "", "", 0, "not 1 to 65535"},
        {"bbs.example.org:99999", -1, LineKind::telnet, "", "", 0, "not 1 to 65535"},
        {"telnet://host:2x", -1, LineKind::telnet, "", "", 0, "not 1 to 65535"},
        {"telnet://", -1, LineKind::telnet, "", "", 0, "no host"},
        {"telnet://ho st", -1, LineKind::telnet, "", "", 0, "not a host name"},
        {"telnet://me@host", -1, LineKind::telnet, "", "", 0, "only for ssh"},
        {"ssh://@host", -1, LineKind::ssh, "", "", 0, "user name"},
        {"ssh://a;b@host", -1, LineKind::ssh, "", "", 0, "user name"},
        {"tcp://[::1", -1, LineKind::tcp, "", "", 0, "no closing ]"},
        {"gopher://host:70", -1, LineKind::serial, "", "", 0, "unknown kind"},
    };
    for (const Case &c : cases) {
        NetAddress a{};
        char why[160];
        int result = net_address_parse(c.text, &a, why, sizeof why);
        EXPECT_EQ(result, c.result) << c.text;
        if (result == 1) {
            EXPECT_EQ(a.kind, c.kind) << c.text;
            EXPECT_STREQ(a.user, c.user) << c.text;
            EXPECT_STREQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        } else if (result < 0) {
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
}

TEST(NetAddress, ALongHostNameIsRefusedNotCut)
{
    std::string text = "telnet://" + std::string(300, 'a') + ":23";
    NetAddress a{};
    char why[160];
    EXPECT_EQ(net_address_parse(text.c_str(), &a, why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("too long"), std::string::npos) << why;
}

TEST(NetAddress, KindNames)
{
    EXPECT_STREQ(line_kind_name(LineKind::telnet), "TELNET");
    EXPECT_STREQ(line_kind_name(LineKind::ssh), "SSH");
    EXPECT_STREQ(line_kind_name(LineKind::tcp), "TCP");
    EXPECT_STREQ(line_kind_name(LineKind::serial), "");
}

}  // namespace
