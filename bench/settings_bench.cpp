// The cost of reading and writing the settings file, which start-up and setup pay.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/keyfile.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"

namespace {

std::string scratch(const char *name)
{
    return std::string("/tmp/kestrova-bench-") + std::to_string(getpid()) + "-" + name;
}

void BM_SettingsSave(benchmark::State &state)
{
    program_dir_set("/opt/kestrova/");
    settings_defaults();
    std::string path = scratch("save.cfg");
    for (auto _ : state)
        benchmark::DoNotOptimize(settings_save(path.c_str()));
    unlink(path.c_str());
}
BENCHMARK(BM_SettingsSave);

void BM_SettingsLoad(benchmark::State &state)
{
    program_dir_set("/opt/kestrova/");
    settings_defaults();
    std::string path = scratch("load.cfg");
    settings_save(path.c_str());
    for (auto _ : state) {
        settings_defaults();
        benchmark::DoNotOptimize(settings_load(path.c_str()));
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SettingsLoad);

// A key file of many pairs, as a large legacy file would be.
void BM_KeyFileRead(benchmark::State &state)
{
    std::string path = scratch("many.cfg");
    FILE *f = fopen(path.c_str(), "wb");
    for (int64_t i = 0; i < state.range(0); ++i)
        fprintf(f, "key%lld = \"value number %lld\"\r\n", static_cast<long long>(i), static_cast<long long>(i));
    fclose(f);
    KeyFile kf;
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyfile_read(kf, path.c_str()));
        keyfile_free(kf);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}
BENCHMARK(BM_KeyFileRead)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
