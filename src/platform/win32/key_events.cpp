#include "platform/win32/key_events.h"

#include <cstdio>

namespace {

enum class Form { csi_letter, csi_tilde, ss3_letter };

struct SpecialKey {
    WORD vk;
    Form form;
    int code;  // the letter or the number before '~'
};

// The xterm sequences: ESC [ A, ESC [ 1 ; m A, ESC O P, ESC [ 15 ~, ESC [ 15 ; m ~.
constexpr SpecialKey kSpecial[] = {
    {VK_UP, Form::csi_letter, 'A'},     {VK_DOWN, Form::csi_letter, 'B'},
    {VK_RIGHT, Form::csi_letter, 'C'},  {VK_LEFT, Form::csi_letter, 'D'},
    {VK_HOME, Form::csi_letter, 'H'},   {VK_END, Form::csi_letter, 'F'},
    {VK_INSERT, Form::csi_tilde, 2},    {VK_DELETE, Form::csi_tilde, 3},
    {VK_PRIOR, Form::csi_tilde, 5},     {VK_NEXT, Form::csi_tilde, 6},
    {VK_F1, Form::ss3_letter, 'P'},     {VK_F2, Form::ss3_letter, 'Q'},
    {VK_F3, Form::ss3_letter, 'R'},     {VK_F4, Form::ss3_letter, 'S'},
    {VK_F5, Form::csi_tilde, 15},       {VK_F6, Form::csi_tilde, 17},
    {VK_F7, Form::csi_tilde, 18},       {VK_F8, Form::csi_tilde, 19},
    {VK_F9, Form::csi_tilde, 20},       {VK_F10, Form::csi_tilde, 21},
    {VK_F11, Form::csi_tilde, 23},      {VK_F12, Form::csi_tilde, 24},
};

size_t utf8_bytes(unsigned c, char *out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

std::string special_bytes(const SpecialKey &key, int modifier)
{
    char text[16];
    switch (key.form) {
    case Form::csi_letter:
        if (modifier > 1)
            snprintf(text, sizeof text, "\x1b[1;%d%c", modifier, key.code);
        else
            snprintf(text, sizeof text, "\x1b[%c", key.code);
        break;
    case Form::ss3_letter:
        if (modifier > 1)
            snprintf(text, sizeof text, "\x1b[1;%d%c", modifier, key.code);
        else
            snprintf(text, sizeof text, "\x1bO%c", key.code);
        break;
    case Form::csi_tilde:
        if (modifier > 1)
            snprintf(text, sizeof text, "\x1b[%d;%d~", key.code, modifier);
        else
            snprintf(text, sizeof text, "\x1b[%d~", key.code);
        break;
    }
    return text;
}

// The character of a key that has one of its own, for an event that came without it (Wine
// sends a lone Esc so, and Ctrl with a letter on some layouts); 0 for the others.
unsigned character_of(WORD vk, bool ctrl)
{
    switch (vk) {
    case VK_ESCAPE:
        return 0x1B;
    case VK_RETURN:
        return '\r';
    case VK_TAB:
        return '\t';
    case VK_SPACE:
        return ctrl ? 0 : ' ';
    default:
        return ctrl && vk >= 'A' && vk <= 'Z' ? static_cast<unsigned>(vk - 'A' + 1) : 0;
    }
}

}  // namespace

std::string key_event_bytes(const KEY_EVENT_RECORD &key)
{
    std::string out;
    if (!key.bKeyDown)
        return out;
    DWORD state = key.dwControlKeyState;
    bool shift = (state & SHIFT_PRESSED) != 0;
    bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    // AltGr is Ctrl and right Alt together: it types a character, it is no modifier.
    bool altgr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED) && key.uChar.UnicodeChar != 0;
    if (altgr)
        ctrl = alt = false;
    // xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
    int modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    WORD repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
    std::string one;
    for (const SpecialKey &s : kSpecial) {
        if (s.vk == key.wVirtualKeyCode) {
            one = special_bytes(s, modifier);
            break;
        }
    }
    if (one.empty()) {
        // Built in a small array: g++ 12 sees overlaps that are not there in short strings.
        char bytes[8];
        size_t n = 0;
        WORD vk = key.wVirtualKeyCode;
        unsigned c = key.uChar.UnicodeChar != 0 ? key.uChar.UnicodeChar : character_of(vk, ctrl);
        if (vk == VK_TAB && shift) {
            bytes[n++] = '\x1b';
            bytes[n++] = '[';
            bytes[n++] = 'Z';
        } else if (vk == VK_BACK) {
            bytes[n++] = '\x7f';
        } else if (c == 0 && ctrl && vk == '2') {
            bytes[n++] = '\0';  // Ctrl-@ (NUL)
        } else if (c != 0) {
            if (alt)
                bytes[n++] = '\x1b';
            if (alt && c < 0x20 && vk >= 'A' && vk <= 'Z')
                c = static_cast<unsigned>(vk - 'A' + 'a');  // Ctrl-Alt-x as Alt-x
            // With Alt held the console gives the key's own character, Shift already applied.
            n += utf8_bytes(c, bytes + n);
        } else if (alt && vk >= '0' && vk <= '9') {
            bytes[n++] = '\x1b';
            bytes[n++] = static_cast<char>(vk);
        } else if (alt && vk >= 'A' && vk <= 'Z') {
            bytes[n++] = '\x1b';
            bytes[n++] = static_cast<char>(vk - 'A' + 'a');
        }
        one.assign(bytes, n);
    }
    for (WORD i = 0; i < repeat; ++i)
        out += one;
    return out;
}
