// The Kermit engines. Both run inside an open TransferSession and return 1 on success,
// 0 on failure, with the reason in the session's status line.
#pragma once

#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"

// Receives any number of files into `downdir` until the sender's B (end of batch).
int kermit_receive(TransferSession *session, const TransferLine &line);
// Sends the files in order as one batch; a file the receiver refuses does not stop it.
int kermit_send(TransferSession *session, const TransferLine &line, const char *const *paths, int count);

