// Runs a fuzz target over saved inputs without libFuzzer, so any compiler can replay a corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The target is supplied by whichever fuzz source is linked in with this main.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        // A directory is read one level deep, without descending, and in no set order. Anything
        // else is taken as a file name.
        if (std::filesystem::is_directory(argv[i])) {
            for (auto &e : std::filesystem::directory_iterator(argv[i]))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
        for (auto &path : files) {
            std::ifstream in(path, std::ios::binary);
            // The extra parentheses keep this from parsing as a function declaration.
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            ++count;
        }
    }
    printf("replayed %zu inputs\n", count);
    // A run that replayed nothing fails, so an empty corpus cannot pass for success.
    return count > 0 ? 0 : 1;
}
