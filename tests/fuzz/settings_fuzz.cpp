// Any bytes as a settings file: the key-file reader and the settings loader must never
// crash, must leave the serial line, terminal, protocol and menu colours valid, and a
// file they write must read back to the same settings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/cnf_import.h"
#include "config/keyfile.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"

namespace {

// The process id keeps fuzzers running side by side off each other's files. An unset or empty
// TMPDIR falls back to /tmp, so process 4242 asking for "input.cfg" gets
// /tmp/kestrova-fuzz-4242-input.cfg.
std::string scratch_path(const char *what)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/kestrova-fuzz-" +
           std::to_string(getpid()) + "-" + what;
}

// Aborting, rather than returning an error, is what makes a broken rule count as a crash for the
// fuzzer.
void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "settings fuzz: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both names are built on the first call and reused; every later run that gets this far
    // truncates the input file again.
    static const std::string input = scratch_path("input.cfg");
    static const std::string output = scratch_path("output.cfg");
    FILE *f = fopen(input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    // An empty input still leaves an empty file behind, which the readers below must accept as
    // readable.
    if (size > 0)
        fwrite(data, 1, size, f);
    fclose(f);

    KeyFile kf;
    check(keyfile_read(kf, input.c_str()) == 1, "keyfile_read refused a readable file");
    for (const KeyPair &p : kf.pairs) {
        check(strlen(p.key) <= 31 && strlen(p.value) <= 259, "pair longer than its limits");
        // Asks just for some value, not this pair's, so a key given twice passes whichever pair
        // the lookup picks.
        check(keyfile_get(kf, p.key) != nullptr, "a read key is not found");
    }
    keyfile_free(kf);

    program_dir_set("/fuzz/");
    settings_defaults();
    check(settings_load(input.c_str()) == 1, "settings_load refused a readable file");
    check(settings.port >= 1 && settings.port <= 99, "port");
    check(settings.baud > 0, "baud");
    check(settings.data == 7 || settings.data == 8, "data");
    check(settings.stop == 1 || settings.stop == 2, "stop");
    // strchr also matches the terminating zero, so a zero parity has to be ruled out first.
    check(settings.parity != '\0' && strchr("NEOMS", settings.parity) != nullptr, "parity");
    check(settings.terminal >= 0 && settings.terminal <= 4, "terminal");
    check(settings.defproto >= 0 && settings.defproto <= 6, "defproto");
    // The low four bits are compared, so 0x17 and 0x07 count as equal and fail.
    check((settings.mfore & 15) != (settings.mback & 15), "menu colours");

    Settings loaded = settings;
    if (settings_save(output.c_str()) == 1) {
        // Going back to the defaults first makes a value the save left out show up as a
        // difference.
        settings_defaults();
        check(settings_load(output.c_str()) == 1, "own file unreadable");
        check(memcmp(&loaded, &settings, sizeof settings) == 0, "save then load changed the settings");
    }

    // The same bytes as a legacy key file: imported and its colours repaired.
    settings_defaults();
    check(cnf_import(input.c_str()) == 1, "cnf_import refused a readable file");
    check(settings.deffg >= 0 && settings.deffg <= 15 && settings.defbg >= 0 && settings.defbg <= 7, "colours");
    check(settings.deffg != settings.defbg, "terminal colours equal");
    check(settings.swapbs == 0 || settings.swapbs == 1, "swapbs");

    unlink(input.c_str());
    unlink(output.c_str());
    return 0;
}
