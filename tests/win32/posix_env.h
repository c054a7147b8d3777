// setenv and unsetenv for the shared tests, which set the variables the program reads;
// the C runtime's _putenv_s sets the process environment that GetEnvironmentVariableW reads.
#pragma once

#include <cstdlib>

inline int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && getenv(name) != nullptr)
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
