#include "modem_fixture.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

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
#include "far_side.h"
#include "modem/connection.h"
#include "ui/connection_screens.h"
#include "port/port_io.h"
#include "port/serial_port.h"

ModemLine::ModemLine()
{
    port_reset();
    char name[128] = {};
    if (openpty(&far_, &near_, name, nullptr, nullptr) != 0)
        ADD_FAILURE() << "openpty failed";
    setenv("KESTROVA_COM1", name, 1);
    device_ = name;
    port_set_line(session.baud, session.parity, session.data, session.stop);
    EXPECT_EQ(port_open(1), 1) << port_error_text();
}

ModemLine::~ModemLine()
{
    port_reset();
    unsetenv("KESTROVA_COM1");
    if (far_ >= 0)
        close(far_);
    close(near_);
}

void ModemLine::close_far()
{
    close(far_);
    far_ = -1;
}

void ModemLine::modem_says(const std::string &text)
{
    ASSERT_EQ(write(far_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string ModemLine::received(size_t n)
{
    std::string got;
    char chunk[4096];
    while (got.size() < n) {
        struct pollfd one {far_, POLLIN, 0};
        if (poll(&one, 1, 5000) <= 0)
            break;
        ssize_t r = read(far_, chunk, sizeof chunk);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<size_t>(r));
    }
    return got;
}

std::string ModemLine::received_within(int ms)
{
    std::string got;
    char chunk[4096];
    for (;;) {
        struct pollfd one {far_, POLLIN, 0};
        if (poll(&one, 1, ms) <= 0)
            return got;
        ssize_t r = read(far_, chunk, sizeof chunk);
        if (r <= 0)
            return got;
        got.append(chunk, static_cast<size_t>(r));
    }
}

void ModemLine::watch_arrival(const std::string &text)
{
    modem_says(text);
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned char chunk[512];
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
    return far_side_speed(near_);
}

void modem_settings_reset(const TempDir &dir)
{
    program_dir_set(dir.path().c_str());
    settings_defaults();
    session_from_settings();
    copy_bounded(settings.usefile, dir.file("KESTROVA.USE").c_str(), sizeof settings.usefile);
    settings.usageon = 1;
    settings.sound = 0;
    connection_state_reset();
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
