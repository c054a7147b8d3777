#include "dialdir/dial_directory.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config/names.h"
#include "config/settings.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/file_messages.h"
#include "platform/filesystem.h"

DialDirectory dialdir;

namespace {

constexpr int kFieldCount = 21;
constexpr size_t kLineSize = 1024;  // longer lines are read as further lines
constexpr char kEntryTag[] = "entry=";
constexpr size_t kEntryTagLength = sizeof kEntryTag - 1;

// Ignores the case of the line, so "Entry=" matches too. A line shorter than the tag stops at its
// own terminator, which differs from the tag's character there, so nothing behind it is read.
bool starts_with_entry_tag(const char *line)
{
    for (size_t i = 0; i < kEntryTagLength; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kEntryTag[i])
            return false;
    }
    return true;
}

int number_or(const char *field, bool present, int fallback)
{
    return present ? parse_int(field, fallback) : fallback;
}

// Replaces an outside value instead of clamping it: a prefix of 5 in 1..3 with fallback 1 becomes
// 1, not 3.
int in_range_or(int value, int low, int high, int fallback)
{
    return value >= low && value <= high ? value : fallback;
}

// The 15th field as read, kept as it was: a protected form opens to the password (or
// stays only kept when this machine cannot open it); anything else is a plain password
// from a hand-written file, protected on the next save.
void read_password(DialEntry &entry, const char *field)
{
    entry.password[0] = '\0';
    copy_bounded(entry.password_kept, field, sizeof entry.password_kept);
    if (!platform_is_protected_text(field)) {
        copy_bounded(entry.password, field, sizeof entry.password);
        return;
    }
    // Opened text was never split at the bars as a plain field was, so it may still hold a '|'
    // that would break the line if written out.
    if (platform_unprotect_text(field, entry.password, sizeof entry.password) == 1)
        dialdir_clean_text(entry.password);
}

bool append_entry(const DialEntry &entry)
{
    if (dialdir.count >= kDialEntriesMax)
        return false;
    try {
        // Only the first call allocates; later ones find the room there, so push_back does not
        // move entries already stored.
        dialdir.entries.reserve(kDialEntriesMax);
        dialdir.entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return false;  // the directory keeps the entries it has
    }
    dialdir.count = static_cast<int>(dialdir.entries.size());
    return true;
}

}  // namespace

void dialdir_clean_text(char *text)
{
    for (; *text != '\0'; ++text)
        if (*text == '|' || *text == '\r' || *text == '\n')
            *text = '/';
}

void dialentry_blank(DialEntry &entry)
{
    // Zeroing the whole struct works because it holds only plain numbers and arrays. It empties
    // every text, password_kept included; a std::string member would rule it out.
    memset(&entry, 0, sizeof entry);
    entry.baud = settings.baud;
    entry.parity = settings.parity;
    entry.data = settings.data;
    entry.stop = settings.stop;
    entry.terminal = settings.terminal;
    entry.protocol = 6;
    entry.echo = settings.echo;
    entry.addlf = settings.addlf;
    entry.strip = settings.astriph;
    entry.destbs = settings.destbs;
    entry.bsdel = settings.swapbs;
    entry.prefix = 1;
    entry.calls = 0;
    entry.charset = settings.charset;
}

int dialentry_is_empty(const DialEntry &entry)
{
    return entry.name[0] == '\0' && entry.number[0] == '\0' ? 1 : 0;
}

void dialentry_set_password(DialEntry &entry, const char *password)
{
    // Compares the text after cutting it to size, so a longer password with the same first 23
    // characters counts as unchanged. An empty one never takes the early return: password may be
    // empty while password_kept still holds a form that could not be opened, and clearing the
    // password must drop that too.
    char wanted[sizeof entry.password];
    copy_bounded(wanted, password != nullptr ? password : "", sizeof wanted);
    if (strcmp(wanted, entry.password) == 0 && wanted[0] != '\0')
        return;
    memcpy(entry.password, wanted, sizeof wanted);
    entry.password_kept[0] = '\0';
}

int dialdir_can_protect(std::string &reason)
{
    if (platform_protection_ready() == 1) {
        reason.clear();
        return 1;
    }
    reason = platform_protection_problem();
    return 0;
}

void dialentry_parse(DialEntry &entry, const char *fields)
{
    // Each field as its own terminated text; a missing one is absent, not empty.
    char field[kFieldCount][kLineSize];
    bool present[kFieldCount] = {};
    const char *p = fields;
    for (int i = 0; i < kFieldCount && p != nullptr; ++i) {
        const char *bar = strchr(p, '|');
        size_t length = bar != nullptr ? static_cast<size_t>(bar - p) : strlen(p);
        if (length >= kLineSize)
            length = kLineSize - 1;
        memcpy(field[i], p, length);
        field[i][length] = '\0';
        present[i] = true;
        p = bar != nullptr ? bar + 1 : nullptr;
    }
    auto text = [&](int i) { return present[i] ? field[i] : ""; };

    memset(&entry, 0, sizeof entry);
    copy_bounded(entry.name, text(0), sizeof entry.name);
    copy_bounded(entry.number, text(1), sizeof entry.number);
    int baud = number_or(text(2), present[2], settings.baud);
    entry.baud = baud > 0 ? baud : settings.baud;
    char parity = text(3)[0];
    if (parity >= 'a' && parity <= 'z')
        parity = static_cast<char>(parity - 'a' + 'A');
    entry.parity = parity_index(parity) >= 0 ? parity : 'N';
    entry.data = number_or(text(4), present[4], 8);
    entry.stop = number_or(text(5), present[5], 1);
    entry.terminal = in_range_or(number_or(text(6), present[6], emulation_ansi_bbs), 0, kEmulationCount - 1,
                                 emulation_ansi_bbs);
    entry.protocol = in_range_or(number_or(text(7), present[7], kProtocolZmodem), 0, kProtocolCount - 1,
                                 kProtocolZmodem);
    entry.echo = number_or(text(8), present[8], 0);
    entry.addlf = number_or(text(9), present[9], 0);
    entry.strip = number_or(text(10), present[10], 0);
    entry.destbs = number_or(text(11), present[11], 1);
    entry.bsdel = number_or(text(12), present[12], 0);
    entry.prefix = in_range_or(number_or(text(13), present[13], 1), 1, 3, 1);
    read_password(entry, text(14));
    copy_bounded(entry.lastcall, text(15), sizeof entry.lastcall);
    entry.calls = number_or(text(16), present[16], 0);
    entry.charset = in_range_or(number_or(text(17), present[17], charset_cp437), 0, kCharsetCount - 1, charset_cp437);
    copy_bounded(entry.termtype, text(18), sizeof entry.termtype);
    dialentry_clean_terminal_type(entry.termtype);
    entry.flow = in_range_or(number_or(text(19), present[19], direct_flow_none), 0, kDirectFlowCount - 1,
                             direct_flow_none);
    copy_bounded(entry.script, text(20), sizeof entry.script);
    dialdir_clean_text(entry.script);
}

int dialentry_number_is_device(const char *number)
{
    const char *p = number;
    return p[0] == '/' || strncmp(p, "./", 2) == 0 || strncmp(p, "../", 3) == 0 || strncmp(p, "\\\\.\\", 4) == 0 ? 1 : 0;
}

void dialentry_clean_terminal_type(char *text)
{
    char *out = text;
    for (const char *p = text; *p != '\0'; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
            c == '.' || c == '_')
            *out++ = c;
    }
    *out = '\0';
}

void dialdir_reset()
{
    dialdir.entries.clear();
    dialdir.count = 0;
    dialdir.dir_path.clear();
    memset(dialdir.marked, 0, sizeof dialdir.marked);
    dialdir.lines_ignored = false;
    dialdir.save_failure.clear();
    dialdir.protection_problem.clear();
    dialdir.report_pending = false;
}

// Never shrinks: an n below count changes nothing. The result can be less than n, at the upper
// limit or when memory runs out, so callers needing a given slot must compare it.
int dialdir_grow(int n)
{
    if (n > kDialEntriesMax)
        n = kDialEntriesMax;
    while (dialdir.count < n) {
        DialEntry entry;
        dialentry_blank(entry);
        if (!append_entry(entry))
            break;
    }
    return dialdir.count;
}

void dialdir_load(const char *path)
{
    // Empties dir_path before path is copied into it, so path must not point into dialdir.dir_path
    // itself.
    dialdir_reset();
    if (path != nullptr)
        dialdir.dir_path = path;

    FileHandle file = file_open(dialdir.dir_path.c_str(), "rb");
    if (file) {
        char line[kLineSize];
        // The count is tested before fgets, so a full directory consumes no further line and the
        // getc below sees the first byte after entry 999. A file ending there leaves lines_ignored
        // false; one more blank line sets it.
        while (dialdir.count < kDialEntriesMax && fgets(line, sizeof line, file.get()) != nullptr) {
            trim_blanks(line);
            if (!starts_with_entry_tag(line))
                continue;
            DialEntry entry;
            dialentry_parse(entry, line + kEntryTagLength);
            if (!append_entry(entry))
                break;
        }
        // Nothing past the last entry the directory can hold is read, however long the file.
        dialdir.lines_ignored = dialdir.count >= kDialEntriesMax && getc(file.get()) != EOF;
    }
    dialdir_grow(kDialEntriesMin);
}

int dialdir_save()
{
    dialdir.report_pending = true;
    dialdir.protection_problem.clear();
    AtomicFileWriter writer;
    if (writer.open(dialdir.dir_path.c_str()) != 1) {
        dialdir.save_failure = write_failure_text(dialdir.dir_path.c_str(), writer.error_code());
        return 0;
    }
    FILE *out = writer.stream();
    fputs("; Kestrova dialing directory\r\n", out);
    fputs("; name|number|baud|parity|data|stop|terminal|protocol|echo|addlf|strip|destbs|bsdel|prefix|"
          "password|lastcall|calls\r\n",
          out);
    for (DialEntry &e : dialdir.entries) {
        dialdir_clean_text(e.name);
        dialdir_clean_text(e.number);
        dialdir_clean_text(e.password);
        char stored[kProtectedTextSize] = "";
        if (e.password[0] == '\0' || platform_protect_text(e.password, stored, sizeof stored) != 1) {
            if (e.password[0] != '\0' && dialdir.protection_problem.empty()) {
                const char *why = platform_protection_problem();
                dialdir.protection_problem = why[0] != '\0' ? why : "the password is too long";
            }
            copy_bounded(stored, e.password_kept, sizeof stored);
        }
        fprintf(out, "entry=%s|%s|%ld|%c|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%s|%s|%d", e.name, e.number,
                static_cast<long>(e.baud), e.parity, e.data, e.stop, e.terminal, e.protocol, e.echo, e.addlf,
                e.strip, e.destbs, e.bsdel, e.prefix, stored, e.lastcall, e.calls);
        // The character set, the terminal type and the flow control only where they are not
        // what every older file means; each needs the fields before it.
        dialentry_clean_terminal_type(e.termtype);
        dialdir_clean_text(e.script);
        bool script_field = e.script[0] != '\0';
        bool flow_field = script_field || e.flow != direct_flow_none;
        bool termtype_field = flow_field || e.termtype[0] != '\0';
        if (termtype_field || e.charset != charset_cp437)
            fprintf(out, "|%d", e.charset);
        if (termtype_field)
            fprintf(out, "|%s", e.termtype);
        if (flow_field)
            fprintf(out, "|%d", e.flow);
        if (script_field)
            fprintf(out, "|%s", e.script);
        fputs("\r\n", out);
    }
    if (writer.commit() != 1) {
        dialdir.save_failure = write_failure_text(dialdir.dir_path.c_str(), writer.error_code());
        return 0;
    }
    dialdir.save_failure.clear();
    return 1;
}
