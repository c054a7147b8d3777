#include "port/raw_log.h"

#include "base/file_handle.h"
#include "platform/filesystem.h"

namespace {

FileHandle raw_file;

}  // namespace

bool raw_log_open(const char *path)
{
    raw_file.reset(platform_fopen_private(path, "ab"));
    return raw_file != nullptr;
}

void raw_log_close()
{
    file_close(raw_file);
}

bool raw_log_is_open()
{
    return raw_file != nullptr;
}

void raw_log_write(const unsigned char *data, size_t n)
{
    if (raw_file != nullptr && n > 0) {
        fwrite(data, 1, n, raw_file.get());
        fflush(raw_file.get());  // a killed run keeps what came
    }
}
