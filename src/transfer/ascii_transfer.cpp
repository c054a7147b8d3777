/*
 * Sends a text file byte by byte with line-end translations and delays, and opens the capture that
 * saves incoming text. For each byte that is not stripped, ascii_upload sends it, pauses, waits
 * for the pace character after a line end, shows what has arrived, and reports progress. The
 * helpers share an Upload, which holds references to the caller's line and view, so it must not
 * outlive the call.
 */
#include "transfer/ascii_transfer.h"

#include <cstdio>

#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/sauce.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"

namespace {

struct Upload {
    const TransferLine &line;
    const AsciiUploadView &view;
};

bool abort_requested(const Upload &u)
{
    return u.view.abort_requested != nullptr && u.view.abort_requested(u.view.context);
}

void send_byte(const Upload &u, int byte)
{
    unsigned char b = static_cast<unsigned char>(byte);
    u.line.write(&b, 1);
}

// Makes one read of at most 2048 bytes per call, so a far side that keeps talking cannot hold up
// the sending.
void line_input(const Upload &u)
{
    unsigned char buf[2048];
    int n = u.line.read(buf, sizeof buf);
    if (n > 0) {
        if (u.view.received != nullptr)
            u.view.received(u.view.context, buf, n);
        term_write(buf, static_cast<size_t>(n));
    }
}

// Waits for the pace character; true when the user asked to abort meanwhile.
bool wait_pace_char(const Upload &u)
{
    uint32_t start = platform_tick_ms();
    // The unsigned difference stays right when the tick counter wraps. Reading in 100 ms slices
    // lets an abort be noticed long before the ten seconds are over.
    while (platform_tick_ms() - start < static_cast<uint32_t>(transfer_line_timeout(u.line, 10000))) {
        int c = u.line.get_byte(transfer_line_timeout(u.line, 100));
        if (c >= 0) {
            unsigned char b = static_cast<unsigned char>(c);
            term_write(&b, 1);
            if (c == settings.apacechr)
                return false;
        }
        if (abort_requested(u))
            return true;
    }
    // Time ran out without the pace character: the upload goes on with the next line instead of
    // failing.
    return false;
}

}  // namespace

int ascii_upload(const char *path, const TransferLine &line, const AsciiUploadView &view)
{
    FileHandle file = file_open(path, "rb");
    if (!file)
        return kAsciiUploadCannotOpen;
    Upload u {line, view};
    // An art file's SAUCE record stays behind: the far side gets the picture only.
    long long limit = sauce_read(file.get()).content_size;
    // A negative limit means no usable content size: the loop then reads to the end of the file,
    // and progress is measured against the whole file.
    long long size = limit >= 0 ? limit : file_size(path);
    const char *name = path_base_name(path);
    long long count = 0;
    int previous = 0;
    uint32_t last_status = 0;
    bool aborted = false;
    for (int c; !aborted && (limit < 0 || count < limit) && (c = fgetc(file.get())) != EOF;) {
        if (line.lost != nullptr && line.lost())
            return kAsciiUploadLost;
        bool stripped = (c == '\r' && settings.aucrtrans == 1) || (c == '\n' && settings.aulftrans == 1);
        if (!stripped) {
            // An empty line goes out as a space and a CR. previous is 0 before the first byte, so
            // a CR that opens the file counts as an empty line too.
            if (c == '\r' && settings.aexpand && (previous == '\n' || previous == 0))
                send_byte(u, ' ');
            send_byte(u, c);
            if (c == '\r' && settings.aucrtrans == 2)
                send_byte(u, '\n');
            if (c == '\n' && settings.aulftrans == 2)
                send_byte(u, '\r');
        }
        // Stripped bytes count as well, because limit and size are measured in bytes of the file,
        // not bytes sent.
        ++count;
        if (!stripped) {
            if (settings.acpacing > 0)
                platform_sleep_ms(static_cast<uint32_t>(settings.acpacing));
            // When both are sent, a CR LF pair pauses once, at the CR.
            bool line_end = c == '\r' || (c == '\n' && previous != '\r');
            if (line_end) {
                if (settings.alpacing > 0)
                    platform_sleep_ms(static_cast<uint32_t>(settings.alpacing) * 100);
                // The view reports an abort once per key press, so the answer from the wait has to
                // be kept here or it would be lost.
                if (settings.apacechr != 0 && wait_pace_char(u))
                    aborted = true;
            }
            line_input(u);
            uint32_t now = platform_tick_ms();
            if (now - last_status > 250) {
                last_status = now;
                if (view.progress != nullptr)
                    view.progress(view.context, name, count, size);
                if (abort_requested(u))
                    aborted = true;
            }
        }
        previous = c;
    }
    return aborted ? kAsciiUploadAborted : kAsciiUploadDone;
}

int ascii_download_open(const char *name)
{
    return capture_open(path_join(std::string(settings.downdir), name).c_str()) ? 1 : 0;
}
