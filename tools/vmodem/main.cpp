// vmodem: a Hayes modem on a pseudo-terminal, for using and testing Kestrova without
// hardware (docs/vmodem.md).
#include <cstdio>
#include <string>
#include <vector>

#include "log.h"
#include "modem.h"
#include "options.h"
#include "phonebook.h"
#include "pty_device.h"
#include "signals.h"

int main(int argc, char **argv)
{
    VmodemOptions options;
    std::string error;
    if (!options_parse(argc, argv, options, error)) {
        std::fprintf(stderr, "vmodem: %s\n%s", error.c_str(), options_usage());
        return 2;
    }
    if (options.help) {
        std::fputs(options_usage(), stdout);
        return 0;
    }
    if (!options.log.empty() && !vm_log_open(options.log)) {
        std::fprintf(stderr, "vmodem: cannot write the log %s\n", options.log.c_str());
        return 2;
    }
    PhoneBook book;
    if (!options.phonebook.empty()) {
        std::vector<std::string> problems;
        if (!phonebook_load(book, options.phonebook, problems)) {
            std::fprintf(stderr, "vmodem: cannot read the phone book %s\n", options.phonebook.c_str());
            return 2;
        }
        for (const std::string &p : problems) {
            std::fprintf(stderr, "vmodem: %s (line skipped)\n", p.c_str());
            vm_log("%s (line skipped)", p.c_str());
        }
    }
    if (!signals_install()) {
        std::fprintf(stderr, "vmodem: cannot set up signal handling\n");
        return 2;
    }
    PtyDevice device;
    if (!pty_device_open(device, error) || (!options.link.empty() && !pty_device_link(device, options.link, error))) {
        std::fprintf(stderr, "vmodem: %s\n", error.c_str());
        pty_device_close(device);
        return 2;
    }
    vm_log("started on %s with %zu phone-book entries", device.path.c_str(), book.entries.size());
    std::printf("%s\n", device.path.c_str());
    std::fflush(stdout);
    int code = modem_run(options, device, book);
    pty_device_close(device);
    vm_log("stopped");
    vm_log_close();
    return code;
}
