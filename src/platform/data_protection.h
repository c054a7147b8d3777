// Per-user protection of short secrets (the dialing directory's passwords): a protected
// text can be turned back into the plain one only by the same user on the same machine.
// POSIX: libsodium with a key in $XDG_CONFIG_HOME/kestrova/secret.key (default
// ~/.config/kestrova/), made on the first protection; reading never creates it; the form
// is "KSP1:" and base64. Windows: DPAPI for the current user, the form "KSD1:" and base64.
// Each build recognises the other's form as protected, so a carried-over file keeps it.
#pragma once

#include <cstddef>

// The longest plain text that can be protected, and the buffer that holds any protected
// form (prefix, printable characters without '|', CR or LF, and the terminating NUL).
constexpr size_t kProtectPlainMax = 64;
constexpr size_t kProtectedTextSize = 512;  // a DPAPI blob is some 200 bytes

// 1 and the protected form in out; 0 when the key cannot be made or read, the text is
// longer than kProtectPlainMax, or out is too small (out is then empty).
int platform_protect_text(const char *plain, char *out, size_t size);

// 1 and the plain text in out; 0 when the text is not in the protected form or cannot be
// opened here (another user's or machine's key, no key, altered text, out too small).
int platform_unprotect_text(const char *stored, char *out, size_t size);

// 1 when the text has the protected form, whether or not this machine can open it.
int platform_is_protected_text(const char *stored);

// 1 when texts can be protected now (the key is read, or made when missing); 0 otherwise,
// and platform_protection_problem says why ("<path> is a symbolic link", ...).
int platform_protection_ready();
const char *platform_protection_problem();

// Forgets the key held in memory, so the next call looks for the key file again.
void platform_protection_reset();
