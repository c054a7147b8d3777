#include "transfer_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "base/helpers.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/keyboard.h"
#include "key_script.h"
#include "port/serial_port.h"
#include "os_support.h"
#include "app/program_state.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem_frames.h"
#include "ui/transfer_window.h"

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string xmodem_payload(size_t n, unsigned seed)
{
    std::string s = random_bytes(n, seed);
    if (!s.empty() && s.back() == '\x1A')
        s.back() = 'x';
    return s;
}

void transfer_test_download_to(const std::string &folder)
{
    std::filesystem::create_directory(folder);
    copy_bounded(settings.downdir, folder.c_str(), sizeof settings.downdir);
}

MemoryLine memory_line;

namespace {

bool quiet_terminal = false;

int mem_write(const unsigned char *data, int n)
{
    memory_line.output.insert(memory_line.output.end(), data, data + n);
    return n;
}

int mem_get_byte(int)
{
    if (memory_line.esc_at >= 0 && memory_line.pos == static_cast<size_t>(memory_line.esc_at) &&
        !memory_line.esc_given) {
        // The key comes while the line is quiet: this wait brings nothing.
        key_queue_put(Key::esc);
        memory_line.esc_given = true;
        return -1;
    }
    if (memory_line.pos >= memory_line.input.size())
        return -1;
    return memory_line.input[memory_line.pos++];
}

int mem_read(unsigned char *dest, int max)
{
    int n = 0;
    while (n < max && memory_line.pos < memory_line.input.size())
        dest[n++] = memory_line.input[memory_line.pos++];
    return n;
}

int mem_rx_count()
{
    if (memory_line.esc_at >= 0 || memory_line.trickle)
        return 0;
    return static_cast<int>(memory_line.input.size() - memory_line.pos);
}

void mem_purge()
{
    if (memory_line.trickle || memory_line.keep_on_purge)
        return;
    memory_line.pos = memory_line.input.size();
}

// A script that has run out answers Esc, so a command can never hang a test.
KeyScript scripted_keys(ScriptEnd::esc);

}  // namespace

bool screen_seen(const std::string &text)
{
    return scripted_keys.seen_shows(text);
}

void key_script(const std::vector<int> &keys)
{
    scripted_keys.play(keys);
    int in_fd = -1, out_fd = -1;
    console_terminal_fds(&in_fd, &out_fd);
    scripted_keys.attach(in_fd, out_fd);
}

void key_script_end()
{
    scripted_keys.detach();
}

void transfer_test_setup()
{
    program_state_reset();
    // Made once; the reset points the console back at the real terminal.
    static int quiet_in = -1, quiet_out = -1;
    if (!quiet_terminal) {
        if (!os_quiet_terminal(&quiet_in, &quiet_out))
            throw std::runtime_error("no terminal for the keyboard");
        quiet_terminal = true;
    }
    console_use_terminal(quiet_in, quiet_out);
    key_script_end();
    zm_link_reset(transfer_port_line());
    xmodem_io_reset(transfer_port_line());
    memory_line = MemoryLine();
}

const TransferView *test_window()
{
    static TransferWindow window;
    static TransferView view;
    window = TransferWindow {};
    view = transfer_window_view(&window);
    return &view;
}

TransferRun test_run()
{
    TransferRun run = transfer_run_on_port();
    run.linger_percent = 0;
    return run;
}

TransferLine MemoryLine::line() const
{
    return {mem_write, mem_get_byte, mem_read, mem_rx_count, mem_purge, nullptr, 100, nullptr};
}

void MemoryLine::install()
{
    zm_link.line = line();
    xmodem_io_reset(line());
}

void MemoryLine::feed(const std::string &bytes)
{
    input.insert(input.end(), bytes.begin(), bytes.end());
}

void MemoryLine::feed(const std::vector<unsigned char> &bytes)
{
    input.insert(input.end(), bytes.begin(), bytes.end());
}

std::vector<unsigned char> capture_output(void (*send)())
{
    MemoryLine saved = memory_line;
    TransferLine io = zm_link.line;
    memory_line.output.clear();
    memory_line.install();
    send();
    std::vector<unsigned char> out = memory_line.output;
    memory_line = saved;
    zm_link.line = io;
    return out;
}
