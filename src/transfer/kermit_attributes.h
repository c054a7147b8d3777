// Kermit's attribute packet: the file's size, date and type, and the receiver's answer.
#pragma once

#include <cstdint>
#include <string>

struct KermitAttributes {
    int64_t size = -1;   // bytes, -1 when not told (from '1', else '!' in KiB)
    int64_t kib = -1;
    std::string date;    // as sent, "yyyymmdd hh:mm:ss" (or without the seconds)
    char disposition = 0;  // '+': 'R' when the sender offers to resume
    bool text = false;   // the type is text ('"' "A...")
};

// A binary file of size bytes, and its date when mtime is at least 0. Plain text only:
// none of it needs a prefix.
std::string kermit_build_attributes(int64_t size, int64_t mtime);
// Unknown attributes are passed over.
KermitAttributes kermit_parse_attributes(const std::string &data);

// The date form, "yyyymmdd hh:mm:ss" in local time, and back (-1 when the text is no such
// date; a date without seconds or without the time reads as its start).
std::string kermit_date_text(int64_t seconds);
int64_t kermit_date_seconds(const std::string &text);
