// The program's peak memory with a 2,000-line scroll-back filled by 3,000 lines of a UTF-8
// host's text (accented letters, CJK, combining marks): the terminal's screen, the
// scroll-back ring and the side table of marked characters, as /proc reports the resident
// high-water mark (VmHWM).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/program_paths.h"
#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"

namespace {

long status_kib(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            value = atol(line + n + 1);
    fclose(f);
    return value;
}

}  // namespace

int main()
{
    program_dir_set("/tmp/");
    settings_defaults();
    settings.scrollback = 2000;
    session_from_settings();
    session.terminal = emulation_ansi_bbs;
    session.charset = charset_utf8;
    long before = status_kib("VmHWM");
    term_init();
    std::string line;
    for (int i = 0; i < 3000; ++i) {
        line = "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) +
               " h\xc3\xa9llo w\xc3\xb6rld \xe4\xb8\xad\xe6\x96\x87 cafe\xcc\x81 \xe2\x94\x80\xe2\x94\x80 " +
               std::string(static_cast<size_t>(i % 30), '.') + "\r\n";
        term_write(line.data(), line.size());
    }
    long peak = status_kib("VmHWM");
    printf("scroll-back %d of %d lines: peak %ld kB (before term_init %ld kB)\n", scrollback.count,
           scrollback.capacity, peak, before);
    return peak > 0 && scrollback.count == 2000 ? 0 : 1;
}
