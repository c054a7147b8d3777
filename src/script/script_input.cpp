#include "script/script_input.h"

#include "base/run_state.h"
#include "config/names.h"
#include "config/session.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "port/line_map.h"
#include "port/port_io.h"
#include "script/script_state.h"
#include "term/hex_dump.h"
#include "term/line_wait.h"
#include "term/remote_charset.h"
#include "term/term_emulate.h"

std::string script_received;

namespace {

constexpr size_t kKeptBytes = 64 * 1024;
constexpr int kReceiveChunk = 8192;
Utf8Decoder decoder;

void append_code(uint32_t code)
{
    char out[4];
    size_t n = 0;
    if (code < 0x80) {
        out[n++] = static_cast<char>(code);
    } else if (code < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (code >> 6));
        out[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out[n++] = static_cast<char>(0xE0 | (code >> 12));
        out[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xF0 | (code >> 18));
        out[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    script_received.append(out, n);
}

void add_byte(unsigned char byte)
{
    if (session.charset == charset_utf8) {
        uint32_t code = 0;
        switch (utf8_feed(decoder, byte, &code)) {
        case Utf8Step::done:
            append_code(code);
            break;
        case Utf8Step::bad:
            append_code(0xFFFD);
            break;
        case Utf8Step::bad_before:
            append_code(0xFFFD);
            add_byte(byte);
            break;
        case Utf8Step::more:
            break;
        }
    } else if (session.charset == charset_latin1 || byte < 0x80) {
        append_code(byte);
    } else {
        append_code(cp437_unicode[byte]);
    }
}

}  // namespace

void script_input_reset()
{
    script_received.clear();
    decoder = Utf8Decoder{};
}

void script_input_add(const unsigned char *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        add_byte(bytes[i]);
    if (script_received.size() > kKeptBytes)
        script_received.erase(0, script_received.size() - kKeptBytes);
}

bool script_input_pass(int wait_ms)
{
    static unsigned char received[kReceiveChunk];
    const ScriptHost &host = script_state.host;
    int n = port_read(received, kReceiveChunk);
    if (n > 0) {
        hex_dump_add(HexDirection::received, received, static_cast<size_t>(n));
        if (host.events != nullptr)
            modem_watch(received, n, *host.events);
        script_input_add(received, static_cast<size_t>(n));
        int shown = line_map_received(received, n);
        term_write(received, static_cast<size_t>(shown));
    }
    int keys = 0;
    for (KeyCode key; !script_state.stop && (key = key_poll()) >= 0; ++keys) {
        if (key == Key::esc)
            script_state.stop = true;
        else if (host.key != nullptr)
            host.key(key);
    }
    if (exit_requested || console_end_requested())
        script_state.stop = true;
    if (host.tick != nullptr)
        host.tick();
    else
        screen_flush();
    if (n <= 0 && keys == 0 && wait_ms > 0 && !script_state.stop)
        wait_port_or_key(wait_ms);
    return n > 0;
}
