/*
 * Puts the test in the modem's place: ModemLine opens COM1 on the near end of a line and drives
 * the far end. Text sent with modem_says reaches the program through the port, and watch_arrival
 * also passes it on to modem_watch. The free functions prepare the settings and read back the
 * usage log.
 */
#include "modem_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "modem/connection.h"
#include "ui/connection_screens.h"
#include "port/port_io.h"
#include "port/serial_port.h"

ModemLine::ModemLine()
{
    port_reset();
    // Set before port_open, which takes COM1's device from this variable.
    setenv("KESTROVA_COM1", far_.device().c_str(), 1);
    port_set_line(session.baud, session.parity, session.data, session.stop);
    EXPECT_EQ(port_open(1), 1) << port_error_text();
}

ModemLine::~ModemLine()
{
    port_reset();
    unsetenv("KESTROVA_COM1");
}

void ModemLine::close_far()
{
    far_.close();
}

void ModemLine::modem_says(const std::string &text)
{
    ASSERT_TRUE(far_.send(text));
}

std::string ModemLine::received(size_t n)
{
    return far_.receive(n, 5000);
}

std::string ModemLine::received_within(int ms)
{
    // The largest size_t can't be reached, so only the time ends the wait.
    return far_.receive(static_cast<size_t>(-1), ms);
}

void ModemLine::watch_arrival(const std::string &text)
{
    modem_says(text);
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned char chunk[512];
    // Bytes may come in several pieces, and each goes to modem_watch as it was read. The loop ends
    // on the length or after 5 s, so a short, altered or overlong arrival fails the comparison
    // below.
    while (got.size() < text.size() && std::chrono::steady_clock::now() < until) {
        int n = port_read(chunk, sizeof chunk);
        if (n > 0) {
            modem_watch(chunk, n, connection_screens);
            got.append(reinterpret_cast<char *>(chunk), static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(got, text);
}

long ModemLine::line_speed() const
{
    return far_.speed();
}

void modem_settings_use(const TempDir &dir)
{
    program_dir_set(dir.path().c_str());
    copy_bounded(settings.usefile, dir.file("KESTROVA.USE").c_str(), sizeof settings.usefile);
    settings.usageon = 1;
    settings.sound = 0;
}

std::vector<std::string> usage_lines(const TempDir &dir)
{
    std::vector<std::string> lines;
    if (!path_exists(dir.file("KESTROVA.USE")))
        return lines;
    std::istringstream in(read_file(dir.file("KESTROVA.USE")));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "MM-DD-YYYY HH:MM:SS  message"
        lines.push_back(line.size() > 21 ? line.substr(21) : line);
    }
    return lines;
}
