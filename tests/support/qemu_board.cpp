#include "qemu_board.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

std::string in_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

}  // namespace

std::string QemuBoard::missing()
{
    if (in_path("qemu-system-arm").empty())
        return "qemu-system-arm is not installed (scripts/install-deps)";
    if (access(kUbootQemuArmImage, R_OK) != 0)
        return std::string(kUbootQemuArmImage) + " is missing (u-boot-qemu, scripts/install-deps)";
    return "";
}

bool QemuBoard::start()
{
    why_ = missing();
    if (!why_.empty())
        return false;
    ChildOptions options;
    // -S: paused until "cont" on the monitor. No network card: the default one wants a
    // boot ROM Debian ships in another package, and the console needs none.
    options.argv = {"qemu-system-arm", "-M", "virt", "-bios", kUbootQemuArmImage, "-serial", "pty",
                    "-display", "none", "-nic", "none", "-S", "-monitor", "stdio"};
    options.in = ChildStream::pipe;
    options.out = ChildStream::pipe;
    options.err = ChildStream::null;
    if (!child_.start(options)) {
        why_ = "qemu-system-arm could not be started";
        return false;
    }
    // "char device redirected to /dev/pts/N (label serial0)"
    static const std::string kConsoleLine = "char device redirected to ";
    auto named = [&](const std::string &said) {
        size_t at = said.find(kConsoleLine);
        return at != std::string::npos && said.find(' ', at + kConsoleLine.size()) != std::string::npos;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string said;
    while (std::chrono::steady_clock::now() < deadline && !named(said)) {
        pollfd p{child_.out(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(child_.out(), buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    if (!named(said)) {
        why_ = "qemu named no console: " + said;
        return false;
    }
    size_t from = said.find(kConsoleLine) + kConsoleLine.size();
    console_ = said.substr(from, said.find(' ', from) - from);
    return true;
}

bool QemuBoard::run()
{
    static const char kCont[] = "cont\n";
    return child_.started() && write(child_.in(), kCont, sizeof kCont - 1) == static_cast<ssize_t>(sizeof kCont - 1);
}

int QemuBoard::stop()
{
    if (!child_.started())
        return -1;
    return child_.stop(5000);
}

uint32_t uboot_crc32(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
