// The far side of COM1: the far end of a line whose near end the port layer opens.
#include "term_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "far_line.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "term/term_screen.h"

namespace {

std::unique_ptr<FarLine> far_line;

void open_peer()
{
    if (far_line)
        return;
    far_line = std::make_unique<FarLine>();
    setenv("KESTROVA_COM1", far_line->device().c_str(), 1);
    if (port_open(1) != 1)
        abort();
}

// The terminal never sends this byte; once it arrives, everything sent before it has too.
constexpr unsigned char kMarker = 0xFE;

std::string take_until_marker()
{
    port_send_byte(kMarker);
    std::string s;
    for (;;) {
        std::string more = far_line->receive_some(5000);
        if (more.empty())
            return s + "<peer: no marker>";
        s += more;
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
    host.flash = [](void *user, const char *text, int) {
        auto *r = static_cast<TermRecorder *>(user);
        ++r->messages;
        r->last_message = text;
    };
    host.ice_colours = [](void *user, bool on) { static_cast<TermRecorder *>(user)->ice_colours = on; };
    return host;
}

TermSnapshot term_snapshot()
{
    const TermScreen &ts = term_screen;
    TermSnapshot s{};
    memcpy(s.cells, ts.cells, sizeof s.cells);
    s.row = ts.row;
    s.column = ts.column;
    s.rows = ts.rows;
    s.top = ts.top;
    s.bottom = ts.bottom;
    s.count = scrollback.count;
    s.pending_wrap = ts.pending_wrap;
    s.sent = term_peer_take();
    return s;
}

void expect_same_snapshot(const TermSnapshot &a, const TermSnapshot &b, const std::string &how)
{
    EXPECT_EQ(0, memcmp(a.cells, b.cells, sizeof a.cells)) << how;
    EXPECT_EQ(a.row, b.row) << how;
    EXPECT_EQ(a.column, b.column) << how;
    EXPECT_EQ(a.pending_wrap, b.pending_wrap) << how;
    EXPECT_EQ(a.top, b.top) << how;
    EXPECT_EQ(a.bottom, b.bottom) << how;
    EXPECT_EQ(a.count, b.count) << how;
    EXPECT_EQ(a.sent, b.sent) << how;
}
