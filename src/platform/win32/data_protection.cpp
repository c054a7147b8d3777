#include "platform/data_protection.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>
#include <string>

#include "platform/error_text.h"

namespace {

// The DPAPI form of this build, and the libsodium form of the POSIX build: a value of the
// other form (a directory file carried over) is recognised, kept and written back as it was.
constexpr char kPrefix[] = "KSD1:";
constexpr char kPosixPrefix[] = "KSP1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr DWORD kBase64 = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
constexpr size_t kBlobMax = 1024;

bool is_base64url(const char *text)
{
    if (text[0] == '\0')
        return false;
    for (const char *p = text; *p != '\0'; ++p) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// The blob of a DPAPI form; 0 when the text does not have the form.
DWORD decode(const char *stored, BYTE *blob, DWORD size)
{
    if (stored == nullptr || strncmp(stored, kPrefix, kPrefixLength) != 0)
        return 0;
    const char *text = stored + kPrefixLength;
    DWORD length = size;
    DWORD skipped = 0;
    DWORD flags = 0;
    if (text[0] == '\0' ||
        !CryptStringToBinaryA(text, static_cast<DWORD>(strlen(text)), CRYPT_STRING_BASE64, blob, &length,
                              &skipped, &flags))
        return 0;
    return length;
}

}  // namespace

int platform_protect_text(const char *plain, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    size_t length = plain != nullptr ? strlen(plain) : 0;
    if (length > kProtectPlainMax)
        return 0;
    BYTE empty = 0;
    DATA_BLOB in{static_cast<DWORD>(length), length > 0 ? reinterpret_cast<BYTE *>(const_cast<char *>(plain)) : &empty};
    DATA_BLOB protected_blob{};
    if (!CryptProtectData(&in, L"Kestrova", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &protected_blob))
        return 0;
    DWORD text_size = 0;
    bool ok = CryptBinaryToStringA(protected_blob.pbData, protected_blob.cbData, kBase64, nullptr, &text_size) &&
              kPrefixLength + text_size <= size;
    if (ok) {
        memcpy(out, kPrefix, kPrefixLength);
        DWORD room = static_cast<DWORD>(size - kPrefixLength);
        ok = CryptBinaryToStringA(protected_blob.pbData, protected_blob.cbData, kBase64, out + kPrefixLength, &room);
    }
    SecureZeroMemory(protected_blob.pbData, protected_blob.cbData);
    LocalFree(protected_blob.pbData);
    if (!ok)
        out[0] = '\0';
    return ok ? 1 : 0;
}

int platform_unprotect_text(const char *stored, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    BYTE blob[kBlobMax];
    DWORD blob_length = decode(stored, blob, sizeof blob);
    if (blob_length == 0)
        return 0;
    DATA_BLOB in{blob_length, blob};
    DATA_BLOB plain{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
        return 0;
    bool ok = plain.cbData < size && plain.cbData <= kProtectPlainMax &&
              (plain.cbData == 0 || memchr(plain.pbData, '\0', plain.cbData) == nullptr);
    if (ok) {
        if (plain.cbData > 0)
            memcpy(out, plain.pbData, plain.cbData);
        out[plain.cbData] = '\0';
    }
    if (plain.pbData != nullptr) {
        SecureZeroMemory(plain.pbData, plain.cbData);
        LocalFree(plain.pbData);
    }
    return ok ? 1 : 0;
}

int platform_is_protected_text(const char *stored)
{
    if (stored == nullptr)
        return 0;
    if (strncmp(stored, kPosixPrefix, kPrefixLength) == 0)
        return is_base64url(stored + kPrefixLength) ? 1 : 0;
    BYTE blob[kBlobMax];
    return decode(stored, blob, sizeof blob) != 0 ? 1 : 0;
}

namespace {

std::string problem;

}  // namespace

int platform_protection_ready()
{
    // DPAPI holds the user's key itself: ready when it protects a probe now.
    BYTE probe = 0;
    DATA_BLOB in{1, &probe};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Kestrova", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        problem = "the system's data protection refused: " + platform_error_text(static_cast<int>(GetLastError()));
        return 0;
    }
    LocalFree(out.pbData);
    problem.clear();
    return 1;
}

const char *platform_protection_problem()
{
    return problem.c_str();
}

void platform_protection_reset()
{
    // DPAPI holds no key of ours.
    problem.clear();
}
