#include "platform/data_protection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "KSP1:";
// The Windows build's DPAPI form: recognised and kept, never opened here.
constexpr char kWindowsPrefix[] = "KSD1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacSize = crypto_secretbox_MACBYTES;
constexpr size_t kBoxMax = kNonceSize + kMacSize + kProtectPlainMax;
constexpr int kBase64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
constexpr size_t kPathSize = 4096;

static_assert(kPrefixLength + sodium_base64_ENCODED_LEN(kBoxMax, kBase64) <= kProtectedTextSize,
              "the largest protected form must fit its buffer");

unsigned char key[kKeySize];
bool key_loaded = false;
char problem[kPathSize + 64] = "";  // why the key could not be used, for the user

void set_problem(const char *format, const char *path)
{
    snprintf(problem, sizeof problem, format, path);
}

bool sodium_ready()
{
    static int state = sodium_init();  // 0 first time, 1 already done, -1 unusable
    return state >= 0;
}

// The folder of the key: $XDG_CONFIG_HOME/kestrova, or ~/.config/kestrova. Relative
// values of the variable are ignored, as the XDG rules ask.
bool key_folder(char *out, size_t size)
{
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return snprintf(out, size, "%s/kestrova", config) < static_cast<int>(size);
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const struct passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return false;
    return snprintf(out, size, "%s/.config/kestrova", home) < static_cast<int>(size);
}

// Creates every missing folder of the path with mode 0700.
bool make_folders(const char *path)
{
    char partial[kPathSize];
    if (snprintf(partial, sizeof partial, "%s", path) >= static_cast<int>(sizeof partial))
        return false;
    for (char *p = partial + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            char saved = *p;
            *p = '\0';
            if (mkdir(partial, 0700) != 0 && errno != EEXIST)
                return false;
            *p = saved;
            if (saved == '\0')
                return true;
        }
    }
}

// Only a folder of this user that nobody else can write may hold the key.
bool folder_is_safe(const char *path)
{
    struct stat st {};
    if (lstat(path, &st) != 0) {
        snprintf(problem, sizeof problem, "%s: %s", path, strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode))
        set_problem("%s is a symbolic link", path);
    else if (!S_ISDIR(st.st_mode))
        set_problem("%s is not a folder", path);
    else if (st.st_uid != geteuid())
        set_problem("%s belongs to another user", path);
    else if ((st.st_mode & 022) != 0)
        set_problem("others can write %s", path);
    else
        return true;
    return false;
}

bool read_key_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            set_problem("%s is a symbolic link", path);
        else
            snprintf(problem, sizeof problem, "%s: %s", path, strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        snprintf(problem, sizeof problem, "%s: %s", path, strerror(errno));
    else if (!S_ISREG(st.st_mode))
        set_problem("%s is not a regular file", path);
    else if (st.st_uid != geteuid())
        set_problem("%s belongs to another user", path);
    else if ((st.st_mode & 077) != 0)
        set_problem("others can read %s", path);
    else if (st.st_size != static_cast<off_t>(kKeySize))
        set_problem("%s has the wrong size", path);
    ok = problem[0] == '\0';
    unsigned char bytes[kKeySize];
    if (ok && read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        set_problem("%s cannot be read", path);
        ok = false;
    }
    close(fd);
    if (ok)
        memcpy(key, bytes, sizeof key);
    sodium_memzero(bytes, sizeof bytes);
    return ok;
}

// Writes a fresh key beside the final name and links it into place, so a reader never
// sees half a key and two programs starting together end up sharing one.
bool create_key_file(const char *folder, const char *path)
{
    char temp[kPathSize];
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        if (snprintf(temp, sizeof temp, "%s/.secret.key.%ld-%u", folder, static_cast<long>(getpid()), attempt) >=
            static_cast<int>(sizeof temp))
            return false;
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    unsigned char bytes[kKeySize];
    randombytes_buf(bytes, sizeof bytes);
    bool ok = fchmod(fd, 0600) == 0 && write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
              fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    sodium_memzero(bytes, sizeof bytes);
    ok = ok && (link(temp, path) == 0 || errno == EEXIST);
    unlink(temp);
    if (ok) {
        int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
    }
    return ok;
}

bool have_key(bool create)
{
    if (key_loaded)
        return true;
    problem[0] = '\0';
    if (!sodium_ready()) {
        set_problem("%s", "the encryption library cannot start");
        return false;
    }
    char folder[kPathSize];
    char path[kPathSize];
    if (!key_folder(folder, sizeof folder) ||
        snprintf(path, sizeof path, "%s/secret.key", folder) >= static_cast<int>(sizeof path)) {
        set_problem("%s", "no folder for the key (HOME is not set)");
        return false;
    }
    if (create && !make_folders(folder)) {
        snprintf(problem, sizeof problem, "cannot create %s: %s", folder, strerror(errno));
        return false;
    }
    if (!folder_is_safe(folder))
        return false;
    struct stat st {};
    bool missing = lstat(path, &st) != 0 && errno == ENOENT;
    if (missing && !create) {
        set_problem("%s does not exist", path);
        return false;
    }
    // Only a missing key is made anew; a key file that is there but unusable is left alone.
    if (missing && !create_key_file(folder, path)) {
        snprintf(problem, sizeof problem, "cannot create %s: %s", path, strerror(errno));
        return false;
    }
    if (!read_key_file(path))
        return false;
    key_loaded = true;
    return true;
}

// Decodes the printable part of a protected form; 0 when the text does not have the form.
size_t decode(const char *stored, unsigned char *box, size_t size)
{
    if (stored == nullptr || strncmp(stored, kPrefix, kPrefixLength) != 0 || !sodium_ready())
        return 0;
    const char *text = stored + kPrefixLength;
    size_t length = strlen(text);
    size_t box_length = 0;
    const char *end = nullptr;
    if (sodium_base642bin(box, size, text, length, nullptr, &box_length, &end, kBase64) != 0 ||
        end != text + length || box_length < kNonceSize + kMacSize)
        return 0;
    return box_length;
}

}  // namespace

int platform_protect_text(const char *plain, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    size_t length = plain != nullptr ? strlen(plain) : 0;
    if (length > kProtectPlainMax || !have_key(true))
        return 0;
    unsigned char box[kBoxMax];
    randombytes_buf(box, kNonceSize);
    crypto_secretbox_easy(box + kNonceSize, reinterpret_cast<const unsigned char *>(plain != nullptr ? plain : ""),
                          length, box, key);
    size_t box_length = kNonceSize + kMacSize + length;
    if (kPrefixLength + sodium_base64_ENCODED_LEN(box_length, kBase64) > size)
        return 0;
    memcpy(out, kPrefix, kPrefixLength);
    sodium_bin2base64(out + kPrefixLength, size - kPrefixLength, box, box_length, kBase64);
    return 1;
}

int platform_unprotect_text(const char *stored, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    unsigned char box[kBoxMax];
    size_t box_length = decode(stored, box, sizeof box);
    if (box_length == 0 || !have_key(false))
        return 0;
    size_t length = box_length - kNonceSize - kMacSize;
    unsigned char plain[kProtectPlainMax + 1];
    if (length >= size || crypto_secretbox_open_easy(plain, box + kNonceSize, box_length - kNonceSize, box, key) != 0)
        return 0;
    bool has_nul = memchr(plain, '\0', length) != nullptr;
    if (!has_nul) {
        memcpy(out, plain, length);
        out[length] = '\0';
    }
    sodium_memzero(plain, sizeof plain);
    return has_nul ? 0 : 1;
}

int platform_is_protected_text(const char *stored)
{
    if (stored != nullptr && strncmp(stored, kWindowsPrefix, kPrefixLength) == 0) {
        const char *text = stored + kPrefixLength;
        return text[0] != '\0' && strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                                       strlen(text)
                   ? 1
                   : 0;
    }
    unsigned char box[kBoxMax];
    return decode(stored, box, sizeof box) != 0 ? 1 : 0;
}

int platform_protection_ready()
{
    return have_key(true) ? 1 : 0;
}

const char *platform_protection_problem()
{
    return problem;
}

void platform_protection_reset()
{
    problem[0] = '\0';
    sodium_memzero(key, sizeof key);
    key_loaded = false;
}
