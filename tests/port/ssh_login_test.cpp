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
    std::string worked;  // the typed password that logged in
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

void worked(void *context, const char *password)
{
    static_cast<Answers *>(context)->worked = password;
}

// Connects and logs in; "" when the shell came up (and greeted), else the failure text
// (*step says how the call ended).
std::string call(const LoginServer &server, const char *password, Answers &answers, std::string *greeting,
                 SshStep *ended = nullptr)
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
    SshPrompts prompts{&answers, trust, answer, nullptr, worked};
    SshStep step = SshStep::working;
    for (uint32_t begun = platform_tick_ms(); step == SshStep::working && platform_tick_ms() - begun < 10000;) {
        step = ssh_call_step(ssh, prompts, why, sizeof why);
        if (step == SshStep::working)
            platform_sleep_ms(5);
    }
    std::string result = step == SshStep::ready ? "" : why;
    if (ended != nullptr)
        *ended = step;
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
    constexpr int kPassword = SSH_AUTH_METHOD_PASSWORD;
    constexpr int kCard = SSH_AUTH_METHOD_INTERACTIVE;
    const std::string password_prompt = "Password for caller@127.0.0.1:";
    struct Case {
        const char *name;
        int methods;
        const char *password;  // the entry's
        const char *typed;     // the answer to the prompt, when one is asked
        std::string asked;     // the prompt asked last, "" for none
        const char *failure;   // "" to log in
        const char *kept;      // the typed password offered to be kept
        int refused_logins;    // in the server's count
    };
    const Case cases[] = {
        {"the entry's password", kPassword, "secret", "", "", "", "", 0},
        {"a wrong password, and none typed", kPassword, "guess", "", password_prompt, "wrong password", "", 1},
        {"a wrong password, then the right one typed", kPassword, "guess", "secret", password_prompt, "", "secret", 1},
        {"no password stored, none typed", kPassword, "", "", password_prompt, "no password given", "", 0},
        {"no password stored, the right one typed", kPassword, "", "secret", password_prompt, "", "secret", 0},
        {"no password stored, a wrong one typed", kPassword, "", "guess", password_prompt, "wrong password", "", 1},
        {"keyboard-interactive", kCard, "", "4711", kLoginPrompt, "", "4711", 0},
        {"keyboard-interactive answered wrong", kCard, "", "1234", kLoginPrompt, "login refused", "", 1},
        {"keyboard-interactive answered by the entry", kCard, "4711", "", "", "", "", 0},
        {"the entry's wrong there, then typed", kCard, "1234", "4711", kLoginPrompt, "", "4711", 1},
        {"the entry's wrong there, then typed wrong", kCard, "1234", "0000", kLoginPrompt, "wrong password", "", 2},
        {"a wrong password, then keyboard-interactive", kPassword | kCard, "guess", "4711", kLoginPrompt, "", "4711", 1},
        {"only keys, and none here", SSH_AUTH_METHOD_PUBLICKEY, "secret", "", "", "login refused", "", 0},
    };
    for (const Case &c : cases) {
        TempDir home;  // a known_hosts of its own: a port used again has another key
        setenv("HOME", home.path().c_str(), 1);
        LoginServer server(c.methods);
        ASSERT_TRUE(server.listening()) << c.name;
        Answers answers;
        answers.given = c.typed;
        std::string greeting;
        SshStep ended = SshStep::working;
        std::string failure = call(server, c.password, answers, &greeting, &ended);
        if (c.failure[0] == '\0') {
            EXPECT_EQ(failure, "") << c.name;
            EXPECT_EQ(greeting, kLoginGreeting) << c.name;
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
            EXPECT_EQ(failure.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos) << c.name;
            // The same call would be refused again: it is not one to redial.
            EXPECT_EQ(ended, SshStep::refused) << c.name;
        }
        EXPECT_EQ(answers.worked, c.kept) << c.name;
        EXPECT_EQ(answers.prompt_seen, c.asked) << c.name;
        if (!c.asked.empty()) {
            EXPECT_FALSE(answers.echo_seen) << c.name;
        }
        EXPECT_EQ(answers.host_questions, 1) << c.name;  // a new key each time: asked each time
        EXPECT_EQ(server.refused_logins(), c.refused_logins) << c.name;
        EXPECT_EQ(server.sessions(), 1) << c.name;
    }
}

}  // namespace
