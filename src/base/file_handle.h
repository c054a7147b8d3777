// A C stream that closes itself: every path out of a function closes what it opened.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f != nullptr)
            fclose(f);
    }
};

using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle file_open(const char *path, const char *mode)
{
    return FileHandle(path != nullptr && path[0] != '\0' ? fopen(path, mode) : nullptr);
}

// Closes the stream now; false when what was still buffered could not be written.
inline bool file_close(FileHandle &file)
{
    FILE *raw = file.release();
    return raw == nullptr || fclose(raw) == 0;
}
