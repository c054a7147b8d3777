#include "term/term_keys.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "config/session.h"
#include "console/keyboard.h"
#include "base/run_state.h"
#include "term/remote_charset.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "term/term_transmit.h"

namespace {

// What an extended key sends per emulation; null: not translated. TTY translates none.
struct KeyRow {
    int key;
    const char *vt52;
    const char *ansi;  // ANSI-BBS and AVATAR
    const char *vt102;
    const char *vt102_app;  // VT102 with cursor-key application mode
};

constexpr KeyRow kKeys[] = {
    {Key::fn(1), "\x1bP", nullptr, "\x1bOP", "\x1bOP"},
    {Key::fn(2), "\x1bQ", nullptr, "\x1bOQ", "\x1bOQ"},
    {Key::fn(3), "\x1bR", nullptr, "\x1bOR", "\x1bOR"},
    {Key::fn(4), "\x1bS", nullptr, "\x1bOS", "\x1bOS"},
    {Key::home, nullptr, "\x1b[H", "\x1b[1~", "\x1b[1~"},
    {Key::up, "\x1b" "A", "\x1b[A", "\x1b[A", "\x1bOA"},
    {Key::left, "\x1b" "D", "\x1b[D", "\x1b[D", "\x1bOD"},
    {Key::right, "\x1b" "C", "\x1b[C", "\x1b[C", "\x1bOC"},
    {Key::end, nullptr, "\x1b[K", "\x1b[4~", "\x1b[4~"},
    {Key::down, "\x1b" "B", "\x1b[B", "\x1b[B", "\x1bOB"},
    {Key::insert, nullptr, "\x1b[@", "\x1b[2~", "\x1b[2~"},
    {Key::del, nullptr, "\x7f", "\x7f", "\x7f"},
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
    if (Key::is_unicode(key)) {
        // A character code page 437 lacks: as the remote's set has it, else its nearest glyph.
        uint32_t code = Key::unicode_of(key);
        unsigned char encoded[4];
        size_t length = 1;
        if (session.charset == charset_utf8)
            length = utf8_encode(code, encoded);
        else if (session.charset == charset_latin1)
            encoded[0] = code < 0x100 ? static_cast<unsigned char>(code) : '?';
        else
            encoded[0] = cp437_from_unicode(code);
        term_transmit_typed(encoded, static_cast<int>(length));
        if (session.echo != 0)
            echo_locally(cp437_from_unicode(code));
        return 1;
    }
    if (key < 0 || key >= 2 * Key::extended)  // not a key code
        return 0;
    if (doorway_mode && key >= Key::extended) {
        unsigned char pair[2] = {0x00, static_cast<unsigned char>(key - Key::extended)};
        term_transmit_typed(pair, 2);
        return 1;
    }
    if (key < Key::extended) {
        unsigned char c = swap_backspace(static_cast<unsigned char>(key));
        unsigned char encoded[4];
        size_t length = remote_encode(session.charset, c, encoded);
        term_transmit_typed(encoded, static_cast<int>(length));
        if (session.echo != 0)
            echo_locally(c);
        return 1;
    }
    const char *text = key_text(key);
    if (text == nullptr)
        return 0;
    term_transmit_typed(reinterpret_cast<const unsigned char *>(text), static_cast<int>(strlen(text)));
    return 1;
}
