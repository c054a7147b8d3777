// The transfer session: the figures and status line of the transfer running now, the
// user's abort, and the rule that finds a free name for a received file. What the user
// sees of it is drawn by the view given to transfer_open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/names.h"
#include "transfer/transfer_line.h"

// "ASCII", "Xmodem", ... "Zmodem", "Kermit"; "" outside 0..7.
const char *protocol_name(int protocol);

struct TransferSession;

// How a session shows itself and hears the user, given by the screen that runs it. Any
// function may be null; a view of nulls shows nothing and never aborts.
struct TransferView {
    void *context;
    void (*begin)(void *context, const TransferSession *session);
    // The file name, path and figures changed (at most every 200 ms unless forced).
    void (*update)(void *context, const TransferSession *session);
    // status_text changed.
    void (*message)(void *context, const TransferSession *session);
    // 1 when the user asked to abort (Esc or Ctrl-X) since the last call.
    int (*abort_requested)(void *context);
    void (*end)(void *context, const TransferSession *session, int success);
};

struct TransferSession {
    const char *title;  // not copied: the caller keeps it alive
    std::string file_name;
    std::string file_path;  // the folder the file is in
    int64_t expected_size;  // 0 or less: unknown
    int64_t bytes_done;
    int64_t resume_offset;
    uint32_t session_start;
    uint32_t file_start;
    char status_text[64];
    int sending;
    int aborted;
    uint32_t last_update;
    TransferView view;
    int (*line_lost)();  // the line's, from transfer_watch_line; may be null
    int lost;            // the line went away: the status stays "Connection lost"
    // What the engine read from the line after its last frame and did not use (a modem's
    // NO CARRIER, the host's next prompt): whoever ran the session hands it on to the
    // modem watcher and the terminal, as if the main loop had read it.
    std::string unread;
    // The paths of the files begun, in order: where a download put each one.
    std::vector<std::string> files;
};

// view may be null (nothing shown, no abort from the keyboard).
void transfer_open(TransferSession *session, const char *title, int sending, const TransferView *view);
void transfer_begin_file(TransferSession *session, const char *name, const char *path, int64_t expected_size);
void transfer_progress(TransferSession *session, int64_t bytes, int force);
void transfer_status(TransferSession *session, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A received file could not be written: the status is the C library's reason for its
// errno ("No space left on device"; the file's name is in the window), else "Write failed".
void transfer_write_failed(TransferSession *session, int error_code);
// Adds bytes to the session's unread (at most 4 KiB are kept).
void transfer_give_back(TransferSession *session, const std::string &bytes);
// The engines call it with their line as they start: from then on a line that goes away
// aborts the session with "Connection lost".
void transfer_watch_line(TransferSession *session, const TransferLine &line);
// 1 once the user asked to abort in this session, or the line went away.
int transfer_poll_abort(TransferSession *session);
void transfer_close(TransferSession *session, int success);

// The name a received file is given from the name the sender sent: its directory part
// dropped, every control character (0x00-0x1F, 0x7F) made '_', fallback when nothing is left.
std::string received_file_name(const char *remote, const char *fallback);

// Adds a file's name to the comma-separated list of files that did not complete.
void note_incomplete(std::string &list, const char *name);

// Rewrites path to a name no regular file has: path itself, else the name with its last
// one or two characters replaced by 0..99 (".000" appended when it has no extension).
// 1 when path names no existing file afterwards; 0 when all 100 names are taken (path is
// left unchanged and must not be written).
int unique_file_name(std::string &path);
