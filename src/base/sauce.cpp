/*
 * Works out where a file's real content ends by going backwards from its end. The 128-byte record
 * is looked for first, then the comment block before it, then the EOF mark; each part that is
 * found moves the end further left. The stream must allow seeking for this to work, and it is
 * rewound whatever was found.
 */
#include "base/sauce.h"

#include <cstring>

namespace {

constexpr long kRecordSize = 128;
constexpr long kCommentLineSize = 64;
constexpr char kCommentId[] = "COMNT";
constexpr long kCommentIdSize = 5;
constexpr unsigned char kEofMark = 0x1A;

// A field of the record without its padding of spaces or NULs.
void take_text(char *out, size_t size, const unsigned char *field, size_t length)
{
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(out, field, n);
    out[n] = '\0';
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\0'))
        out[--n] = '\0';
}

long long file_length(FILE *file)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return -1;
    long length = ftell(file);
    return length;
}

bool read_at(FILE *file, long long at, unsigned char *out, size_t n)
{
    return fseek(file, static_cast<long>(at), SEEK_SET) == 0 && fread(out, 1, n, file) == n;
}

}  // namespace

SauceRecord sauce_read(FILE *file)
{
    SauceRecord sauce{};
    long long length = file_length(file);
    // A length of 0 is treated like an unknown one and also gives -1.
    sauce.content_size = length > 0 ? length : -1;
    unsigned char record[kRecordSize];
    if (length >= kRecordSize && read_at(file, length - kRecordSize, record, sizeof record) &&
        memcmp(record, "SAUCE00", 7) == 0) {
        sauce.present = true;
        take_text(sauce.title, sizeof sauce.title, record + 7, 35);
        take_text(sauce.author, sizeof sauce.author, record + 42, 20);
        take_text(sauce.group, sizeof sauce.group, record + 62, 20);
        sauce.ice_colours = (record[105] & 1) != 0;
        long long end = length - kRecordSize;
        // The comment block counts only where its id stands where the count puts it.
        long long comments = end - kCommentIdSize - kCommentLineSize * record[104];
        unsigned char id[kCommentIdSize];
        if (record[104] > 0 && comments >= 0 && read_at(file, comments, id, sizeof id) &&
            memcmp(id, kCommentId, kCommentIdSize) == 0)
            end = comments;
        unsigned char mark = 0;
        if (end > 0 && read_at(file, end - 1, &mark, 1) && mark == kEofMark)
            --end;
        sauce.content_size = end;
    }
    // A failed read may have left the error or end flag set, which the caller would otherwise meet
    // on its own reads.
    clearerr(file);
    fseek(file, 0, SEEK_SET);
    return sauce;
}
