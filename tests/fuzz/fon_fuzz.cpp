// Any bytes as a legacy .FON file, imported in both modes into a small directory: the
// import must never crash, must leave the directory untouched when it refuses the file,
// and otherwise leave valid entries that its saved file gives back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "config/settings_file.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "dialdir/dial_directory.h"
#include "dialdir/fon_import.h"
#include "dialdir/last_dial_list.h"
#include "fuzz_dialdir_checks.h"

// Runs one input through fon_import twice, first adding and then replacing, each time on a newly
// loaded directory with a named entry, a mark and a last-dial count set beforehand. A refusal must
// leave these as they were and write no file. An accepted import must pass the shared directory
// and password checks and read back from disk unchanged. A failed check aborts, which the fuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string scratch = fuzz_scratch_folder();
    static const std::string input = scratch + "/input.fon";
    static const std::string directory = scratch + "/KESTROVA.DIR";
    fuzz_write(input, data, size);
    program_dir_set(scratch.c_str());
    settings_defaults();

    for (bool replace : {false, true}) {
        // Without this the second pass would load what the first one saved.
        remove(directory.c_str());
        dialdir_load(directory.c_str());
        copy_bounded(dialdir.entries[2].name, "used", sizeof dialdir.entries[2].name);
        dialdir.marked[1] = true;
        last_dial_list.count = 1;
        std::vector<DialEntry> before = dialdir.entries;

        int taken = fon_import(input.c_str(), replace);
        if (taken < 0) {
            fuzz_check(taken == -1, "a refusal other than -1");
            fuzz_check(dialdir.entries.size() == before.size() && dialdir.marked[1] && last_dial_list.count == 1,
                       "a refused file changed the directory");
            for (size_t i = 0; i < before.size(); ++i)
                fuzz_check(fuzz_same_entry(before[i], dialdir.entries[i]), "a refused file changed an entry");
            // The file was removed at the start of the pass, so being able to open it means that
            // something has written it since.
            FILE *f = fopen(directory.c_str(), "rb");
            fuzz_check(f == nullptr, "a refused file was saved");
            continue;
        }
        fuzz_check(taken <= kDialEntriesMax && taken <= dialdir.count, "count of records taken");
        // Replacing must clear the mark and the last-dial list, since both referred to the old
        // entries; adding must keep the mark.
        fuzz_check(replace ? !dialdir.marked[1] && last_dial_list.count == 0 : dialdir.marked[1], "marks");
        if (!replace)
            fuzz_check(strcmp(dialdir.entries[2].name, "used") == 0, "adding overwrote a used entry");
        fuzz_check_directory();
        fuzz_check_saved_passwords(directory);
        std::vector<DialEntry> imported = dialdir.entries;
        dialdir_load(directory.c_str());
        fuzz_check(dialdir.entries.size() == imported.size(), "saved count differs");
        for (size_t i = 0; i < imported.size(); ++i)
            fuzz_check(fuzz_same_entry(imported[i], dialdir.entries[i]), "saved entry differs");
    }
    remove(input.c_str());
    remove(directory.c_str());
    return 0;
}
