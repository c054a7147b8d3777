#include "platform/system_words.h"

const SystemWords &platform_words()
{
    static const SystemWords words = {
        .window = "terminal",
        .file_functions = "File functions",
        .file_functions_label = "File functions",
        .shell_label = "Shell",
        .shell_command = "Shell command",
        .places = "Places",
        .place_missing = "That folder cannot be read.",
    };
    return words;
}
