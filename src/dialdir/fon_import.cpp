/*
 * Imports dialing records from a binary file with a 64-byte header and 86-byte records, either
 * replacing the directory or adding behind its last used entry. The header is checked before
 * anything is changed, so a result of -1 leaves the directory as it was. Each record becomes a
 * DialEntry, starting from a blank one, and is put into a slot that dialdir_grow provides. The
 * directory is then padded and saved to its own file.
 */
#include "dialdir/fon_import.h"

#include "base/file_handle.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/names.h"
#include "config/settings.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kRecordSize = 86;
constexpr unsigned char kSignature[4] = {0x1A, 0x29, 0x2B, 0x2E};
constexpr int32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Low byte first whatever the machine's own order: bytes 0x2C 0x01 give 0x012C, or 300.
unsigned read_u16(const unsigned char *p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

// Bytes up to the first NUL or the end of the field, trailing blanks dropped, cut to the
// entry's size, with the directory file's separators made harmless.
void record_text(char *dest, size_t size, const unsigned char *field, size_t length)
{
    size_t n = 0;
    while (n < length && field[n] != 0)
        ++n;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\t'))
        --n;
    if (n > size - 1)
        n = size - 1;
    memcpy(dest, field, n);
    dest[n] = '\0';
    dialdir_clean_text(dest);
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Turns six digits into the entry's form, "031597" into "03-15-97". A non-digit, or a month or day
// out of range, leaves the text empty.
void record_date(char *dest, size_t size, const unsigned char *d)
{
    dest[0] = '\0';
    for (int i = 0; i < 6; ++i)
        if (!is_digit(d[i]))
            return;
    int month = (d[0] - '0') * 10 + (d[1] - '0');
    int day = (d[2] - '0') * 10 + (d[3] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return;
    snprintf(dest, size, "%c%c-%c%c-%c%c", d[0], d[1], d[2], d[3], d[4], d[5]);
}

void record_to_entry(DialEntry &e, const unsigned char *r)
{
    // The speed, parity, data and stop codes below overwrite these settings-based values only when
    // they are known, so an odd code keeps the current setting.
    dialentry_blank(e);
    record_text(e.name, sizeof e.name, r + 0, 25);
    record_text(e.number, sizeof e.number, r + 25, 17);
    // The byte is an index: 4 gives 9600, and 9 or more is past the table.
    if (r[42] < sizeof kSpeeds / sizeof kSpeeds[0])
        e.baud = kSpeeds[r[42]];
    if (r[43] < kParityCount)  // the parity's code is its place in kParityLetters
        e.parity = kParityLetters[r[43]];
    if (r[44] == 7 || r[44] == 8)
        e.data = r[44];
    if (r[45] == 1 || r[45] == 2)
        e.stop = r[45];
    record_date(e.lastcall, sizeof e.lastcall, r + 58);
    e.calls = static_cast<int32_t>(read_u16(r + 64));
    e.terminal = emulation_valid(r[66]) ? r[66] : static_cast<int>(emulation_ansi_bbs);
    unsigned char letter = r[67];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<unsigned char>(letter - 'a' + 'A');
    // Zero is excluded first because strchr would find the string's terminator and give an index
    // past the last letter.
    const char *found = letter != 0 ? strchr(kProtocolLetters, letter) : nullptr;
    e.protocol = found != nullptr ? static_cast<int32_t>(found - kProtocolLetters) : settings.defproto;
    unsigned flags = r[68];
    e.echo = (flags & 0x01) != 0;
    e.addlf = (flags & 0x02) != 0;
    // This bit is inverted: flags of 0x12 set addlf and strip, and destbs as well because 0x04 is
    // clear.
    e.destbs = (flags & 0x04) == 0;
    e.bsdel = (flags & 0x08) != 0;
    e.strip = (flags & 0x10) != 0;
    e.prefix = r[71] >= 1 && r[71] <= 3 ? r[71] : 1;
    record_text(e.password, sizeof e.password, r + 72, 14);
}

// Records the file can hold; 0 when its size cannot be read.
long records_in_file(FILE *file)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return 0;
    long size = ftell(file);
    if (size < 0 || fseek(file, static_cast<long>(kHeaderSize), SEEK_SET) != 0)
        return 0;
    // The division drops a partial last record: 332 bytes less 64 leave 268, which is 3 records.
    // The file now stands at the first one.
    return size < static_cast<long>(kHeaderSize) ? 0 : (size - static_cast<long>(kHeaderSize)) / static_cast<long>(kRecordSize);
}

}  // namespace

int fon_import(const char *path, bool replace)
{
    FileHandle file = file_open(path, "rb");
    if (!file)
        return -1;
    unsigned char header[kHeaderSize];
    if (fread(header, 1, sizeof header, file.get()) != sizeof header || memcmp(header, kSignature, sizeof kSignature) != 0)
        return -1;
    // The header's count is only an upper bound; what the file really holds and the directory's
    // limit can both lower it.
    long wanted = read_u16(header + 6);
    long present = records_in_file(file.get());
    if (present < wanted)
        wanted = present;
    if (wanted > kDialEntriesMax)
        wanted = kDialEntriesMax;

    int position = 0;
    if (replace) {
        dialdir.entries.clear();
        dialdir.count = 0;
        memset(dialdir.marked, 0, sizeof dialdir.marked);
        last_dial_list_clear();
    } else {
        // Searches from the end, so blanks between used entries stay while trailing ones are
        // filled: with only slots 0 to 4 used, import starts at 5.
        for (int i = dialdir.count - 1; i >= 0; --i)
            if (!dialentry_is_empty(dialdir.entries[static_cast<size_t>(i)])) {
                position = i + 1;
                break;
            }
    }

    int taken = 0;
    unsigned char record[kRecordSize];
    for (long read = 0; read < wanted && fread(record, 1, sizeof record, file.get()) == sizeof record; ++read) {
        DialEntry entry;
        record_to_entry(entry, record);
        bool empty = dialentry_is_empty(entry) != 0;
        // Adding skips empty records, while replacing keeps them so that later entries hold their
        // positions; they are never counted in taken.
        if (!replace && empty)
            continue;
        if (position >= kDialEntriesMax || dialdir_grow(position + 1) < position + 1)
            break;
        dialdir.entries[static_cast<size_t>(position)] = entry;
        ++position;
        if (!empty)
            ++taken;
    }
    file.reset();
    dialdir_grow(kDialEntriesMin);
    // A failed save does not change the result; it shows in dialdir.save_failure.
    dialdir_save();
    return taken;
}
