// The developer's trace of low-level events, written only when KESTROVA_DEBUG names a file.
// Safe to call from the port's reader thread and the main thread at once.
#pragma once

// Writes "<tick ms> message" and flushes; the first call looks up the variable.
void debug_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// 1 once the trace file is open.
int debug_trace_enabled();

// Closes the trace and forgets the lookup, so a test can start again.
void debug_trace_reset();
