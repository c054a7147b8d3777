// A real board's serial console for tests: Debian's U-Boot image for qemu's "virt" ARM
// machine, run by qemu-system-arm with its serial port on a pseudo-terminal qemu opens
// itself. The machine starts paused, so a test can open the console before the first byte
// (qemu drops what the board prints while nobody holds the console open), then run it.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"

class QemuBoard {
public:
    QemuBoard() = default;
    ~QemuBoard() { stop(); }
    QemuBoard(const QemuBoard &) = delete;
    QemuBoard &operator=(const QemuBoard &) = delete;

    // Why the board cannot run here (qemu-system-arm or the image missing), "" when it can.
    static std::string missing();
    // Starts qemu paused; false when it did not start or named no console within five
    // seconds (why() says which).
    bool start();
    // The console's pseudo-terminal, "/dev/pts/N".
    const std::string &console() const { return console_; }
    // The machine runs from its first instruction: U-Boot boots and, untouched, reaches
    // its "=> " prompt after its boot delay.
    bool run();
    pid_t pid() const { return child_.pid(); }
    const std::string &why() const { return why_; }
    // SIGTERM, then SIGKILL after five seconds.
    int stop();

private:
    ChildProcess child_;
    std::string console_;
    std::string why_;
};

// The CRC-32 U-Boot's `crc32` command prints for these bytes (the zlib polynomial), worked
// out here apart from the program's own.
uint32_t uboot_crc32(const std::string &data);

// The image Debian's u-boot-qemu installs for the machine.
inline constexpr const char kUbootQemuArmImage[] = "/usr/lib/u-boot/qemu_arm/u-boot.bin";
