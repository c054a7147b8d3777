#include "ui/directory_save_report.h"

#include "console/widgets.h"
#include "dialdir/dial_directory.h"

namespace {

bool password_warning_shown = false;

}  // namespace

std::string password_warning(const std::string &reason)
{
    return "Passwords cannot be protected: " + reason + ". They are kept as they were.";
}

void dialdir_save_report()
{
    if (!dialdir.report_pending)
        return;
    dialdir.report_pending = false;
    if (!dialdir.save_failure.empty())
        message_wait("Dialing directory", dialdir.save_failure.c_str());
    if (!dialdir.protection_problem.empty() && !password_warning_shown) {
        password_warning_shown = true;
        message_wait("Dialing directory", password_warning(dialdir.protection_problem).c_str());
    }
}

void save_report_reset()
{
    password_warning_shown = false;
}
