// The download and upload commands: the protocol menus, the file-name prompts, and the
// drivers that run a protocol in the transfer window or the ASCII upload on the status line.
#pragma once

#include <string>
#include <vector>

#include "transfer/transfer_line.h"

// Where a transfer command runs and how long its closing messages stay.
struct TransferRun {
    TransferLine line;
    int linger_percent;  // of the closing window's and the ASCII upload's last message's time
};

// The open port with the normal pauses.
TransferRun transfer_run_on_port();

// Alt-R / PgDn and Alt-S / PgUp, on the port.
void download_command();
void upload_command();
void download_command(const TransferRun &run);
void upload_command(const TransferRun &run);

// 1 on success. name is used by the single-file protocols and may be null.
// The paths of the files received (complete or not) go into received when it is given.
int download_run(int protocol, const char *name, const TransferRun &run,
                 std::vector<std::string> *received = nullptr);
// Protocol 0 sends paths[0] as paced text; the others run the protocol engines.
int upload_run(int protocol, const char *const *paths, int count, const TransferRun &run);

// The window title of the last protocol transfer.
extern char transfer_title[96];
