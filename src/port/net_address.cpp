#include "port/net_address.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct Scheme {
    const char *prefix;
    LineKind kind;
    int default_port;  // 0: the port must be given
};

constexpr Scheme kSchemes[] = {
    {"telnet://", LineKind::telnet, 23},
    {"ssh://", LineKind::ssh, 22},
    {"tcp://", LineKind::tcp, 0},
};

bool starts_nocase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (tolower(static_cast<unsigned char>(*text)) != *prefix)
            return false;
    return true;
}

bool host_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

int fail(char *why, size_t size, const char *text, const char *subject)
{
    if (size > 0)
        snprintf(why, size, text, subject);
    return -1;
}

// The port text (digits only) as 1..65535, else -1.
int parse_port(const char *text, size_t length)
{
    if (length == 0 || length > 5)
        return -1;
    int port = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        port = port * 10 + (text[i] - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

// host[:port] or [v6]:port into out; -1 with why on a fault.
int parse_host_port(const char *text, int default_port, NetAddress *out, char *why, size_t size)
{
    const char *host = text;
    size_t host_length = 0;
    const char *rest = nullptr;
    if (*text == '[') {
        const char *close = strchr(text, ']');
        if (close == nullptr)
            return fail(why, size, "no closing ] in %s", text);
        host = text + 1;
        host_length = static_cast<size_t>(close - host);
        for (size_t i = 0; i < host_length; ++i)
            if (!isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.')
                return fail(why, size, "%s is not an IPv6 address", text);
        rest = close + 1;
        if (*rest != '\0' && *rest != ':')
            return fail(why, size, "unexpected text after ] in %s", text);
    } else {
        while (host_char(host[host_length]))
            ++host_length;
        rest = host + host_length;
        if (*rest != '\0' && *rest != ':')
            return fail(why, size, "%s is not a host name", text);
    }
    if (host_length == 0)
        return fail(why, size, "no host name in %s", text);
    if (host_length > kNetHostMax)
        return fail(why, size, "host name too long (at most 255 characters): %s", text);
    int port = default_port;
    if (*rest == ':') {
        port = parse_port(rest + 1, strlen(rest + 1));
        if (port < 0)
            return fail(why, size, "port %s is not 1 to 65535", rest + 1);
    }
    if (port <= 0)
        return fail(why, size, "no port in %s", text);
    memcpy(out->host, host, host_length);
    out->host[host_length] = '\0';
    out->port = port;
    return 1;
}

// A bare host:port: a host name (with a letter or a dot, so a phone number never is
// one) or a bracketed IPv6 literal, a colon and digits only.
bool looks_like_host_port(const char *text)
{
    if (*text == '[')
        return strchr(text, ']') != nullptr;
    const char *colon = strchr(text, ':');
    if (colon == nullptr || colon == text || strchr(colon + 1, ':') != nullptr)
        return false;
    bool name_like = false;
    for (const char *p = text; p < colon; ++p) {
        if (!host_char(*p))
            return false;
        if (isalpha(static_cast<unsigned char>(*p)) || *p == '.')
            name_like = true;
    }
    if (!name_like || colon[1] == '\0')
        return false;
    for (const char *p = colon + 1; *p != '\0'; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

}  // namespace

int net_address_parse(const char *text, NetAddress *out, char *why, size_t size)
{
    if (size > 0)
        why[0] = '\0';
    *out = NetAddress{};
    while (*text == ' ')
        ++text;
    char trimmed[512];
    snprintf(trimmed, sizeof trimmed, "%s", text);
    for (size_t n = strlen(trimmed); n > 0 && trimmed[n - 1] == ' '; --n)
        trimmed[n - 1] = '\0';

    for (const Scheme &scheme : kSchemes) {
        if (!starts_nocase(trimmed, scheme.prefix))
            continue;
        out->kind = scheme.kind;
        const char *rest = trimmed + strlen(scheme.prefix);
        const char *at = strrchr(rest, '@');
        if (at != nullptr) {
            if (scheme.kind != LineKind::ssh)
                return fail(why, size, "a user name is only for ssh:// addresses: %s", trimmed);
            size_t user_length = static_cast<size_t>(at - rest);
            if (user_length == 0 || user_length > kNetUserMax)
                return fail(why, size, "the user name in %s is empty or too long", trimmed);
            for (size_t i = 0; i < user_length; ++i)
                if (!isalnum(static_cast<unsigned char>(rest[i])) && strchr("._-", rest[i]) == nullptr)
                    return fail(why, size, "the user name in %s has characters a login has not", trimmed);
            memcpy(out->user, rest, user_length);
            out->user[user_length] = '\0';
            rest = at + 1;
        }
        size_t length = strlen(rest);
        if (length > 0 && rest[length - 1] == '/')  // a trailing slash, as a browser writes it
            trimmed[strlen(trimmed) - 1] = '\0';
        return parse_host_port(rest, scheme.default_port, out, why, size);
    }
    if (strstr(trimmed, "://") != nullptr)
        return fail(why, size, "unknown kind of address: %s (telnet://, ssh:// or tcp://)", trimmed);
    if (!looks_like_host_port(trimmed))
        return 0;
    out->kind = LineKind::telnet;
    return parse_host_port(trimmed, 23, out, why, size);
}

const char *line_kind_name(LineKind kind)
{
    switch (kind) {
    case LineKind::telnet:
        return "TELNET";
    case LineKind::ssh:
        return "SSH";
    case LineKind::tcp:
        return "TCP";
    case LineKind::serial:
        break;
    }
    return "";
}
