/*
 * Parses "key=value" lines into a list of fixed-size pairs and looks keys up in it without regard
 * to case. Reading clears the KeyFile first, so one object can be used again. Pointers from
 * keyfile_get lead into that list and end with the next read or free.
 */
#include "config/keyfile.h"

#include <cstdio>
#include <cstring>

#include "base/file_handle.h"
#include "base/helpers.h"

namespace {

constexpr size_t kLineBuffer = 600;  // a longer line is read in pieces

// Reads up to size - 1 bytes through the next LF; 0 at the end of the file.
bool read_line(FILE *f, char *line, size_t size)
{
    size_t n = 0;
    int c = 0;
    // Leaves room for the terminator; the rest of a longer line comes back from the next call.
    while (n + 1 < size && (c = getc(f)) != EOF) {
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n > 0;
}

// Cuts the line up in place. Blank lines, lines that start with '#', ';' or '[', and lines without
// '=' add nothing.
void add_pair(KeyFile &kf, char *line)
{
    trim_blanks(line);
    if (line[0] == '\0' || line[0] == '#' || line[0] == ';' || line[0] == '[')
        return;
    char *eq = strchr(line, '=');
    if (eq == nullptr)
        return;
    *eq = '\0';
    char *key = trim_blanks(line);
    char *value = trim_blanks(eq + 1);
    size_t len = strlen(value);
    // Quotes go after the trimming, so blanks inside them survive. The length test keeps a single
    // quote mark from counting as both ends.
    if (len >= 2 && value[0] == '"' && value[len - 1] == '"') {
        value[len - 1] = '\0';
        ++value;
    }
    if (kf.pairs.size() == kf.pairs.capacity())
        kf.pairs.reserve(kf.pairs.empty() ? 64 : kf.pairs.size() * 2);
    KeyPair pair{};
    copy_bounded(pair.key, key, sizeof pair.key);
    copy_bounded(pair.value, value, sizeof pair.value);
    kf.pairs.push_back(pair);
}

}  // namespace

int keyfile_read(KeyFile &kf, const char *path)
{
    keyfile_free(kf);
    // Reading a directory or a device would not give a key file.
    if (!file_exists(path))
        return 0;
    FileHandle f = file_open(path, "rb");
    if (!f)
        return 0;
    char line[kLineBuffer];
    long offset = 0;
    while (read_line(f.get(), line, sizeof line)) {
        offset += static_cast<long>(strlen(line));
        add_pair(kf, line);
        // At a limit, one more byte is tried: a file that ends exactly there was read in full and
        // is not reported as cut.
        if ((offset >= kKeyFileMaxBytes || kf.pairs.size() >= kKeyFileMaxPairs) && getc(f.get()) != EOF) {
            kf.ignored_from = offset;
            break;
        }
    }
    return 1;
}

const char *keyfile_get(const KeyFile &kf, const char *key)
{
    // Searches from the end, so the last of several equal keys wins.
    for (size_t i = kf.pairs.size(); i > 0; --i) {
        if (equal_nocase(kf.pairs[i - 1].key, key))
            return kf.pairs[i - 1].value;
    }
    return nullptr;
}

void keyfile_free(KeyFile &kf)
{
    // -1 means that nothing was ignored.
    kf.ignored_from = -1;
    kf.pairs.clear();
    kf.pairs.shrink_to_fit();
}
