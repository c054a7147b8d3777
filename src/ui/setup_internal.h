// What the setup screens share among themselves.
#pragma once

// Every status-line redraw of the setup screens goes through here.
void setup_redraw_status_line();
