// A line whose near end is the program's COM1; the test reads and writes its far end as
// the modem would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "far_line.h"
#include "temp_dir.h"

class ModemLine {
public:
    ModemLine();  // opens COM1 on a fresh pair; settings at their defaults
    ~ModemLine();
    ModemLine(const ModemLine &) = delete;
    ModemLine &operator=(const ModemLine &) = delete;

    void modem_says(const std::string &text);
    // Everything the program sent, waiting up to 5 s for at least n bytes.
    std::string received(size_t n);
    // What arrives within ms milliseconds (for checking that nothing came).
    std::string received_within(int ms);
    // Moves what the port's ring holds through modem_watch, once `text` has arrived.
    void watch_arrival(const std::string &text);
    long line_speed() const;
    FarLine &far() { return far_; }
    const std::string &device() const { return far_.device(); }
    // The modem side closed for good, as a modem unplugged or its program ended.
    void close_far();

private:
    FarLine far_;
};

// On the defaults (program_state_reset): the files in the test's folder, the usage log on
// into a file of its own, no sound.
void modem_settings_use(const TempDir &dir);
// The messages of the usage log, without their date and time.
std::vector<std::string> usage_lines(const TempDir &dir);
