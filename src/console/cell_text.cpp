#include "console/cell_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Marked characters are few on any screen (accented letters sent decomposed, a tone mark),
// so a few thousand distinct ones last a run; they are never removed, as a cell holding one
// may be anywhere in the scroll-back.
constexpr int kClusterCapacity = 4096;
constexpr int kSlots = 8192;  // open addressing, at most half full

struct Cluster {
    std::array<uint32_t, kCellMaxCodes> codes;
    int count;
};

struct ClusterTable {
    Cluster clusters[kClusterCapacity];
    int used;
    uint16_t slot[kSlots];  // cluster index + 1; 0 empty
};

ClusterTable table;

size_t hash_of(const uint32_t *codes, int count)
{
    size_t h = 2166136261u;
    for (int i = 0; i < count; ++i)
        h = (h ^ codes[i]) * 16777619u;
    return h;
}

uint32_t intern(const uint32_t *codes, int count)
{
    size_t at = hash_of(codes, count) % kSlots;
    for (;;) {
        uint16_t s = table.slot[at];
        if (s == 0)
            break;
        const Cluster &c = table.clusters[s - 1];
        if (c.count == count && std::equal(codes, codes + count, c.codes.begin()))
            return kCellCluster | static_cast<uint32_t>(s - 1);
        at = (at + 1) % kSlots;
    }
    if (table.used == kClusterCapacity)
        return 0;
    Cluster &c = table.clusters[table.used];
    std::copy(codes, codes + count, c.codes.begin());
    c.count = count;
    table.slot[at] = static_cast<uint16_t>(++table.used);
    return kCellCluster | static_cast<uint32_t>(table.used - 1);
}

const Cluster *cluster_of(uint32_t ch)
{
    if ((ch & kCellCluster) == 0)
        return nullptr;
    uint32_t index = ch & ~kCellCluster;
    return index < static_cast<uint32_t>(table.used) ? &table.clusters[index] : nullptr;
}

}  // namespace

uint32_t cell_text_base(uint32_t ch)
{
    if ((ch & kCellCluster) == 0)
        return ch;
    const Cluster *c = cluster_of(ch);
    return c != nullptr ? c->codes[0] : 0xFFFD;
}

uint32_t cell_text_add_mark(uint32_t ch, uint32_t mark)
{
    if (cell_is_continuation(ch))
        return ch;
    uint32_t codes[kCellMaxCodes];
    int count = cell_text_codes(ch, codes);
    if (count == 0 || count == kCellMaxCodes)
        return ch;
    codes[count++] = mark;
    uint32_t joined = intern(codes, count);
    return joined != 0 ? joined : ch;
}

int cell_text_codes(uint32_t ch, uint32_t out[kCellMaxCodes])
{
    if (cell_is_continuation(ch))
        return 0;
    if ((ch & kCellCluster) == 0) {
        out[0] = ch;
        return 1;
    }
    const Cluster *c = cluster_of(ch);
    if (c == nullptr) {
        out[0] = 0xFFFD;
        return 1;
    }
    std::copy(c->codes.begin(), c->codes.begin() + c->count, out);
    return c->count;
}

size_t utf8_encode(uint32_t code, unsigned char out[4])
{
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (code >> 18 & 0x07));
    out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

size_t cell_text_utf8(uint32_t ch, unsigned char out[kCellMaxBytes])
{
    uint32_t codes[kCellMaxCodes];
    int count = cell_text_codes(ch, codes);
    size_t n = 0;
    for (int i = 0; i < count; ++i)
        n += utf8_encode(codes[i], out + n);
    return n;
}
