// The SSH call's ways of logging in, against a small server made with libssh's server API
// in this process (sshd cannot check a password here without a system account's): the
// entry's password right and wrong, keyboard-interactive through the prompts (the answer
// given secretly), and a server with no way Kestrova can use. $HOME is a scratch folder.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "port/ssh_call.h"

namespace {

constexpr const char *kGreeting = "hello from the login test server\r\n";

// Accepts one session, offers `methods`, and takes "secret" as the password and "4711" as
// the answer to its one keyboard-interactive prompt; greets on the shell and closes.
class LoginServer {
public:
    explicit LoginServer(int methods) : methods_(methods)
    {
        port_ = loopback_free_port();
        bind_ = ssh_bind_new();
        ssh_key key = nullptr;
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key);
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &port_);
        listening_ = ssh_bind_listen(bind_) == SSH_OK;
        if (listening_)
            thread_ = std::thread([this] { serve(); });
    }
    ~LoginServer()
    {
        if (thread_.joinable())
            thread_.join();
        ssh_bind_free(bind_);
    }
    bool listening() const { return listening_; }
    int port() const { return port_; }

private:
    void serve()
    {
        ssh_session session = ssh_new();
        if (ssh_bind_accept(bind_, session) != SSH_OK || ssh_handle_key_exchange(session) != SSH_OK) {
            ssh_free(session);
            return;
        }
        ssh_set_auth_methods(session, methods_);
        ssh_channel channel = nullptr;
        bool shell = false;
        uint32_t begun = platform_tick_ms();
        while (!shell && platform_tick_ms() - begun < 10000) {
            ssh_message msg = ssh_message_get(session);
            if (msg == nullptr)
                break;
            int type = ssh_message_type(msg);
            int subtype = ssh_message_subtype(msg);
            if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD &&
                std::string(ssh_message_auth_password(msg)) == "secret") {
                ssh_message_auth_reply_success(msg, 0);
            } else if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
                if (!ssh_message_auth_kbdint_is_response(msg)) {
                    const char *prompts[] = {"Code from the card: "};
                    char echo[] = {0};
                    ssh_message_auth_interactive_request(msg, "Board login", "", 1, prompts, echo);
                } else if (ssh_userauth_kbdint_getnanswers(session) == 1 &&
                           std::string(ssh_userauth_kbdint_getanswer(session, 0)) == "4711") {
                    ssh_message_auth_reply_success(msg, 0);
                } else {
                    ssh_message_reply_default(msg);
                }
            } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
                channel = ssh_message_channel_request_open_reply_accept(msg);
            } else if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_PTY) {
                ssh_message_channel_request_reply_success(msg);
            } else if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_SHELL) {
                ssh_message_channel_request_reply_success(msg);
                shell = true;
            } else {
                ssh_message_reply_default(msg);
            }
            ssh_message_free(msg);
        }
        if (shell && channel != nullptr) {
            ssh_channel_write(channel, kGreeting, static_cast<uint32_t>(strlen(kGreeting)));
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
        }
        ssh_disconnect(session);
        ssh_free(session);
    }

    int methods_;
    int port_ = 0;
    ssh_bind bind_ = nullptr;
    bool listening_ = false;
    std::thread thread_;
};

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
    SshPrompts prompts{&answers, trust, answer};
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
            EXPECT_EQ(greeting, kGreeting) << c.name;
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
            EXPECT_EQ(failure.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos) << c.name;
        }
        if (c.kbdint_answer[0] != '\0') {
            EXPECT_EQ(answers.prompt_seen, "Code from the card: ") << c.name;
            EXPECT_FALSE(answers.echo_seen) << c.name;
        }
        EXPECT_EQ(answers.host_questions, 1) << c.name;  // a new key each time: asked each time
    }
}

}  // namespace
