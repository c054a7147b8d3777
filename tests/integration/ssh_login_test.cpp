// The SSH call's ways of logging in, against a small server made with libssh's server API
// in this process (sshd cannot check a password here without a system account's): the
// entry's password right and wrong, keyboard-interactive through the prompts (the answer
// given secretly), and a server with no way Kestrova can use. $HOME is a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/net.h"
#include "port/ssh_call.h"
#include "ssh_login_server.h"
#include "temp_dir.h"

namespace {

struct Answers {
    std::string given;
    std::string prompt_seen;
    bool echo_seen = true;
    int host_questions = 0;
};

bool trust(void *context, const char *, const char *fingerprint)
{
    auto *a = static_cast<Answers *>(context);
    ++a->host_questions;
    return std::string(fingerprint).rfind("SHA256:", 0) == 0;
}

bool answer(void *context, const char *prompt, bool echo, char *out, size_t size)
{
    auto *a = static_cast<Answers *>(context);
    a->prompt_seen = prompt;
    a->echo_seen = echo;
    snprintf(out, size, "%s", a->given.c_str());
    return true;
}

// Connects and logs in; "" when the shell came up (and greeted), else the failure text.
std::string call(const LoginServer &server, const char *password, Answers &answers, std::string *greeting)
{
    NetDial *dial = net_dial_start("127.0.0.1", server.port());
    int fd = -1;
    char why[160] = "";
    NetDialState state = NetDialState::pending;
    for (int i = 0; i < 500 && state == NetDialState::pending; ++i) {
        state = net_dial_poll(dial, &fd, why, sizeof why);
        platform_sleep_ms(10);
    }
    net_dial_end(dial);
    if (state != NetDialState::connected)
        return std::string("no connection: ") + why;
    NetAddress address{};
    address.kind = LineKind::ssh;
    snprintf(address.user, sizeof address.user, "caller");
    snprintf(address.host, sizeof address.host, "127.0.0.1");
    address.port = server.port();
    SshCall *ssh = ssh_call_begin(fd, address, password, "VT102", 80, 24);
    SshPrompts prompts{&answers, trust, answer, nullptr};
    SshStep step = SshStep::working;
    for (uint32_t begun = platform_tick_ms(); step == SshStep::working && platform_tick_ms() - begun < 10000;) {
        step = ssh_call_step(ssh, prompts, why, sizeof why);
        if (step == SshStep::working)
            platform_sleep_ms(5);
    }
    std::string result = step == SshStep::ready ? "" : why;
    int line = -1;
    if (step == SshStep::ready && ssh_call_run(ssh, &line)) {
        unsigned char buffer[256];
        for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 5000;) {
            int code = 0;
            int got = net_read(line, buffer, sizeof buffer, &code);
            if (got < 0)
                break;
            greeting->append(reinterpret_cast<char *>(buffer), static_cast<size_t>(got));
            if (got == 0)
                platform_sleep_ms(10);
        }
        net_close(line);
    }
    ssh_call_end(ssh);
    return result;
}

TEST(SshLogin, Ways)
{
    setenv("SSH_AUTH_SOCK", "", 1);
    struct Case {
        const char *name;
        int methods;
        const char *password;
        const char *kbdint_answer;
        const char *failure;  // "" to log in
    };
    const Case cases[] = {
        {"the entry's password", SSH_AUTH_METHOD_PASSWORD, "secret", "", ""},
        {"a wrong password", SSH_AUTH_METHOD_PASSWORD, "guess", "", "wrong password"},
        {"no password to give", SSH_AUTH_METHOD_PASSWORD, "", "", "no login method"},
        {"keyboard-interactive", SSH_AUTH_METHOD_INTERACTIVE, "", "4711", ""},
        {"keyboard-interactive answered wrong", SSH_AUTH_METHOD_INTERACTIVE, "", "1234", "login refused"},
        {"a wrong password, then keyboard-interactive", SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE, "guess",
         "4711", ""},
        {"only keys, and none here", SSH_AUTH_METHOD_PUBLICKEY, "secret", "", "login refused"},
    };
    for (const Case &c : cases) {
        TempDir home;  // a known_hosts of its own: a port used again has another key
        setenv("HOME", home.path().c_str(), 1);
        LoginServer server(c.methods);
        ASSERT_TRUE(server.listening()) << c.name;
        Answers answers;
        answers.given = c.kbdint_answer;
        std::string greeting;
        std::string failure = call(server, c.password, answers, &greeting);
        if (c.failure[0] == '\0') {
            EXPECT_EQ(failure, "") << c.name;
            EXPECT_EQ(greeting, kLoginGreeting) << c.name;
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
            EXPECT_EQ(failure.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos) << c.name;
        }
        if (c.kbdint_answer[0] != '\0') {
            EXPECT_EQ(answers.prompt_seen, kLoginPrompt) << c.name;
            EXPECT_FALSE(answers.echo_seen) << c.name;
        }
        EXPECT_EQ(answers.host_questions, 1) << c.name;  // a new key each time: asked each time
    }
}

}  // namespace
