// The SAUCE record that ANSI art files carry at their end (the 128-byte "SAUCE00" block,
// its comment lines and the EOF mark before them): read, so that what shows or sends
// the file can leave it out of the picture.
#pragma once

#include <cstdint>
#include <cstdio>

struct SauceRecord {
    bool present;
    long long content_size;  // the bytes before the EOF mark, comments and record; -1 unknown
    char title[36];
    char author[21];
    char group[21];
    bool ice_colours;        // the art wants bright backgrounds rather than blinking
};

// Looks at the open file's end and leaves its position at the start. A file without a
// well-formed record has content_size equal to its whole size, or -1 where its end cannot
// be known (a device, a pipe): read it to its end.
SauceRecord sauce_read(FILE *file);
