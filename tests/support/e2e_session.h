// An end-to-end scene: the virtual modem with a phone book, and the real Kestrova in an
// 80x25 tmux window with the modem as COM1 and a temporary data folder as its home.
// Everything it started and made is gone when the object is.
#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"
#include "tmux_session.h"
#include "vmodem_process.h"

class E2eSession {
public:
    // phonebook: the text of the modem's phone book (written into the data folder);
    // vmodem_env ("NAME=value") reaches the programs its exec: entries start, kestrova_env
    // the program itself.
    bool start(const std::string &kestrova, const std::string &vmodem, const std::string &phonebook,
               const std::vector<std::string> &kestrova_args = {}, const std::vector<std::string> &vmodem_args = {},
               const std::vector<std::string> &vmodem_env = {}, const std::vector<std::string> &kestrova_env = {});
    TmuxSession &window() { return window_; }
    const std::string &home() const { return home_.path(); }
    const std::string &device() const { return modem_.device(); }
    std::string modem_log() const { return read_file(home_.file("vmodem.log")); }

private:
    TempDir home_;            // destroyed last: the others may still hold files in it
    VmodemProcess modem_;
    TmuxSession window_;
};
