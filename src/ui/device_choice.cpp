#include "ui/device_choice.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "platform/serial.h"
#include "port/serial_port.h"

namespace {

constexpr int kComSettings = static_cast<int>(sizeof(Settings::comdev) / sizeof(Settings::comdev[0]));
constexpr size_t kShownPath = 66;  // a long by-id name is cut at its end in a list

// A chosen device replaces this run's DEVICE as well, or the choice would not be seen.
void set_device(int number, const char *path)
{
    copy_bounded(settings.comdev[number - 1], path, sizeof settings.comdev[0]);
    port_set_run_device(number, nullptr);
}

}  // namespace

void device_choice_item(int number, char *out, int size)
{
    char path[260];
    port_device_path(number, path, sizeof path);
    std::string shown = path;
    if (shown.size() > kShownPath)
        shown = shown.substr(0, kShownPath - 3) + "...";
    snprintf(out, static_cast<size_t>(size), "COM%d  %s", number, shown.c_str());
}

int device_find_and_assign(int number)
{
    if (number < 1 || number > kComSettings)
        return 0;
    std::vector<SerialDeviceInfo> found = serial_list_devices();
    if (found.empty()) {
        message_wait("Find devices", "No serial devices were found.");
        return 0;
    }
    constexpr char kConsoleMark[] = "  (system console)";
    std::vector<std::string> labels;
    for (const SerialDeviceInfo &d : found) {
        size_t room = kShownPath - (d.system_console ? sizeof kConsoleMark - 1 : 0);
        std::string label = d.label.size() > room ? d.label.substr(0, room - 3) + "..." : d.label;
        labels.push_back(d.system_console ? label + kConsoleMark : label);
    }
    std::vector<const char *> items;
    for (const std::string &l : labels)
        items.push_back(l.c_str());
    char title[32];
    snprintf(title, sizeof title, "Device for COM%d", number);
    int chosen = 0;
    for (;;) {
        chosen = list_choose(4, 4, title, items.data(), static_cast<int>(items.size()), chosen);
        if (chosen < 0)
            return 0;
        if (!found[static_cast<size_t>(chosen)].system_console)
            break;
        // The kernel's console is no modem: a user who means it types its path (V).
        message_wait("Find devices", (found[static_cast<size_t>(chosen)].path +
                                      " is the system console and cannot be chosen here.").c_str());
    }
    set_device(number, found[static_cast<size_t>(chosen)].path.c_str());
    return 1;
}

int device_edit(int number)
{
    if (number < 1 || number > kComSettings)
        return 0;
    char path[kPathFieldSize];
    copy_bounded(path, settings.comdev[number - 1], sizeof path);
    char prompt[64];
    snprintf(prompt, sizeof prompt, "Device for COM%d (empty for the default):", number);
    if (!prompt_input("Comm port", prompt, path, kPathFieldSize - 1, 50))
        return 0;
    std::string trimmed = path;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    if (trimmed == settings.comdev[number - 1])
        return 0;
    set_device(number, trimmed.c_str());
    return 1;
}
