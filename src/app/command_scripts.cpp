#include <string>
#include <vector>

#include "app/commands.h"
#include "app/script_commands.h"
#include "base/helpers.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "platform/filesystem.h"
#include "script/script_engine.h"
#include "ui/upload_selector.h"

namespace {

constexpr int kFlashMs = 900;

bool is_script(const DirEntry &entry)
{
    size_t n = entry.name.size();
    return !entry.is_dir && n > 4 && equal_nocase(entry.name.c_str() + n - 4, ".lua");
}

}  // namespace

void command_run_script()
{
    if (script_running()) {
        message_flash("A script is running already.", kFlashMs);
        return;
    }
    platform_make_dir(settings.scriptdir);
    dir_scan(settings.scriptdir);
    std::vector<std::string> names;
    for (const DirEntry &entry : dir_list)
        if (is_script(entry))
            names.push_back(entry.name);
    if (names.empty()) {
        std::string text = "There are no scripts (*.lua) in\n" + std::string(settings.scriptdir);
        message_wait("Run script", text.c_str());
        return;
    }
    std::vector<const char *> items;
    for (const std::string &name : names)
        items.push_back(name.c_str());
    int choice = list_choose(24, 4, "Run script", items.data(), static_cast<int>(items.size()), 0);
    if (choice < 0)
        return;
    script_command_run(path_join(std::string(settings.scriptdir), names[static_cast<size_t>(choice)].c_str()).c_str());
}
