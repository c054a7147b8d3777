#include "ui/setup.h"

#include "config/setting_table.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/program_paths.h"
#include "base/file_messages.h"

namespace {

constexpr int kFieldColumn = 13;
constexpr int kFieldWidth = 64;
constexpr int kMacroMaxChars = static_cast<int>(sizeof(Settings::macro[0])) - 1;

void draw_editor()
{
    popup_frame(0, 0, 80, 24, "Keyboard definitions");
    screen_put_text(2, 2, "Function key macros are sent to the remote system when the key is pressed.", attr_window());
    screen_put_text(2, 3, "Use ^M for Enter, ^x for Ctrl-x and ~ for a half second pause.", attr_window());
    for (int i = 1; i <= kMacroCount; ++i) {
        screen_printf(4, 5 + i, attr_title(), "%c", i < 10 ? '0' + i : '0');
        screen_printf(6, 5 + i, attr_window(), "F%-2d ..", i);
        screen_put_field(kFieldColumn, 5 + i, settings.macro[i - 1], kFieldWidth, attr_title());
    }
    screen_put_text(2, 22, "Edit which key (1-9, 0 for F10)?        (Return or Esc to exit)", attr_window());
}

// The macro 1..10 a key selects, or 0.
int macro_of_key(KeyCode key)
{
    if (key >= '1' && key <= '9')
        return key - '0';
    if (key == '0')
        return 10;
    if (key >= Key::f1 && key <= Key::f10)
        return key - Key::f1 + 1;
    return 0;
}

}  // namespace

void macro_editor()
{
    Popup *box = popup_open(0, 0, 80, 24);
    cursor_show(0);
    int changed = 0;
    for (;;) {
        draw_editor();
        KeyCode key = key_wait();
        if (key == Key::enter || key == Key::esc)
            break;
        int macro = macro_of_key(key);
        if (macro == 0)
            continue;
        if (line_edit(kFieldColumn, 5 + macro, kFieldWidth, settings.macro[macro - 1], kMacroMaxChars, attr_bar()) == 1)
            changed = 1;
        cursor_show(0);
    }
    popup_close(box);
    screen_flush();
    int code = 0;
    if (changed && ask_yes_no("Write changes to disk?", 1) == 1 && !settings_save(settings_path.c_str(), &code))
        message_wait("Write changes", write_failure_text(settings_path.c_str(), code).c_str());
}
