#include "port/line_map.h"

namespace {

unsigned map_flags = 0;

}  // namespace

void line_map_set(unsigned flags)
{
    map_flags = flags;
}

unsigned line_map_flags()
{
    return map_flags;
}

int line_map_received(unsigned char *data, int n)
{
    if ((map_flags & (kMapIcrnl | kMapInlcr | kMapIgncr)) == 0)
        return n;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = data[i];
        if (c == '\r') {
            if (map_flags & kMapIgncr)
                continue;
            if (map_flags & kMapIcrnl)
                c = '\n';
        } else if (c == '\n' && (map_flags & kMapInlcr)) {
            c = '\r';
        }
        data[kept++] = c;
    }
    return kept;
}

std::string line_map_sent(const unsigned char *data, int n)
{
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        unsigned char c = data[i];
        if (c == '\r' && (map_flags & kMapOcrnl))
            c = '\n';
        else if (c == 0x7f && (map_flags & kMapOdelbs))
            c = '\b';
        else if (c == '\n' && (map_flags & kMapOnlcrnl)) {
            out += '\r';
        }
        out += static_cast<char>(c);
    }
    return out;
}
