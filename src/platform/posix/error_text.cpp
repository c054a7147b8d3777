#include "platform/error_text.h"

#include <cstring>

std::string platform_error_text(int error_code)
{
    return strerror(error_code);
}
