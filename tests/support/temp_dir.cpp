/*
 * Gives a test a folder that lives as long as its object, and reads and writes whole files in
 * binary mode, so line ends stay unchanged. A file that cannot be opened reads as empty text.
 */
#include "temp_dir.h"

#include "os_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir()
{
    path_ = os_make_temp_dir();
    if (path_.empty())
        throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // With the error_code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool path_exists(const std::string &path)
{
    return std::filesystem::exists(path);
}
