#include "key_script.h"

#include <stdexcept>

#include "config/settings.h"
#include "os_support.h"

namespace {

constexpr int kWaitsBeforeEsc = 50;

}  // namespace

KeyScript::~KeyScript()
{
    detach();
}

void KeyScript::idle(void *self)
{
    static_cast<KeyScript *>(self)->next_key();
}

void KeyScript::next_key()
{
    seen.push_back(shadow_screen);
    if (on_wait)
        on_wait();
    if (next_ < keys_.size()) {
        KeyCode key = keys_[next_++];
        if (key != kNoKey)
            key_queue_put(key);
        return;
    }
    switch (end_) {
    case ScriptEnd::esc:
        ++extra_escapes;
        key_queue_put(Key::esc);
        break;
    case ScriptEnd::esc_later:
        if (++waits_past_end_ > kWaitsBeforeEsc) {
            ++extra_escapes;
            key_queue_put(Key::esc);
        }
        break;
    case ScriptEnd::input_closed:
        if (pipe_[1] >= 0) {
            os_close(pipe_[1]);
            pipe_[1] = -1;
        }
        break;
    }
}

void KeyScript::attach(int in_fd, int out_fd)
{
    console_use_terminal(in_fd, out_fd, KeyIdle{idle, this});
}

void KeyScript::attach_fresh(int in_fd, int out_fd)
{
    console_reset();
    console_input_forget();
    key_queue_reset();
    attach(in_fd, out_fd);
}

void KeyScript::attach_pipe(int out_fd)
{
    close_pipe();
    if (!os_pipe(pipe_))
        throw std::runtime_error("pipe failed");
    attach(pipe_[0], out_fd);
}

void KeyScript::detach()
{
    KeyIdle now = console_key_idle();
    if (now.call == idle && now.context == this) {
        int in_fd = -1, out_fd = -1;
        console_terminal_fds(&in_fd, &out_fd);
        console_use_terminal(in_fd, out_fd);
    }
    close_pipe();
}

void KeyScript::close_pipe()
{
    for (int &fd : pipe_) {
        os_close(fd);
        fd = -1;
    }
}

void KeyScript::play(std::vector<KeyCode> keys)
{
    keys_ = std::move(keys);
    next_ = 0;
    waits_past_end_ = 0;
    extra_escapes = 0;
    seen.clear();
}

bool KeyScript::seen_shows(const std::string &text) const
{
    return first_seen(text) >= 0;
}

int KeyScript::first_seen(const std::string &text) const
{
    for (size_t i = 0; i < seen.size(); ++i)
        if (screen_shows(seen[i], text))
            return static_cast<int>(i);
    return -1;
}

ScriptedConsole::ScriptedConsole(ScriptEnd end) : KeyScript(end)
{
    console_reset();
    console_input_forget();
    attach_pipe();
    menu_colours_for_tests();
}

ScriptedConsole::~ScriptedConsole()
{
    detach();
    console_input_forget();
    console_reset();
}

std::vector<KeyCode> typed(const std::string &text)
{
    std::vector<KeyCode> keys;
    for (unsigned char c : text)
        keys.push_back(c);
    return keys;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace {

// The code page 437 byte a cell shows ('?' for a character outside it); the console's
// tests have no terminal layer to ask.
unsigned char cell_byte(uint32_t code)
{
    if (code >= 0x20 && code < 0x7F)
        return static_cast<unsigned char>(code);
    for (int b = 1; b < 256; ++b)
        if (cp437_unicode[b] == code)
            return static_cast<unsigned char>(b);
    return '?';
}

}  // namespace

std::string text_at(const ShadowScreen &s, int x, int y, int width)
{
    std::string out;
    for (int i = x; i < x + width && i < kScreenColumns; ++i)
        out += static_cast<char>(cell_byte(s.cells[y][i].ch));
    return out;
}

std::string row_text(const ShadowScreen &s, int row, int x, int width)
{
    return text_at(s, x, row, width);
}

std::string row_text(int row, int x, int width)
{
    return text_at(shadow_screen, x, row, width);
}

bool screen_shows(const ShadowScreen &s, const std::string &text)
{
    for (int y = 0; y < kScreenRows; ++y)
        if (text_at(s, 0, y, kScreenColumns).find(text) != std::string::npos)
            return true;
    return false;
}

bool screen_reads(const ShadowScreen &s, const std::string &text)
{
    std::string words;
    for (int y = 0; y < kScreenRows; ++y) {
        for (int x = 0; x <= kScreenColumns; ++x) {
            unsigned char c = x < kScreenColumns ? cell_byte(s.cells[y][x].ch) : ' ';
            bool gap = c == ' ' || c == 0xB3 || c == 0xBA;  // the single and double side edges
            if (!gap)
                words += static_cast<char>(c);
            else if (!words.empty() && words.back() != ' ')
                words += ' ';
        }
    }
    return words.find(text) != std::string::npos;
}

std::string screen_text(const ShadowScreen &s)
{
    std::string out;
    for (int y = 0; y < kScreenRows; ++y)
        out += text_at(s, 0, y, kScreenColumns) + "\n";
    return out;
}

void menu_colours_for_tests()
{
    settings.mfore = 14;
    settings.mback = 1;
    settings.mbord = 11;
    settings.mbold = 15;
    settings.mbar = 3;
    settings.msel = 0;
}
