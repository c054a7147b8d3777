// Any bytes as a dialing-directory file: the reader must never crash, every entry must
// come out within its limits, the file written back must hold passwords only protected,
// and reading that file must give the same entries again.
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
#include "fuzz_dialdir_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string scratch = fuzz_scratch_folder();
    static const std::string input = scratch + "/input.dir";
    static const std::string output = scratch + "/output.dir";
    fuzz_write(input, data, size);

    program_dir_set(scratch.c_str());
    settings_defaults();
    dialdir_load(input.c_str());
    fuzz_check(dialdir.dir_path == input, "dir_path");
    fuzz_check_directory();

    dialdir.dir_path = output;
    fuzz_check(dialdir_save() == 1, "save failed");
    fuzz_check_saved_passwords(output);
    std::vector<DialEntry> saved = dialdir.entries;
    dialdir_load(output.c_str());
    fuzz_check(dialdir.entries.size() == saved.size(), "entry count changed");
    for (size_t i = 0; i < saved.size(); ++i)
        fuzz_check(fuzz_same_entry(saved[i], dialdir.entries[i]), "save then load changed an entry");
    remove(input.c_str());
    remove(output.c_str());
    return 0;
}
