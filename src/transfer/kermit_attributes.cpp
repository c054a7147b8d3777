#include "transfer/kermit_attributes.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "transfer/kermit_packets.h"

namespace {

void add_attribute(std::string &out, char tag, const std::string &value)
{
    out.push_back(tag);
    out.push_back(static_cast<char>(kermit_tochar(static_cast<int>(value.size()))));
    out += value;
}

int64_t parse_count(const std::string &value)
{
    if (value.empty() || value.size() > 18)
        return -1;
    int64_t n = 0;
    for (char c : value) {
        if (!isdigit(static_cast<unsigned char>(c)))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string kermit_build_attributes(int64_t size, int64_t mtime)
{
    std::string a;
    add_attribute(a, '"', "B8");
    std::string date = mtime >= 0 ? kermit_date_text(mtime) : "";
    if (!date.empty())
        add_attribute(a, '#', date);
    add_attribute(a, '!', std::to_string((size + 1023) / 1024));
    add_attribute(a, '1', std::to_string(size));
    return a;
}

KermitAttributes kermit_parse_attributes(const std::string &data)
{
    KermitAttributes a;
    size_t i = 0;
    while (i + 2 <= data.size()) {
        char tag = data[i];
        int length = kermit_unchar(static_cast<unsigned char>(data[i + 1]));
        if (length < 0 || i + 2 + static_cast<size_t>(length) > data.size())
            break;
        std::string value = data.substr(i + 2, static_cast<size_t>(length));
        i += 2 + static_cast<size_t>(length);
        switch (tag) {
        case '1':
            a.size = parse_count(value);
            break;
        case '!':
            a.kib = parse_count(value);
            break;
        case '#':
            a.date = value;
            break;
        case '+':
            a.disposition = value.empty() ? 0 : value[0];
            break;
        case '"':
            a.text = !value.empty() && value[0] == 'A';
            break;
        default:
            break;
        }
    }
    if (a.size < 0 && a.kib >= 0)
        a.size = a.kib * 1024;
    return a;
}

std::string kermit_date_text(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    const struct tm *local = localtime(&t);
    if (local == nullptr)
        return "";
    char text[32];
    strftime(text, sizeof text, "%Y%m%d %H:%M:%S", local);
    return text;
}

int64_t kermit_date_seconds(const std::string &text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Two-digit years are older senders' "yymmdd"; they are not taken.
    int fields = sscanf(text.c_str(), "%4d%2d%2d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (fields < 3 || text.size() < 8 || year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
        return -1;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}
