// A line speed typed rather than chosen from the list (USB adapters and boards run 230400
// to 4000000): Comm Parameters' W and the entry form's "Other".
#pragma once

// 1 and the rate in *speed when one from kLineSpeedMin to kLineSpeedMax was typed; a bad
// one is named in a message and gives 0, as Esc does. The field starts with `current`.
int speed_prompt(const char *title, long current, long *speed);
