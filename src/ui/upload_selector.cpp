#include "ui/upload_selector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "platform/file_times.h"
#include "platform/process_env.h"

std::vector<DirEntry> dir_list;

namespace {

constexpr int kMaxTagged = 100;
constexpr int kRows = 11;

struct Selector {
    char current[260];
    char tagged[kMaxTagged][260];
    const char *paths[kMaxTagged];  // into tagged, for the upload
    int tagged_count;
    char drives[2][260];
    int drive_count;
    int pane;
    int cursor[4];
    int first_row;
    int maximum;
};
Selector sel;

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool name_less(const DirEntry &a, const DirEntry &b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir > b.is_dir;
    const char *p = a.name, *q = b.name;
    while (*p != '\0' && lower(*p) == lower(*q))
        ++p, ++q;
    return lower(static_cast<unsigned char>(*p)) < lower(static_cast<unsigned char>(*q));
}

void add_entry(void *, const char *name, int is_dir)
{
    if (name[0] == '.')
        return;  // hidden
    DirEntry e {};
    copy_bounded(e.name, name, sizeof e.name);
    e.is_dir = is_dir;
    dir_list.push_back(e);
}

void full_path(const char *name, char *out, size_t size)
{
    path_join(out, size, sel.current, name);
}

int tagged_index(const char *path)
{
    for (int i = 0; i < sel.tagged_count; ++i)
        if (equal_nocase(sel.tagged[i], path))
            return i;
    return -1;
}

void tag(const char *path)
{
    if (tagged_index(path) < 0 && sel.tagged_count < sel.maximum)
        copy_bounded(sel.tagged[sel.tagged_count++], path, 260);
}

void untag(int index)
{
    for (int i = index; i + 1 < sel.tagged_count; ++i)
        memcpy(sel.tagged[i], sel.tagged[i + 1], 260);
    --sel.tagged_count;
    if (sel.cursor[2] >= sel.tagged_count && sel.cursor[2] > 0)
        --sel.cursor[2];
}

void change_dir(const char *dir)
{
    copy_bounded(sel.current, dir, sizeof sel.current);
    path_add_separator(sel.current, sizeof sel.current);
    dir_scan(sel.current);
    sel.cursor[1] = sel.first_row = 0;
}

int row_attr(int pane, int row) { return sel.pane == pane && sel.cursor[pane] == row ? attr_bar() : attr_window(); }

void draw()
{
    popup_frame(1, 0, 78, 24, "Upload Files");
    popup_frame(4, 2, 72, 3, "Path/Directory");
    popup_frame(4, 6, 19, 13, "Filelist");
    popup_frame(25, 6, 35, 13, "Tagged Files");
    popup_frame(62, 6, 14, 13, "Drives");
    screen_put_field(6, 3, sel.current, 68, attr_title());

    int count = static_cast<int>(dir_list.size());
    int &cur = sel.cursor[1];
    if (cur >= count)
        cur = count > 0 ? count - 1 : 0;
    if (cur < sel.first_row)
        sel.first_row = cur;
    if (cur >= sel.first_row + kRows)
        sel.first_row = cur - (kRows - 1);
    for (int r = 0; r < kRows; ++r) {
        int i = sel.first_row + r;
        screen_put_char(5, 7 + r, ' ', attr_window());
        if (i >= count) {
            screen_put_field(6, 7 + r, "", 15, attr_window());
            continue;
        }
        char text[24];
        snprintf(text, sizeof text, "%.18s%s", dir_list[i].name, dir_list[i].is_dir ? "\\" : "");
        if (!dir_list[i].is_dir) {
            char path[520];
            full_path(dir_list[i].name, path, sizeof path);
            if (tagged_index(path) >= 0)
                screen_put_char(5, 7 + r, 0x10, attr_title());
        }
        screen_put_field(6, 7 + r, text, 15, row_attr(1, i));
    }
    for (int r = 0; r < kRows; ++r) {
        char text[40] = "";
        if (r < sel.tagged_count) {
            const char *t = sel.tagged[r];
            size_t len = strlen(t);
            if (len >= 32)
                snprintf(text, sizeof text, "%.3s...%s", t, t + len - 25);
            else
                copy_bounded(text, t, sizeof text);
        }
        screen_put_field(27, 7 + r, text, 31, r < sel.tagged_count ? (sel.pane == 2 && sel.cursor[2] == r ? attr_bar() : attr_title()) : attr_window());
    }
    for (int r = 0; r < kRows; ++r) {
        char text[40] = "";
        if (r < sel.drive_count)
            snprintf(text, sizeof text, "    %.30s", sel.drives[r]);
        screen_put_field(64, 7 + r, text, 10, r < sel.drive_count ? row_attr(3, r) : attr_window());
    }
    screen_put_text(5, 20, "F3  : Tag All      Space/Enter  : Tag or Untag Files     F10: Upload", attr_window());
    screen_put_text(5, 21, "F4  : UnTag All    Tab/ShiftTab : Move between views     ESC: Abort", attr_window());
    char text[40];
    snprintf(text, sizeof text, "%d file(s) tagged   ", sel.tagged_count);
    screen_put_text(5, 22, text, attr_window());
}

void apply_path(char *edited)
{
    char *text = trim_blanks(edited);
    if (dir_exists(text)) {
        change_dir(text);
        return;
    }
    char pattern_path[520];
    bool has_dir = strchr(text, '/') != nullptr || strchr(text, '\\') != nullptr;
    if (has_dir)
        copy_bounded(pattern_path, text, sizeof pattern_path);
    else
        path_join(pattern_path, sizeof pattern_path, sel.current, text);
    char dir[520];
    copy_bounded(dir, pattern_path, sizeof dir);
    char *base = path_base_name(dir);
    std::string pattern = base;
    *base = '\0';
    struct Match { std::vector<std::string> names; const char *pattern; } m {{}, pattern.c_str()};
    platform_list_dir(dir[0] != '\0' ? dir : ".", [](void *ctx, const char *name, int is_dir) {
        auto *mm = static_cast<Match *>(ctx);
        if (!is_dir && platform_name_matches(mm->pattern, name))
            mm->names.push_back(name);
    }, &m);
    if (m.names.empty()) {
        message_flash("No matching files.", 800);
        return;
    }
    for (const std::string &n : m.names) {
        char path[520];
        path_join(path, sizeof path, dir, n.c_str());
        tag(path);
    }
}

void open_entry()
{
    if (dir_list.empty())
        return;
    DirEntry e = dir_list[static_cast<size_t>(sel.cursor[1])];
    if (e.is_dir && strcmp(e.name, "..") == 0) {
        size_t len = strlen(sel.current);
        if (len > 1) {
            sel.current[len - 1] = '\0';
            char *base = path_base_name(sel.current);
            *base = '\0';
        }
        change_dir(sel.current);
    } else if (e.is_dir) {
        char next[260];
        path_join(next, sizeof next, sel.current, e.name);
        change_dir(next);
    } else {
        char path[520];
        full_path(e.name, path, sizeof path);
        int i = tagged_index(path);
        if (i >= 0)
            untag(i);
        else
            tag(path);
        if (sel.cursor[1] + 1 < static_cast<int>(dir_list.size()))
            ++sel.cursor[1];
    }
}

void move(int pane, int delta, int count)
{
    int &c = sel.cursor[pane];
    c = std::max(0, std::min(count - 1, c + delta));
}

}  // namespace

void dir_scan(const char *directory)
{
    dir_list.clear();
    dir_list.reserve(128);
    platform_list_dir(directory, add_entry, nullptr);
    if (strlen(directory) > 1) {
        DirEntry up {};
        copy_bounded(up.name, "..", sizeof up.name);
        up.is_dir = 1;
        dir_list.push_back(up);
    }
    std::sort(dir_list.begin(), dir_list.end(), name_less);
}

int upload_selector_tagged(char out[][260], int capacity)
{
    int n = std::min(capacity, sel.tagged_count);
    for (int i = 0; i < n; ++i)
        copy_bounded(out[i], sel.tagged[i], 260);
    return n;
}

int upload_selector(int maximum_files)
{
    memset(&sel, 0, sizeof sel);
    sel.maximum = std::min(maximum_files, kMaxTagged);
    if (dir_exists(settings.updir))
        copy_bounded(sel.current, settings.updir, sizeof sel.current);
    else
        copy_bounded(sel.current, ".", sizeof sel.current);
    path_add_separator(sel.current, sizeof sel.current);
    dir_scan(sel.current);
    copy_bounded(sel.drives[0], "/", 260);
    sel.drive_count = 1;
    char home[260] = "";
    if (platform_getenv("HOME", home, sizeof home) && home[0] != '\0')
        copy_bounded(sel.drives[sel.drive_count++], home, 260);

    Popup *popup = popup_open(0, 0, 80, 24);
    bool send = false;
    for (bool done = false; !done;) {
        draw();
        KeyCode key;
        if (sel.pane == 0) {
            char edited[260];
            copy_bounded(edited, sel.current, sizeof edited);
            KeyCode last = Key::none;
            int accepted = line_edit(6, 3, 68, edited, 259, attr_bar(), 2, &last);
            if (!accepted && last == Key::esc)
                break;
            key = last;
            if (key == Key::enter) {
                apply_path(edited);
                continue;
            }
        } else {
            cursor_show(0);
            key = key_wait();
        }
        int files = static_cast<int>(dir_list.size());
        switch (key) {
        case Key::tab:
            sel.pane = (sel.pane + 1) % 4;
            break;
        case Key::shift_tab:
            sel.pane = (sel.pane + 3) % 4;
            break;
        case Key::esc:
            done = true;
            break;
        case Key::f10:
            done = true;
            send = sel.tagged_count > 0;
            break;
        case Key::fn(3):
            for (const DirEntry &e : dir_list) {
                if (e.is_dir)
                    continue;
                char path[520];
                full_path(e.name, path, sizeof path);
                tag(path);
            }
            break;
        case Key::fn(4):
            sel.tagged_count = 0;
            sel.cursor[2] = 0;
            break;
        case Key::up:
        case Key::down: {
            int delta = key == Key::up ? -1 : 1;
            if (sel.pane == 0) {
                if (key == Key::down)
                    sel.pane = 1;
            } else {
                int counts[4] = {0, files, sel.tagged_count, sel.drive_count};
                move(sel.pane, delta, counts[sel.pane]);
            }
            break;
        }
        case Key::home:
            if (sel.pane == 1)
                sel.cursor[1] = 0;
            break;
        case Key::end:
            if (sel.pane == 1)
                sel.cursor[1] = files > 0 ? files - 1 : 0;
            break;
        case Key::pgup:
        case Key::pgdn:
            if (sel.pane == 1)
                move(1, key == Key::pgup ? -kRows : kRows, files);
            break;
        case ' ':
        case Key::enter:
        case Key::del:
            if (sel.pane == 1 && key != Key::del) {
                open_entry();
            } else if (sel.pane == 2 && sel.cursor[2] < sel.tagged_count) {
                untag(sel.cursor[2]);
            } else if (sel.pane == 3 && key != Key::del && sel.cursor[3] < sel.drive_count) {
                if (!dir_exists(sel.drives[sel.cursor[3]])) {
                    message_flash("That drive is not ready.", 800);
                } else {
                    change_dir(sel.drives[sel.cursor[3]]);
                    sel.pane = 1;
                }
            }
            break;
        default:
            break;
        }
    }
    popup_close(popup);
    screen_flush();
    if (!send)
        return 0;
    for (int i = 0; i < sel.tagged_count; ++i)
        sel.paths[i] = sel.tagged[i];
    return sel.tagged_count;
}

const char *const *upload_selector_paths()
{
    return sel.paths;
}
