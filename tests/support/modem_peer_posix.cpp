/*
 * Runs the virtual modem as a local process by handing each call to a VmodemProcess, whose device
 * is the one to open as COM1.
 */
#include "modem_peer.h"

#include "vmodem_process.h"

struct VirtualModem::Impl {
    VmodemProcess process;
};

VirtualModem::VirtualModem() : impl_(std::make_unique<Impl>())
{
}

VirtualModem::~VirtualModem() = default;

bool VirtualModem::start(const std::string &binary, const std::vector<std::string> &args)
{
    return impl_->process.start(binary, args);
}

const std::string &VirtualModem::device() const
{
    return impl_->process.device();
}

void VirtualModem::stop()
{
    impl_->process.stop();
}
