// Any bytes into the emulator, in every emulation: no crash, the cursor always inside the
// terminal, the scroll region inside it, 2 to 60 rows, and the cached attribute current.
// Fed in pieces, the input must leave exactly the screen it leaves when fed whole.
// The first two bytes choose the emulation, the switches, the remote's character set and
// where the input is split.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"
#include "console/shadow_screen.h"
#include "term/term_emulate.h"
#include "term/term_host.h"
#include "term/term_screen.h"

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "term fuzz: %s\n", what);
        abort();
    }
}

void check_invariants()
{
    const TermScreen &ts = term_screen;
    check(ts.rows >= 2 && ts.rows <= kTermMaxRows, "rows outside 2..60");
    check(ts.row >= 0 && ts.row < ts.rows, "cursor row outside the terminal");
    check(ts.column >= 0 && ts.column < kTermColumns, "cursor column outside the terminal");
    check(ts.top >= 0 && ts.top <= ts.bottom && ts.bottom < ts.rows, "scroll region outside the terminal");
    check(!ts.pending_wrap || ts.column == kTermColumns - 1, "pending wrap away from the last column");
    check(ts.attr == term_attribute(), "stale attribute");
    check(ts.param_count >= 0 && ts.param_count <= kMaxParams, "parameter count");
    for (int p : ts.params)
        check(p >= 0 && p <= kMaxParamValue, "parameter value");
    check(scrollback.count >= 0 && scrollback.count <= scrollback.capacity, "scroll-back count");
}

// The terminal's host shows nothing; where it is asked to put the screen cursor must lie
// inside the terminal.
void host_cursor_goto(void *, int row, int column)
{
    check(row >= 0 && row < term_screen.rows && column >= 0 && column < kTermColumns,
          "screen cursor sent outside the terminal");
}

const TermHost kHost = {nullptr, host_cursor_goto, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static bool once = false;
    if (!once) {
        program_dir_set("/fuzz/");
        once = true;
    }
    uint8_t mode = data[0];
    auto start = [&]() {
        settings_defaults();
        session_from_settings();
        session.terminal = mode % kEmulationCount;
        session.astriph = (mode >> 3) & 1;
        session.addlf = (mode >> 4) & 1;
        session.destbs = (mode >> 5) & 1;
        settings.statline = (mode >> 6) & 1;
        settings.scrollback = 64;
        settings.ansback[0] = '\0';
        // Rows a larger terminal takes over keep what the screen held: start both runs alike.
        shadow_screen_reset();
        session.charset = data[1] / 97 % kCharsetCount;
        term_init(&kHost);
        check_invariants();
        // Chat mode's smaller terminal, now and then, or a tall screen's.
        if (mode & 0x80)
            term_set_rows(data[1] % 30);
        else if (data[1] % 5 == 4) {
            console_set_screen_rows(kScreenRows + data[1] % (kScreenMaxRows - kScreenRows + 1));
            term_apply_statline();
        }
    };
    const unsigned char *body = data + 2;
    size_t length = size - 2;

    start();
    term_write(body, length);
    check_invariants();
    static TermScreen whole;
    static TermCell whole_cells[kTermMaxRows][kTermColumns];
    whole = term_screen;
    memcpy(whole_cells, term_screen.cells, sizeof whole_cells);
    int whole_count = scrollback.count;

    start();
    size_t chunk = 1 + data[1] % 97;
    for (size_t at = 0; at < length; at += chunk) {
        term_write(body + at, length - at < chunk ? length - at : chunk);
        check_invariants();
    }
    const TermScreen &ts = term_screen;
    check(memcmp(whole_cells, ts.cells, sizeof whole_cells) == 0, "split input gave other cells");
    check(whole.row == ts.row && whole.column == ts.column && whole.pending_wrap == ts.pending_wrap,
          "split input gave another cursor");
    check(whole.utf8.remaining == ts.utf8.remaining, "split input left another UTF-8 state");
    check(whole.state == ts.state && whole.attr == ts.attr && whole_count == scrollback.count,
          "split input gave another state");
    return 0;
}
