// Console key events as the bytes an xterm sends for the same keys, which the keyboard
// decoder above turns into key codes exactly as on POSIX.
#pragma once

#include <windows.h>

#include <string>

// The bytes of one key event: empty for a key release and for a lone modifier.
std::string key_event_bytes(const KEY_EVENT_RECORD &key);
