// Keys the user types, translated for the remote system's emulation.
#pragma once

// KeyCode: 0..255 a code page 437 character, 256 + scan code an extended key.
// 1 when something was sent, 0 when the key means nothing to the remote system.
int term_send_key(int key);
