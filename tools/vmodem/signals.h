// SIGTERM, SIGINT and SIGHUP become a readable descriptor, so the poll loop can end cleanly.
#pragma once

bool signals_install();
int signals_fd();          // readable once a stop signal arrived
bool signals_stop_requested();
