// The modem itself: command mode, dialling, the online data path and hanging up, driven
// by one poll loop over the device, the call and the stop signal.
#pragma once

#include "options.h"
#include "phonebook.h"
#include "pty_device.h"

// Runs until SIGTERM, SIGINT or SIGHUP; returns the exit code.
int modem_run(const VmodemOptions &options, PtyDevice &device, const PhoneBook &book);
