#include "transfer/transfer_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "platform/clock.h"

namespace {

constexpr const char *kProtocolNames[kProtocolCount] = {
    "ASCII", "Xmodem", "1k-Xmodem", "G-1k-Xmodem", "Ymodem (Batch)", "Ymodem-g", "Zmodem"};

}  // namespace

const char *protocol_name(int protocol)
{
    return protocol >= 0 && protocol < kProtocolCount ? kProtocolNames[protocol] : "";
}

void transfer_open(TransferSession *session, const char *title, int sending, const TransferView *view)
{
    memset(session, 0, sizeof *session);
    session->title = title;
    session->sending = sending;
    if (view != nullptr)
        session->view = *view;
    session->session_start = session->file_start = platform_tick_ms();
    if (session->view.begin != nullptr)
        session->view.begin(session->view.context, session);
    transfer_progress(session, 0, 1);
}

void transfer_begin_file(TransferSession *session, const char *name, const char *path, int64_t expected_size)
{
    copy_bounded(session->file_name, name != nullptr ? name : "", sizeof session->file_name);
    copy_bounded(session->file_path, path != nullptr ? path : "", sizeof session->file_path);
    session->expected_size = expected_size;
    session->bytes_done = 0;
    session->resume_offset = 0;
    session->file_start = platform_tick_ms();
    transfer_progress(session, 0, 1);
}

void transfer_progress(TransferSession *session, int64_t bytes, int force)
{
    session->bytes_done = bytes;
    uint32_t now = platform_tick_ms();
    if (!force && now - session->last_update < 200)
        return;
    session->last_update = now;
    if (session->view.update != nullptr)
        session->view.update(session->view.context, session);
}

void transfer_status(TransferSession *session, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(session->status_text, sizeof session->status_text, format, args);
    va_end(args);
    if (session->view.message != nullptr)
        session->view.message(session->view.context, session);
}

int transfer_poll_abort(TransferSession *session)
{
    if (session->view.abort_requested != nullptr && session->view.abort_requested(session->view.context))
        session->aborted = 1;
    return session->aborted;
}

void transfer_close(TransferSession *session, int success)
{
    transfer_progress(session, session->bytes_done, 1);
    if (success)
        transfer_status(session, "Transfer complete");
    if (session->view.end != nullptr)
        session->view.end(session->view.context, session, success);
}

int unique_file_name(char *path, size_t capacity)
{
    if (!file_exists(path))
        return 1;
    char work[260];
    copy_bounded(work, path, sizeof work);
    const char *dot = strrchr(work, '.');
    const char *slash = nullptr;
    for (const char *p = work; *p != '\0'; ++p)
        if (is_path_separator(*p))
            slash = p;
    if (dot == nullptr || (slash != nullptr && dot < slash)) {
        size_t len = strlen(work);
        snprintf(work + len, sizeof work - len, ".000");
    }
    size_t len = strlen(work);
    if (len < 2)
        return 0;
    char candidate[260];
    for (int n = 0; n < 100; ++n) {
        copy_bounded(candidate, work, sizeof candidate);
        if (n < 10) {
            candidate[len - 1] = static_cast<char>('0' + n);
        } else {
            candidate[len - 2] = static_cast<char>('0' + n / 10);
            candidate[len - 1] = static_cast<char>('0' + n % 10);
        }
        if (!file_exists(candidate)) {
            copy_bounded(path, candidate, capacity);
            return 1;
        }
    }
    // Every name is taken: never fall back to replacing the user's file.
    return 0;
}
