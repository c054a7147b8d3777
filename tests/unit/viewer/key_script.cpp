/*
 * Feeds a prepared list of keys to code that blocks waiting for input. The idle hook does the
 * work: at each wait it copies the shadow screen and then queues one key, so screen n shows the
 * state before key n is read. When the keys run out it closes the pipe's write end, which a reader
 * sees as end of input. The script sits in file-level variables that the hook and the class share,
 * so two live objects would overwrite each other.
 */
#include "key_script.h"

#include <unistd.h>

#include <stdexcept>

#include "config/settings.h"
#include "console/widgets.h"

namespace {

std::vector<KeyCode> script;
size_t script_next = 0;
std::vector<ShadowScreen> seen;
int input_reader = -1;
int input_writer = -1;

void next_key()
{
    seen.push_back(shadow_screen);
    if (script_next < script.size()) {
        key_queue_put(script[script_next++]);
    } else if (input_writer >= 0) {
        close(input_writer);
        input_writer = -1;
    }
}

}  // namespace

KeyScript::KeyScript()
{
    console_reset();
    console_input_forget();
    widgets_reset();
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    input_reader = fds[0];
    input_writer = fds[1];
    console_use_terminal(input_reader, -1);
    settings.mfore = 14;
    settings.mback = 1;
    settings.mbord = 11;
    settings.mbold = 15;
    settings.mbar = 3;
    settings.msel = 0;
    script.clear();
    script_next = 0;
    seen.clear();
    key_set_idle_hook(next_key);
}

KeyScript::~KeyScript()
{
    key_set_idle_hook(nullptr);
    close(input_reader);
    // next_key may already have closed the writer; the -1 keeps the descriptor from being closed
    // twice.
    if (input_writer >= 0)
        close(input_writer);
    input_reader = input_writer = -1;
    console_input_forget();
    console_reset();
    console_use_terminal(0, 1);
}

void KeyScript::play(std::vector<KeyCode> keys)
{
    script = std::move(keys);
    // The kept screens are not cleared, so their numbering runs on across several plays.
    script_next = 0;
}

const std::vector<ShadowScreen> &KeyScript::screens() const
{
    return seen;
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

std::string row_text(const ShadowScreen &s, int row, int x, int width)
{
    std::string out;
    for (int i = x; i < x + width && i < kScreenColumns; ++i)
        out += static_cast<char>(s.cells[row][i].ch);
    return out;
}

std::string screen_text(const ShadowScreen &s)
{
    std::string out;
    for (int r = 0; r < kScreenRows; ++r)
        out += row_text(s, r) + "\n";
    return out;
}
