// The far side of COM1: a pseudo-terminal whose device side the port layer opens.
#include "term_peer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "port/port_io.h"
#include "port/serial_port.h"

namespace {

// Stays -1 until the first call that needs the peer, then is shared by the later ones and left
// open.
int master_fd = -1;

void open_peer()
{
    if (master_fd >= 0)
        return;
    int slave = -1;
    char name[128];
    if (openpty(&master_fd, &slave, name, nullptr, nullptr) != 0)
        abort();
    // Raw mode stops the pseudo-terminal from echoing bytes back, translating CR and LF or acting
    // on control characters, so tests see exactly what was sent.
    termios t{};
    tcgetattr(master_fd, &t);
    cfmakeraw(&t);
    tcsetattr(master_fd, TCSANOW, &t);
    // With O_NONBLOCK a read that finds nothing returns at once, and the loop in take_until_marker
    // goes back to its timed poll.
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    setenv("KESTROVA_COM1", name, 1);
    // The port opens the device by name; this descriptor only keeps the pair alive.
    if (port_open(1) != 1)
        abort();
    close(slave);
}

// The terminal never sends this byte; once it arrives, everything sent before it has too.
constexpr unsigned char kMarker = 0xFE;

// Sends the marker through the port itself, then collects until it comes out at the far side. If
// the terminal had sent "AB", the peer reads "AB\xFE" and the result is "AB".
std::string take_until_marker()
{
    port_send_byte(kMarker);
    std::string s;
    char buf[4096];
    for (;;) {
        pollfd p{master_fd, POLLIN, 0};
        // The five seconds apply to each wait, not to the whole call. On a time-out the text gets
        // a visible note, so a comparison fails with its cause shown.
        if (poll(&p, 1, 5000) <= 0)
            return s + "<peer: no marker>";
        ssize_t n = read(master_fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        s.append(buf, static_cast<size_t>(n));
        // Searches all the text gathered so far, since one read may bring only part of the output.
        size_t at = s.find(static_cast<char>(kMarker));
        if (at != std::string::npos)
            return s.substr(0, at);
    }
}

}  // namespace

void term_peer_clear()
{
    open_peer();
    take_until_marker();
}

std::string term_peer_take()
{
    open_peer();
    return take_until_marker();
}

// The lambdas capture nothing and reach the recorder through the user pointer, so host.user must
// stay set to it.
TermHost term_recorder_host(TermRecorder *recorder)
{
    TermHost host{};
    host.user = recorder;
    host.bell = [](void *user) { ++static_cast<TermRecorder *>(user)->bells; };
    host.cursor_goto = [](void *user, int row, int column) {
        auto *r = static_cast<TermRecorder *>(user);
        r->cursor_row = row;
        r->cursor_column = column;
    };
    host.cursor_show = [](void *user, bool visible) { static_cast<TermRecorder *>(user)->cursor_visible = visible; };
    host.status_changed = [](void *user) { ++static_cast<TermRecorder *>(user)->status_changes; };
    host.message = [](void *user, const char *, const char *text) {
        auto *r = static_cast<TermRecorder *>(user);
        ++r->messages;
        r->last_message = text;
    };
    // Counts as a message too, so tests see one total and the latest text from either call. The
    // text is copied into a std::string and outlives the call.
    host.flash = [](void *user, const char *text, int) {
        auto *r = static_cast<TermRecorder *>(user);
        ++r->messages;
        r->last_message = text;
    };
    host.ice_colours = [](void *user, bool on) { static_cast<TermRecorder *>(user)->ice_colours = on; };
    return host;
}
