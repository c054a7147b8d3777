// The parsed form of a key=value text file, shared by the settings file and the legacy import.
#pragma once

#include <cstddef>
#include <vector>

struct KeyPair {
    char key[32];
    char value[260];
};

struct KeyFile {
    std::vector<KeyPair> pairs;  // in file order
    long ignored_from = -1;      // the byte offset where reading stopped early; -1 when read whole
};

// Far more than any settings table uses, so a huge or endless file costs little memory
// (at most kKeyFileMaxPairs pairs of 292 bytes, about 1.2 MB) and little time.
constexpr long kKeyFileMaxBytes = 1L << 20;
constexpr size_t kKeyFileMaxPairs = 4096;

// 1 when the file was opened (an empty file gives no pairs), 0 when it cannot be opened.
// Reading stops after kKeyFileMaxBytes of text or kKeyFileMaxPairs pairs (ignored_from).
int keyfile_read(KeyFile &kf, const char *path);

// The value of the last pair whose key matches without regard to case, or null.
const char *keyfile_get(const KeyFile &kf, const char *key);

void keyfile_free(KeyFile &kf);
