#include "ssh_login_server.h"

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "test_socket.h"

const char *const kLoginGreeting = "hello from the login test server\r\n";
const char *const kLoginPrompt = "Code from the card: ";

LoginServer::LoginServer(int methods) : methods_(methods)
{
    port_ = tsock_free_port();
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

LoginServer::~LoginServer()
{
    if (thread_.joinable()) {
        // The accept waits for a connection: one of our own ends it.
        stop_ = true;
        int wake = tsock_connect_begin(port_);
        thread_.join();
        tsock_close(wake);
    }
    ssh_bind_free(bind_);
}

void LoginServer::serve()
{
    while (!stop_) {
        ssh_session session = ssh_new();
        if (ssh_bind_accept(bind_, session) != SSH_OK || stop_) {
            ssh_free(session);
            return;
        }
        ++sessions_;
        if (ssh_handle_key_exchange(session) == SSH_OK)
            serve_one(session);
        else
            ssh_free(session);
    }
}

void LoginServer::serve_one(ssh_session session)
{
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
        if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD) {
            if (std::string(ssh_message_auth_password(msg)) == "secret") {
                ssh_message_auth_reply_success(msg, 0);
            } else {
                ++refused_logins_;
                ssh_message_reply_default(msg);
            }
        } else if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
            if (!ssh_message_auth_kbdint_is_response(msg)) {
                const char *prompts[] = {kLoginPrompt};
                char echo[] = {0};
                ssh_message_auth_interactive_request(msg, "Board login", "", 1, prompts, echo);
            } else if (ssh_userauth_kbdint_getnanswers(session) == 1 &&
                       std::string(ssh_userauth_kbdint_getanswer(session, 0)) == "4711") {
                ssh_message_auth_reply_success(msg, 0);
            } else {
                ++refused_logins_;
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
        ssh_channel_write(channel, kLoginGreeting, static_cast<uint32_t>(strlen(kLoginGreeting)));
        ssh_channel_send_eof(channel);
        ssh_channel_close(channel);
    }
    ssh_disconnect(session);
    ssh_free(session);
}
