#include "ui/speed_prompt.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/names.h"
#include "console/widgets.h"

int speed_prompt(const char *title, long current, long *speed)
{
    char text[16];
    snprintf(text, sizeof text, "%ld", current);
    if (!prompt_input(title, "Speed in bit/s (50-4000000):", text, 7, 8))
        return 0;
    char *end = nullptr;
    long typed = strtol(text, &end, 10);
    while (end != nullptr && *end == ' ')
        ++end;
    if (end == text || end == nullptr || *end != '\0' || typed < kLineSpeedMin || typed > kLineSpeedMax) {
        std::string why = std::string("\"") + text + "\" is not a speed from 50 to 4000000 bit/s.";
        message_wait(title, why.c_str());
        return 0;
    }
    *speed = typed;
    return 1;
}
