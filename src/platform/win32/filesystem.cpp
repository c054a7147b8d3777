#include "platform/filesystem.h"

#include <cerrno>
#include <cstring>
#include <io.h>

#include "platform/win32/text.h"

const char kPlatformPathSeparator = '\\';

PathKind platform_path_kind(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return PathKind::missing;
    DWORD attributes = GetFileAttributesW(win32_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::missing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::directory : PathKind::file;
}

int64_t platform_file_size(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (path == nullptr || path[0] == '\0' ||
        !GetFileAttributesExW(win32_wide(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int64_t platform_disk_free(const char *path)
{
    std::wstring where = win32_wide((path == nullptr || path[0] == '\0') ? "." : path);
    ULARGE_INTEGER available {};
    if (!GetDiskFreeSpaceExW(where.c_str(), &available, nullptr, nullptr))
        return -1;
    return static_cast<int64_t>(available.QuadPart);
}

int platform_file_seek(FILE *file, int64_t offset)
{
    return _fseeki64(file, offset, SEEK_SET) == 0 ? 1 : 0;
}

FILE *platform_fopen_private(const char *path, const char *mode)
{
    char with_flag[16];
    // b: the bytes as the program writes them, as on POSIX (it writes CR LF itself where a
    // file wants them); N: the handle is not inherited by child programs.
    bool binary = mode != nullptr && strchr(mode, 'b') != nullptr;
    if (path == nullptr || mode == nullptr ||
        snprintf(with_flag, sizeof with_flag, "%s%sN", mode, binary ? "" : "b") >= 16)
        return nullptr;
    return _wfopen(win32_wide(path).c_str(), win32_wide(with_flag).c_str());
}

int platform_make_dir(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    return CreateDirectoryW(win32_wide(path).c_str(), nullptr) ? 1 : 0;
}

int platform_make_private_dirs(const char *path, int *error_code)
{
    *error_code = 0;
    if (path == nullptr || path[0] == '\0') {
        *error_code = ERROR_INVALID_NAME;
        return 0;
    }
    // Every folder from the root down; a new folder inherits the user's profile rights,
    // which already keep other users out of the application data folders.
    std::string text = path;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\\' && text[i] != '/')
            continue;
        std::string part = text.substr(0, i);
        if (part.size() == 2 && part[1] == ':')
            continue;  // a drive letter
        std::wstring wide = win32_wide(part.c_str());
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error_code = static_cast<int>(GetLastError());
            return 0;
        }
    }
    DWORD attributes = GetFileAttributesW(win32_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_READONLY)) {
        *error_code = attributes == INVALID_FILE_ATTRIBUTES ? static_cast<int>(GetLastError()) : ERROR_DIRECTORY;
        return 0;
    }
    return 1;
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

int AtomicFileWriter::open(const char *target_path)
{
    abandon();
    error_ = 0;
    if (target_path == nullptr || target_path[0] == '\0') {
        error_ = ERROR_INVALID_NAME;
        return 0;
    }
    if (snprintf(target_, sizeof target_, "%s", target_path) >= static_cast<int>(sizeof target_)) {
        error_ = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        snprintf(temp_, sizeof temp_, "%s.%lu-%u.tmp", target_, static_cast<unsigned long>(GetCurrentProcessId()),
                 attempt);
        // x: fails when the name is taken, so no other file is ever overwritten.
        file_ = _wfopen(win32_wide(temp_).c_str(), L"wbxN");
        if (file_ != nullptr)
            return 1;
        error_ = errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
        if (GetFileAttributesW(win32_wide(temp_).c_str()) == INVALID_FILE_ATTRIBUTES)
            break;  // not a taken name: the folder cannot be written
    }
    temp_[0] = '\0';
    return 0;
}

int AtomicFileWriter::commit()
{
    if (file_ == nullptr)
        return 0;
    bool ok = fflush(file_) == 0 && ferror(file_) == 0 &&
              FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
    if (!ok)
        error_ = ERROR_DISK_FULL;  // a write or the flush failed: most often no room
    ok = (fclose(file_) == 0) && ok;
    file_ = nullptr;
    std::wstring temp = win32_wide(temp_);
    std::wstring target = win32_wide(target_);
    if (ok) {
        // ReplaceFileW keeps the old file's attributes; a new target is simply moved in place.
        bool replaced = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
                        ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr);
        if (replaced ||
            MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temp_[0] = '\0';
            return 1;
        }
        error_ = static_cast<int>(GetLastError());
    }
    DeleteFileW(temp.c_str());
    temp_[0] = '\0';
    return 0;
}

void AtomicFileWriter::abandon()
{
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
    if (temp_[0] != '\0') {
        DeleteFileW(win32_wide(temp_).c_str());
        temp_[0] = '\0';
    }
}
