// How long a screen with nothing to do may sleep: until the status-line clock's next
// second or the next look for a lost device, whichever is sooner. The line, the keyboard
// and the signals end the sleep earlier on their own.
#pragma once

// Milliseconds to wait, 0 when something is due now.
int idle_wait_ms();
