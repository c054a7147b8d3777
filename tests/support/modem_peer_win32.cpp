/*
 * Has the line host start and end the modem by request, while the device is the near port the host
 * named at the outset.
 */
#include "modem_peer.h"

#include "line_host_client.h"

struct VirtualModem::Impl {
    bool running = false;
};

VirtualModem::VirtualModem() : impl_(std::make_unique<Impl>())
{
}

VirtualModem::~VirtualModem()
{
    stop();
}

bool VirtualModem::start(const std::string &binary, const std::vector<std::string> &args)
{
    std::string request = "MODEM\t" + binary;
    for (const std::string &arg : args)
        request += "\t" + arg;
    impl_->running = line_host_ask(request, 10000) == "OK";
    return impl_->running;
}

const std::string &VirtualModem::device() const
{
    return line_host_near_device();
}

void VirtualModem::stop()
{
    // Sent just after a successful start, so stop() followed by the destructor asks once.
    if (impl_->running)
        line_host_ask("END", 10000);
    impl_->running = false;
}
