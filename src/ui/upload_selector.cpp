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
#include "platform/file_places.h"
#include "platform/file_times.h"
#include "platform/system_words.h"

std::vector<DirEntry> dir_list;

namespace {

constexpr int kMaxTagged = 100;
constexpr int kRows = 11;

struct Selector {
    std::string current;                // always ends with a separator
    std::vector<std::string> tagged;    // at most maximum
    std::vector<const char *> paths;    // into tagged, for the upload
    std::vector<FilePlace> places;
    int place_indent = 4;
    int pane = 0;
    int cursor[4] = {};
    int first_row = 0;
    int maximum = 0;
};
Selector sel;

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool name_less(const DirEntry &a, const DirEntry &b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir > b.is_dir;
    const char *p = a.name.c_str(), *q = b.name.c_str();
    while (*p != '\0' && lower(*p) == lower(*q))
        ++p, ++q;
    return lower(static_cast<unsigned char>(*p)) < lower(static_cast<unsigned char>(*q));
}

void add_entry(void *, const char *name, int is_dir)
{
    if (name[0] == '.')
        return;  // hidden
    dir_list.push_back(DirEntry{name, is_dir});
}

int tagged_count()
{
    return static_cast<int>(sel.tagged.size());
}

std::string full_path(const std::string &name)
{
    return path_join(sel.current, name.c_str());
}

int tagged_index(const std::string &path)
{
    for (int i = 0; i < tagged_count(); ++i)
        if (equal_nocase(sel.tagged[static_cast<size_t>(i)].c_str(), path.c_str()))
            return i;
    return -1;
}

void tag(const std::string &path)
{
    if (tagged_index(path) < 0 && tagged_count() < sel.maximum)
        sel.tagged.push_back(path);
}

void untag(int index)
{
    sel.tagged.erase(sel.tagged.begin() + index);
    if (sel.cursor[2] >= tagged_count() && sel.cursor[2] > 0)
        --sel.cursor[2];
}

void change_dir(const std::string &dir)
{
    sel.current = dir;
    if (sel.current.empty() || !is_path_separator(sel.current.back()))
        sel.current += kPathSeparator;
    dir_scan(sel.current.c_str());
    sel.cursor[1] = sel.first_row = 0;
}

int row_attr(int pane, int row) { return sel.pane == pane && sel.cursor[pane] == row ? attr_bar() : attr_window(); }

void draw()
{
    popup_frame(1, 0, 78, 24, "Upload Files");
    popup_frame(4, 2, 72, 3, "Path/Directory");
    popup_frame(4, 6, 19, 13, "Filelist");
    popup_frame(25, 6, 35, 13, "Tagged Files");
    popup_frame(62, 6, 14, 13, platform_words().places);
    screen_put_field(6, 3, sel.current.c_str(), 68, attr_title());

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
        // A folder ends as the system writes folders: "docs/", or "docs\".
        const char folder_mark[] = {kPathSeparator, '\0'};
        snprintf(text, sizeof text, "%.18s%s", dir_list[i].name.c_str(), dir_list[i].is_dir ? folder_mark : "");
        if (!dir_list[i].is_dir && tagged_index(full_path(dir_list[i].name)) >= 0)
            screen_put_char(5, 7 + r, 0x10, attr_title());
        screen_put_field(6, 7 + r, text, 15, row_attr(1, i));
    }
    for (int r = 0; r < kRows; ++r) {
        char text[40] = "";
        if (r < tagged_count()) {
            const char *t = sel.tagged[static_cast<size_t>(r)].c_str();
            size_t len = strlen(t);
            if (len >= 32)
                snprintf(text, sizeof text, "%.3s...%s", t, t + len - 25);
            else
                copy_bounded(text, t, sizeof text);
        }
        screen_put_field(27, 7 + r, text, 31, r < tagged_count() ? (sel.pane == 2 && sel.cursor[2] == r ? attr_bar() : attr_title()) : attr_window());
    }
    for (int r = 0; r < kRows; ++r) {
        char text[40] = "";
        int places = static_cast<int>(sel.places.size());
        if (r < places)
            snprintf(text, sizeof text, "%*s%.30s", sel.place_indent, "", sel.places[static_cast<size_t>(r)].label.c_str());
        screen_put_field(64, 7 + r, text, 10, r < places ? row_attr(3, r) : attr_window());
    }
    screen_put_text(5, 20, "F3  : Tag All      Space/Enter  : Tag or Untag Files     F10: Upload", attr_window());
    screen_put_text(5, 21, "F4  : UnTag All    Tab/ShiftTab : Move between views     ESC: Abort", attr_window());
    char text[40];
    snprintf(text, sizeof text, "%d file(s) tagged   ", tagged_count());
    screen_put_text(5, 22, text, attr_window());
}

void apply_path(char *edited)
{
    char *text = trim_blanks(edited);
    if (dir_exists(text)) {
        change_dir(text);
        return;
    }
    bool has_dir = strchr(text, '/') != nullptr || strchr(text, '\\') != nullptr;
    std::string pattern_path = has_dir ? std::string(text) : path_join(sel.current, text);
    std::string dir = path_folder(pattern_path.c_str());
    std::string pattern = path_base_name(pattern_path.c_str());
    struct Match { std::vector<std::string> names; const char *pattern; } m {{}, pattern.c_str()};
    platform_list_dir(!dir.empty() ? dir.c_str() : ".", [](void *ctx, const char *name, int is_dir) {
        auto *mm = static_cast<Match *>(ctx);
        if (!is_dir && platform_name_matches(mm->pattern, name))
            mm->names.push_back(name);
    }, &m);
    if (m.names.empty()) {
        message_flash("No matching files.", 800);
        return;
    }
    for (const std::string &n : m.names)
        tag(path_join(dir, n.c_str()));
}

void open_entry()
{
    if (dir_list.empty())
        return;
    DirEntry e = dir_list[static_cast<size_t>(sel.cursor[1])];
    if (e.is_dir && e.name == "..") {
        std::string up = sel.current;
        if (up.size() > 1) {
            up.pop_back();
            up = path_folder(up.c_str());
        }
        change_dir(up);
    } else if (e.is_dir) {
        change_dir(full_path(e.name));
    } else {
        std::string path = full_path(e.name);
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
    if (strlen(directory) > 1)
        dir_list.push_back(DirEntry{"..", 1});
    std::sort(dir_list.begin(), dir_list.end(), name_less);
}

const std::vector<std::string> &upload_selector_tagged()
{
    return sel.tagged;
}

int upload_selector(int maximum_files)
{
    sel = Selector{};
    sel.maximum = std::min(maximum_files, kMaxTagged);
    change_dir(dir_exists(settings.updir) ? settings.updir : ".");
    sel.places = platform_file_places(settings.downdir);
    // Drive letters sit where they always have; longer names need the pane's room.
    for (const FilePlace &place : sel.places)
        if (place.label.size() > 6)
            sel.place_indent = 1;

    Popup *popup = popup_open(0, 0, 80, 24);
    bool send = false;
    for (bool done = false; !done;) {
        draw();
        KeyCode key;
        if (sel.pane == 0) {
            char edited[kPathFieldSize];  // the path line holds what a settings path holds
            copy_bounded(edited, sel.current.c_str(), sizeof edited);
            KeyCode last = Key::none;
            int accepted = line_edit(6, 3, 68, edited, kPathFieldSize - 1, attr_bar(), 2, &last);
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
            send = tagged_count() > 0;
            break;
        case Key::fn(3):
            for (const DirEntry &e : dir_list) {
                if (e.is_dir)
                    continue;
                tag(full_path(e.name));
            }
            break;
        case Key::fn(4):
            sel.tagged.clear();
            sel.cursor[2] = 0;
            break;
        case Key::up:
        case Key::down: {
            int delta = key == Key::up ? -1 : 1;
            if (sel.pane == 0) {
                if (key == Key::down)
                    sel.pane = 1;
            } else {
                int counts[4] = {0, files, tagged_count(), static_cast<int>(sel.places.size())};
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
            } else if (sel.pane == 2 && sel.cursor[2] < tagged_count()) {
                untag(sel.cursor[2]);
            } else if (sel.pane == 3 && key != Key::del && sel.cursor[3] < static_cast<int>(sel.places.size())) {
                const std::string &place = sel.places[static_cast<size_t>(sel.cursor[3])].path;
                if (!dir_exists(place.c_str())) {
                    message_flash(platform_words().place_missing, 800);
                } else {
                    change_dir(place);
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
    sel.paths.clear();
    for (const std::string &path : sel.tagged)
        sel.paths.push_back(path.c_str());
    return tagged_count();
}

const char *const *upload_selector_paths()
{
    return sel.paths.data();
}
