// The modem's result lines, collected across calls from the received data.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/session.h"
#include "config/settings.h"
#include "base/helpers.h"
#include "modem/connection.h"

namespace {

constexpr int kResponseLineMax = static_cast<int>(sizeof connection.response_line) - 1;

// Where `pattern` first occurs in `text` regardless of letter case, or nullptr.
const char *find_nocase(const char *text, const char *pattern)
{
    size_t n = strlen(pattern);
    if (n == 0)
        return nullptr;
    for (const char *p = text; *p != '\0'; ++p) {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               tolower(static_cast<unsigned char>(p[i])) == tolower(static_cast<unsigned char>(pattern[i])))
            ++i;
        if (i == n)
            return p;
    }
    return nullptr;
}

void line_complete(const ConnectionEvents &events)
{
    ConnectionState &cs = connection;
    cs.response_line[cs.response_length] = '\0';
    if (!cs.online) {
        size_t n = strlen(settings.connect);
        if (n > 0 && strncmp(cs.response_line, settings.connect, n) == 0)
            connection_change(1, connect_speed_parse(cs.response_line), events);
    } else if (strcmp(trim_blanks(cs.response_line), "NO CARRIER") == 0) {
        connection_change(0, session.baud, events);
    }
    cs.response_length = 0;
    cs.response_line[0] = '\0';
}

}  // namespace

long connect_speed_parse(const char *line)
{
    const char *at = find_nocase(line, settings.connect);
    if (at == nullptr)
        return session.baud;
    const char *p = at + strlen(settings.connect);
    while (*p != '\0' && !isdigit(static_cast<unsigned char>(*p))) {
        if (isalpha(static_cast<unsigned char>(*p)))
            return session.baud;
        ++p;
    }
    long speed = 0;
    // Digits beyond what a speed can be are ignored rather than overflowing.
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
        if (speed < 100000000L)
            speed = speed * 10 + (*p - '0');
    return speed > 0 ? speed : session.baud;
}

void modem_watch(const unsigned char *bytes, int n, const ConnectionEvents &events)
{
    ConnectionState &cs = connection;
    for (int i = 0; i < n; ++i) {
        unsigned char b = bytes[i];
        if (b == '\r' || b == '\n') {
            if (cs.response_length > 0)
                line_complete(events);
        } else if (b >= 32) {
            if (cs.response_length < kResponseLineMax) {
                cs.response_line[cs.response_length++] = static_cast<char>(b);
                cs.response_line[cs.response_length] = '\0';
            } else {
                cs.response_length = 0;
                cs.response_line[0] = '\0';
            }
        } else if (cs.response_length >= kResponseLineMax) {
            cs.response_length = 0;
            cs.response_line[0] = '\0';
        }
    }
}
