/*
 * Collects bytes until the text appears, returning whatever came even when the line falls silent.
 */
#include "far_line.h"

std::string read_until(FarLine &far, const std::string &text)
{
    std::string got;
    while (got.find(text) == std::string::npos) {
        std::string more = far.receive_some(5000);
        if (more.empty())
            break;
        got += more;
    }
    return got;
}
