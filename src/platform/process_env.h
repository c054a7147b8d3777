// What the process knows about itself: its executable, its environment, its standard streams.
#pragma once

#include <cstddef>
#include <string>

// Full path of the running executable; 1 on success, 0 when it cannot be found.
int platform_executable_path(char *out, size_t size);
// The same as a string, empty when it cannot be found.
std::string platform_executable_path();

// 1 and the value (cut to size - 1) when the variable is set, else 0 and an empty text.
int platform_getenv(const char *name, char *out, size_t size);
// The whole value; an unset variable is an empty text.
std::string platform_getenv(const char *name);

// 1 when both standard input and standard output are terminals.
int platform_stdio_is_terminal();

// The system the program was built for, as the banner names it ("Linux").
const char *platform_build_name();
