#include "platform/system_words.h"

const SystemWords &platform_words()
{
    static const SystemWords words = {
        .window = "console window",
        .file_functions = "DOS functions",
        .file_functions_label = "DOS Functions",
        .shell_label = "Jump to DOS shell",
        .shell_command = "DOS command",
        .places = "Drives",
        .place_missing = "That drive is not ready.",
    };
    return words;
}
