// Events one thread sets and another waits for: each is a descriptor that is readable
// exactly while the event is set, so it can be waited for together with other descriptors.
#pragma once

// A new event, not set; -1 when the system has no descriptors left.
int platform_event_create();
void platform_event_set(int event);
void platform_event_reset(int event);
// 1 while the event is set.
int platform_event_is_set(int event);
void platform_event_close(int event);
