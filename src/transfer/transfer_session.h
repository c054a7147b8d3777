// The transfer session: the progress window every protocol transfer runs in, its figures
// and status line, the user's abort, and the rule that finds a free name for a received
// file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/popup.h"

enum Protocol : int {
    kProtocolAscii = 0,
    kProtocolXmodem = 1,
    kProtocolXmodem1k = 2,
    kProtocolXmodemG = 3,
    kProtocolYmodem = 4,
    kProtocolYmodemG = 5,
    kProtocolZmodem = 6,
};
constexpr int kProtocolCount = 7;

// "ASCII", "Xmodem", ... "Zmodem"; "" outside 0..6.
const char *protocol_name(int protocol);

struct TransferSession {
    const char *title;  // not copied: the caller keeps it alive
    char file_name[260];
    char file_path[260];
    int64_t expected_size;  // 0 or less: unknown
    int64_t bytes_done;
    int64_t resume_offset;
    uint32_t session_start;
    uint32_t file_start;
    char status_text[64];
    int sending;
    int aborted;
    Popup *popup;
    int x, y, width, height;
    uint32_t last_update;
};

void transfer_open(TransferSession *session, const char *title, int sending);
void transfer_begin_file(TransferSession *session, const char *name, const char *path, int64_t expected_size);
void transfer_progress(TransferSession *session, int64_t bytes, int force);
void transfer_status(TransferSession *session, const char *format, ...) __attribute__((format(printf, 2, 3)));
// 1 once Esc or Ctrl-X was seen in this session.
int transfer_poll_abort(TransferSession *session);
void transfer_close(TransferSession *session, int success);

// How long the closing window and the ASCII upload's last message stay, in percent of
// their normal time; tests set 0 to run without the pauses.
extern int transfer_linger_scale_percent;

// Rewrites path to a name no regular file has: path itself, else the name with its last
// one or two characters replaced by 0..99 (".000" appended when it has no extension).
// 1 when path names no existing file afterwards; 0 when all 100 names are taken (path is
// left unchanged and must not be written).
int unique_file_name(char *path, size_t capacity);
