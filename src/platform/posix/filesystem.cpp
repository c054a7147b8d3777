#include "platform/filesystem.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const char kPlatformPathSeparator = '/';

PathKind platform_path_kind(const char *path)
{
    struct stat st {};
    if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0)
        return PathKind::missing;
    return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::file;
}

int64_t platform_file_size(const char *path)
{
    struct stat st {};
    if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t platform_disk_free(const char *path)
{
    struct statvfs vfs {};
    const char *where = (path == nullptr || path[0] == '\0') ? "." : path;
    if (statvfs(where, &vfs) != 0)
        return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

int platform_file_seek(FILE *file, int64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

FILE *platform_fopen_private(const char *path, const char *mode)
{
    if (path == nullptr || path[0] == '\0' || mode == nullptr)
        return nullptr;
    bool update = strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode[0]) {
    case 'a':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    case 'w':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'r':
        flags |= update ? O_RDWR : O_RDONLY;
        break;
    default:
        return nullptr;
    }
    // A new file holds a session's text: readable by this user only, whatever the umask.
    int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, mode);
    if (f == nullptr)
        close(fd);
    return f;
}

int platform_make_dir(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    return mkdir(path, 0777) == 0 ? 1 : 0;
}

int platform_make_private_dirs(const char *path, int *error_code)
{
    *error_code = 0;
    if (path == nullptr || path[0] == '\0') {
        *error_code = ENOENT;
        return 0;
    }
    std::string whole(path);
    for (size_t at = 1; at <= whole.size(); ++at) {
        if (at < whole.size() && whole[at] != '/')
            continue;
        std::string part = whole.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error_code = errno;
            return 0;
        }
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        *error_code = errno;
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error_code = ENOTDIR;
        return 0;
    }
    if (access(path, W_OK | X_OK) != 0) {
        *error_code = errno;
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
    error_ = ENAMETOOLONG;
    if (target_path == nullptr || target_path[0] == '\0')
        return 0;
    if (snprintf(target_, sizeof target_, "%s", target_path) >= static_cast<int>(sizeof target_))
        return 0;

    // An existing file keeps its permissions; a new one gets the umask's.
    struct stat old {};
    bool had_target = stat(target_, &old) == 0 && S_ISREG(old.st_mode);

    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        snprintf(temp_, sizeof temp_, "%s.%ld-%u.tmp", target_, static_cast<long>(getpid()), attempt);
        int fd = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error_ = errno;
            if (errno == EEXIST)
                continue;
            break;
        }
        if (had_target)
            (void)fchmod(fd, old.st_mode & 07777);
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            error_ = errno;
            close(fd);
            unlink(temp_);
            break;
        }
        error_ = 0;
        return 1;
    }
    temp_[0] = '\0';
    return 0;
}

int AtomicFileWriter::commit()
{
    if (file_ == nullptr)
        return 0;
    errno = 0;
    bool ok = fflush(file_) == 0 && ferror(file_) == 0 && fsync(fileno(file_)) == 0;
    int code = errno;
    ok = (fclose(file_) == 0) && ok;
    if (code == 0)
        code = errno;
    file_ = nullptr;
    if (ok && rename(temp_, target_) == 0) {
        temp_[0] = '\0';
        return 1;
    }
    error_ = ok ? errno : (code != 0 ? code : EIO);
    unlink(temp_);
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
        unlink(temp_);
        temp_[0] = '\0';
    }
}
