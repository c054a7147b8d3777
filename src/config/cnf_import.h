// Settings taken from a legacy LEGACY.CNF key file on a first start.
#pragma once

// 1 when the file was read (its known keys now in `settings`), 0 when it cannot be opened.
int cnf_import(const char *path);
