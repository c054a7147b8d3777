// The program and the relay run on the Linux side of COM1 (tests/win32/line_host.py);
// the test's folder is shared with it through the prefix's drive.
#include "lrzsz_peer.h"

#include <cstdlib>
#include <stdexcept>

#include "line_host_client.h"
#include "port/serial_port.h"
#include "temp_dir.h"

struct LrzszPeer::Impl {
    std::string err_path;
    int status = -2;  // -2: not waited for yet
    long corrupted = 0;
};

LrzszPeer::LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise, bool on_port,
                     RelayClock *clock)
    : impl_(std::make_unique<Impl>())
{
    if (clock != nullptr)
        throw std::logic_error("the relay of a Windows line runs on the Linux side: it keeps no clock here");
    if (!on_port)
        throw std::logic_error("the near side of a Windows line is a COM port: it is always opened as COM1");
    // The port is open before the program starts, so nothing it sends first is missed.
    std::string answer = line_host_ask("NEAR");
    if (answer != "OK")
        throw std::runtime_error("no line: " + answer);
    _putenv_s("KESTROVA_COM1", line_host_near_device().c_str());
    if (!port_open(1))
        throw std::runtime_error(std::string("port_open: ") + port_error_text());
    std::string request = "RUN\t" + cwd + "\t" + std::to_string(noise.every) + "\t" +
                          (noise.toward_kestrova ? "1" : "0") + "\t" + std::to_string(noise.kill_after) + "\t" +
                          std::to_string(noise.pace_toward_far);
    for (const std::string &arg : argv)
        request += "\t" + arg;
    answer = line_host_ask(request);
    if (answer != "OK")
        throw std::runtime_error("the far side did not start: " + answer);
    impl_->err_path = cwd + "/.peer-errors";
}

int LrzszPeer::wait(int timeout_ms)
{
    if (impl_->status != -2)
        return impl_->status;
    std::string answer = line_host_ask("WAIT " + std::to_string(timeout_ms), static_cast<uint32_t>(timeout_ms) + 5000);
    impl_->status = answer.rfind("EXIT ", 0) == 0 ? std::atoi(answer.c_str() + 5) : -1;
    return impl_->status;
}

std::string LrzszPeer::errors() const
{
    return read_file(impl_->err_path);
}

long LrzszPeer::corrupted() const
{
    std::string answer = line_host_ask("CORRUPTED");
    return std::atol(answer.c_str());
}

LrzszPeer::~LrzszPeer()
{
    wait(3000);
    port_close();
    line_host_ask("HANGUP");
}
