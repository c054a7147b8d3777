#include "term/remote_charset.h"

#include "config/names.h"
#include "console/cell_text.h"
#include "console/shadow_screen.h"

namespace {

void start_sequence(Utf8Decoder &d, unsigned char byte, uint32_t code, int more, uint32_t least)
{
    d.code = code;
    d.least = least;
    d.remaining = static_cast<uint8_t>(more);
    d.length = 1;
    d.bytes[0] = byte;
}

}  // namespace

Utf8Step utf8_feed(Utf8Decoder &d, unsigned char byte, uint32_t *code)
{
    bool continuation = (byte & 0xC0) == 0x80;
    if (d.remaining > 0) {
        if (!continuation) {
            d.remaining = 0;
            return Utf8Step::bad_before;
        }
        d.code = d.code << 6 | (byte & 0x3Fu);
        d.bytes[d.length++] = byte;
        if (--d.remaining > 0)
            return Utf8Step::more;
        bool valid = d.code >= d.least && d.code <= 0x10FFFF && (d.code < 0xD800 || d.code > 0xDFFF);
        *code = d.code;
        return valid ? Utf8Step::done : Utf8Step::bad;
    }
    if (byte < 0x80) {
        start_sequence(d, byte, byte, 0, 0);
        *code = byte;
        return Utf8Step::done;
    }
    if ((byte & 0xE0) == 0xC0) {
        start_sequence(d, byte, byte & 0x1Fu, 1, 0x80);
        return Utf8Step::more;
    }
    if ((byte & 0xF0) == 0xE0) {
        start_sequence(d, byte, byte & 0x0Fu, 2, 0x800);
        return Utf8Step::more;
    }
    if ((byte & 0xF8) == 0xF0) {
        start_sequence(d, byte, byte & 0x07u, 3, 0x10000);
        return Utf8Step::more;
    }
    start_sequence(d, byte, 0, 0, 0);
    return Utf8Step::bad;
}

size_t remote_encode(int charset, unsigned char c, unsigned char out[4])
{
    if (c < 0x80 || charset == charset_cp437 || !charset_valid(charset)) {
        out[0] = c;
        return 1;
    }
    uint32_t code = cp437_unicode[c];
    if (charset == charset_latin1) {
        out[0] = code < 0x100 ? static_cast<unsigned char>(code) : '?';
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
}

size_t remote_encode_cell(int charset, uint32_t ch, unsigned char out[kCellMaxBytes])
{
    if (cell_is_continuation(ch))
        return 0;
    if (charset == charset_utf8)
        return cell_text_utf8(ch, out);
    uint32_t code = cell_text_base(ch);
    if (charset == charset_latin1) {
        out[0] = code < 0x100 ? static_cast<unsigned char>(code) : '?';
        return 1;
    }
    out[0] = cp437_from_unicode(code);
    return 1;
}
