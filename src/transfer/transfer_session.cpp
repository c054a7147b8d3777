#include "transfer/transfer_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "platform/clock.h"

const char *protocol_name(int protocol)
{
    return protocol >= 0 && protocol < kProtocolCount ? kProtocolNames[protocol] : "";
}

void transfer_open(TransferSession *session, const char *title, int sending, const TransferView *view)
{
    *session = TransferSession{};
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
    session->file_name = name != nullptr ? name : "";
    session->file_path = path != nullptr ? path : "";
    session->expected_size = expected_size;
    session->bytes_done = 0;
    session->resume_offset = 0;
    session->file_start = platform_tick_ms();
    session->files.push_back(path_join(session->file_path, session->file_name.c_str()));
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
    if (session->lost)
        return;  // the reason stays what the user must know, not the engine's aftermath
    va_list args;
    va_start(args, format);
    vsnprintf(session->status_text, sizeof session->status_text, format, args);
    va_end(args);
    if (session->view.message != nullptr)
        session->view.message(session->view.context, session);
}

void transfer_write_failed(TransferSession *session, int error_code)
{
    if (error_code != 0)
        transfer_status(session, "%s", strerror(error_code));
    else
        transfer_status(session, "Write failed");
}

void transfer_give_back(TransferSession *session, const std::string &bytes)
{
    constexpr size_t kUnreadMax = 4096;
    if (session == nullptr || session->unread.size() >= kUnreadMax)
        return;
    session->unread.append(bytes, 0, kUnreadMax - session->unread.size());
}

void transfer_watch_line(TransferSession *session, const TransferLine &line)
{
    if (session != nullptr)
        session->line_lost = line.lost;
}

int transfer_poll_abort(TransferSession *session)
{
    if (!session->lost && session->line_lost != nullptr && session->line_lost()) {
        transfer_status(session, "Connection lost");
        session->lost = 1;
        session->aborted = 1;
        return 1;
    }
    if (session->view.abort_requested != nullptr && session->view.abort_requested(session->view.context))
        session->aborted = 1;
    return session->aborted;
}

void transfer_close(TransferSession *session, int success)
{
    transfer_progress(session, session->bytes_done, 1);
    // An engine may fail on what a dying line did last (a stray resend request, a short
    // write) before its next look at the line: the reason the user must see is the line.
    if (!success && !session->lost && session->line_lost != nullptr && session->line_lost()) {
        transfer_status(session, "Connection lost");
        session->lost = 1;
    }
    if (session->lost)
        success = 0;
    if (success)
        transfer_status(session, "Transfer complete");
    if (session->view.end != nullptr)
        session->view.end(session->view.context, session, success);
}

std::string received_file_name(const char *remote, const char *fallback)
{
    std::string name = path_base_name(remote != nullptr ? remote : "");
    if (name.empty())
        name = fallback;
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return name;
}

void note_incomplete(std::string &list, const char *name)
{
    if (!list.empty())
        list += ", ";
    list += name;
}

int unique_file_name(std::string &path)
{
    if (!file_exists(path.c_str()))
        return 1;
    std::string work = path;
    size_t dot = work.rfind('.');
    size_t slash = work.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        work += ".000";
    size_t len = work.size();
    if (len < 2)
        return 0;
    for (int n = 0; n < 100; ++n) {
        std::string candidate = work;
        if (n < 10) {
            candidate[len - 1] = static_cast<char>('0' + n);
        } else {
            candidate[len - 2] = static_cast<char>('0' + n / 10);
            candidate[len - 1] = static_cast<char>('0' + n % 10);
        }
        if (!file_exists(candidate.c_str())) {
            path = candidate;
            return 1;
        }
    }
    // Every name is taken: never fall back to replacing the user's file.
    return 0;
}
