// The parsed form of a key=value text file, shared by the settings file and the legacy import.
#pragma once

#include <vector>

struct KeyPair {
    char key[32];
    char value[260];
};

struct KeyFile {
    std::vector<KeyPair> pairs;  // in file order
};

// 1 when the file was opened (an empty file gives no pairs), 0 when it cannot be opened.
int keyfile_read(KeyFile &kf, const char *path);

// The value of the last pair whose key matches without regard to case, or null.
const char *keyfile_get(const KeyFile &kf, const char *key);

void keyfile_free(KeyFile &kf);
