#include "app/run_program.h"

#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "platform/process.h"

namespace {

// The command as the user would have typed it, for the failure line only.
void command_text(const char *const *argv, char *out, size_t size)
{
    out[0] = '\0';
    size_t used = 0;
    for (int i = 0; argv != nullptr && argv[i] != nullptr && used + 1 < size; ++i) {
        int n = snprintf(out + used, size - used, "%s%s", i > 0 ? " " : "", argv[i]);
        if (n < 0)
            break;
        used += static_cast<size_t>(n);
    }
}

}  // namespace

int run_program(const char *const *argv, int wait_for_key, const char *preface)
{
    console_suspend();
    console_input_restore();
    if (preface != nullptr)
        console_write_text(preface);

    int in_fd = -1;
    int out_fd = -1;
    console_terminal_fds(&in_fd, &out_fd);
    int status = platform_run_child(argv, in_fd, out_fd);
    if (status < 0) {
        char command[300];
        command_text(argv, command, sizeof command);
        char line[340];
        snprintf(line, sizeof line, "\r\nUnable to run: %s\r\n", command);
        console_write_text(line);
    }
    if (status < 0 || wait_for_key) {
        console_write_text("\r\nPress any key to return to Kestrova...");
        console_input_reset();
        key_wait_timeout(-1);
    }
    console_input_reset();
    console_resume();
    return status;
}
