#include "term/term_keys.h"

#include <algorithm>
#include <iterator>

#include "config/session.h"
#include "base/run_state.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "term/term_transmit.h"

namespace {

constexpr int kExtended = 256;

// What an extended key sends per emulation; null: not translated. TTY translates none.
struct KeyRow {
    int key;
    const char *vt52;
    const char *ansi;  // ANSI-BBS and AVATAR
    const char *vt102;
    const char *vt102_app;  // VT102 with cursor-key application mode
};

constexpr KeyRow kKeys[] = {
    {315, "\x1bP", nullptr, "\x1bOP", "\x1bOP"},        // F1
    {316, "\x1bQ", nullptr, "\x1bOQ", "\x1bOQ"},        // F2
    {317, "\x1bR", nullptr, "\x1bOR", "\x1bOR"},        // F3
    {318, "\x1bS", nullptr, "\x1bOS", "\x1bOS"},        // F4
    {327, nullptr, "\x1b[H", "\x1b[1~", "\x1b[1~"},     // Home
    {328, "\x1b" "A", "\x1b[A", "\x1b[A", "\x1bOA"},    // Up
    {331, "\x1b" "D", "\x1b[D", "\x1b[D", "\x1bOD"},    // Left
    {333, "\x1b" "C", "\x1b[C", "\x1b[C", "\x1bOC"},    // Right
    {335, nullptr, "\x1b[K", "\x1b[4~", "\x1b[4~"},     // End
    {336, "\x1b" "B", "\x1b[B", "\x1b[B", "\x1bOB"},    // Down
    {338, nullptr, "\x1b[@", "\x1b[2~", "\x1b[2~"},     // Insert
    {339, nullptr, "\x7f", "\x7f", "\x7f"},             // Delete
};

const char *key_text(int key)
{
    const KeyRow *end = std::end(kKeys);
    const KeyRow *row = std::find_if(std::begin(kKeys), end, [key](const KeyRow &r) { return r.key == key; });
    if (row == end)
        return nullptr;
    switch (term_screen.emulation) {
    case emulation_tty:
        return nullptr;
    case emulation_vt52:
        return row->vt52;
    case emulation_vt102:
        return term_screen.cursor_keys_app ? row->vt102_app : row->vt102;
    default:
        return row->ansi;
    }
}

unsigned char swap_backspace(unsigned char c)
{
    if (session.swapbs == 0)
        return c;
    if (c == 0x08)
        return 0x7F;
    if (c == 0x7F)
        return 0x08;
    return c;
}

void echo_locally(unsigned char c)
{
    static const unsigned char lf = 0x0A;
    term_write_local(&c, 1);
    if (c == 0x0D)
        term_write_local(&lf, 1);
}

}  // namespace

int term_send_key(int key)
{
    if (key < 0 || key >= 2 * kExtended)  // not a key code
        return 0;
    if (doorway_mode && key >= kExtended) {
        unsigned char pair[2] = {0x00, static_cast<unsigned char>(key - kExtended)};
        term_transmit(pair, 2);
        return 1;
    }
    if (key < kExtended) {
        unsigned char c = swap_backspace(static_cast<unsigned char>(key));
        term_transmit_byte(c);
        if (session.echo != 0)
            echo_locally(c);
        return 1;
    }
    const char *text = key_text(key);
    if (text == nullptr)
        return 0;
    term_transmit_text(text);
    return 1;
}
