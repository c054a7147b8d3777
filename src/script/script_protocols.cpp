#include "script/script_protocols.h"

#include <cctype>
#include <cstring>

#include "config/names.h"

int script_protocol_index(const char *name)
{
    if (name == nullptr)
        return -1;
    for (int protocol = 0; protocol < kProtocolCount; ++protocol) {
        const char *known = kProtocolNames[protocol];
        size_t length = strcspn(known, " ");
        if (strlen(name) != length)
            continue;
        size_t i = 0;
        while (i < length && tolower(static_cast<unsigned char>(known[i])) == tolower(static_cast<unsigned char>(name[i])))
            ++i;
        if (i == length)
            return protocol;
    }
    return -1;
}
