// What the screens say after the dialing directory was saved: a save that failed (the file
// and the reason), and once per run why passwords could not be protected.
#pragma once

#include <string>

// After a dialdir_save: its failure, and once per run why passwords are not protected.
void dialdir_save_report();
// The text of the passwords' warning, for the reason given.
std::string password_warning(const std::string &reason);
// Forgets that the passwords' warning was shown (tests, a new run).
void save_report_reset();
