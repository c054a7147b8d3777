// The progress window a protocol transfer runs in: file name and path, times, rate,
// bytes, the bar and the last status, over the terminal; Esc or Ctrl-X aborts.
#pragma once

#include "console/popup.h"
#include "transfer/transfer_session.h"

struct TransferWindow {
    Popup *popup;
    int x, y, width, height;
    // How long the closing window stays, in percent of its normal time.
    int linger_percent;
};

// The view to give transfer_open; window must outlive the session.
TransferView transfer_window_view(TransferWindow *window);
