// Signals the program reacts to: a window size change and a request to end (hang-up or
// termination). The handlers only set flags; the main thread looks at them.
#pragma once

// Installs the handlers for SIGWINCH, SIGHUP and SIGTERM once; later calls do nothing.
void platform_signals_install();

// 1 when the window size changed since the last call.
int platform_signal_take_resize();

// 1 once a hang-up or termination signal arrived (stays set).
int platform_signal_end_requested();

// Clears both flags (tests).
void platform_signals_reset();
