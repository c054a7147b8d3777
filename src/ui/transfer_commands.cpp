#include "ui/transfer_commands.h"

#include <cstdio>
#include <cstring>

#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "transfer/transfer_session.h"
#include "ui/status_line.h"
#include "ui/upload_selector.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"

char transfer_title[96];
void (*transfer_line_watch)(const unsigned char *data, int n) = nullptr;

namespace {

constexpr const char *kProtocolItems[] = {"&ASCII", "&Xmodem", "&1k-Xmodem", "&G-1k-Xmodem",
                                          "&Ymodem (Batch)", "Ymod&Em-g", "&Zmodem", "&Quit"};
constexpr const char kNoPort[] = "The comm port is not open. Use Alt-P to select a port.";
constexpr unsigned char kPattern[6] = {'*', '*', 0x18, 'B', '0', '0'};
int autodetect_count = 0;

int choose_protocol(const char *title)
{
    menu_next_position(8, 1);
    menu_next_layout(3, 21);
    int start = session.defproto >= 0 && session.defproto < kProtocolCount ? session.defproto : 0;
    int choice = menu_choose(title, kProtocolItems, 8, start, "Which protocol?");
    return choice >= 0 && choice < kProtocolCount ? choice : -1;
}

void fill_title(int protocol, const char *direction)
{
    snprintf(transfer_title, sizeof transfer_title, "%s%s %s - press Esc to abort", protocol_name(protocol),
             protocol == kProtocolZmodem && settings.zcrc32 ? " CRC-32" : "", direction);
}

void warn(const char *what, int aborted)
{
    beep();
    term_show_text("\r\nKestrova ");
    term_put_char(0x10);  // the emulator would take it as a control character
    char text[128];
    snprintf(text, sizeof text, " Warning, %s was %s!\r\n", what, aborted ? "aborted" : "not completed");
    term_show_text(text);
}

void line_input()
{
    unsigned char buf[2048];
    int n = port_read(buf, sizeof buf);
    if (n > 0) {
        if (transfer_line_watch != nullptr)
            transfer_line_watch(buf, n);
        term_write(buf, static_cast<size_t>(n));
    }
}

// 1 when Esc is among the waiting keys; the others are dropped.
bool esc_waiting()
{
    bool esc = false;
    for (KeyCode key; (key = key_poll()) >= 0;)
        if (key == Key::esc)
            esc = true;
    return esc;
}

// Waits for the pace character; true when the user pressed Esc meanwhile.
bool wait_pace_char()
{
    uint32_t start = platform_tick_ms();
    while (platform_tick_ms() - start < 10000) {
        int c = port_get_byte(100);
        if (c >= 0) {
            unsigned char b = static_cast<unsigned char>(c);
            term_write(&b, 1);
            if (c == settings.apacechr)
                return false;
        }
        if (esc_waiting())
            return true;
    }
    return false;
}

void ascii_status(const char *name, long long count, long long size)
{
    char text[128];
    snprintf(text, sizeof text, " ASCII upload %s: %lld of %lld bytes - Esc to abort", name, count, size);
    screen_put_field(0, 24, text, 80, (settings.statback << 4) | settings.statfore);
    screen_flush();
}

int ascii_upload(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        message_wait("ASCII upload", "Unable to open the file.");
        return 0;
    }
    long long size = file_size(path);
    const char *name = path_base_name(path);
    long long count = 0;
    int previous = 0;
    uint32_t last_status = 0;
    bool aborted = false;
    for (int c; !aborted && (c = fgetc(file)) != EOF;) {
        bool stripped = (c == '\r' && settings.aucrtrans == 1) || (c == '\n' && settings.aulftrans == 1);
        if (!stripped) {
            if (c == '\r' && settings.aexpand && (previous == '\n' || previous == 0))
                port_send_byte(' ');
            port_send_byte(c);
            if (c == '\r' && settings.aucrtrans == 2)
                port_send_byte('\n');
            if (c == '\n' && settings.aulftrans == 2)
                port_send_byte('\r');
        }
        ++count;
        if (!stripped) {
            if (settings.acpacing > 0)
                platform_sleep_ms(static_cast<uint32_t>(settings.acpacing));
            bool line_end = c == '\r' || (c == '\n' && previous != '\r');
            if (line_end) {
                if (settings.alpacing > 0)
                    platform_sleep_ms(static_cast<uint32_t>(settings.alpacing) * 100);
                if (settings.apacechr != 0 && wait_pace_char())
                    aborted = true;
            }
            line_input();
            uint32_t now = platform_tick_ms();
            if (now - last_status > 250) {
                last_status = now;
                ascii_status(name, count, size);
                if (esc_waiting())
                    aborted = true;
            }
        }
        previous = c;
    }
    fclose(file);
    status_line_update();
    message_flash(aborted ? "ASCII upload aborted." : "ASCII upload complete.", 900 * transfer_linger_scale_percent / 100);
    return aborted ? 0 : 1;
}

}  // namespace

int download_run(int protocol, const char *name)
{
    if (protocol < kProtocolXmodem || protocol > kProtocolZmodem)
        return 0;
    platform_make_dir(settings.downdir);
    fill_title(protocol, "download");
    port_suspend_xonxoff(1);
    TransferSession session;
    transfer_open(&session, transfer_title, 0);
    int ok = protocol == kProtocolZmodem ? zmodem_receive(&session) : xmodem_receive(&session, protocol, name);
    transfer_close(&session, ok);
    port_suspend_xonxoff(0);
    if (!ok)
        warn("download", session.aborted);
    return ok;
}

int upload_run(int protocol, const char *const *paths, int count)
{
    if (protocol == kProtocolAscii)
        return count >= 1 ? ascii_upload(paths[0]) : 0;
    if (protocol < kProtocolXmodem || protocol > kProtocolZmodem || count < 1)
        return 0;
    fill_title(protocol, "upload");
    port_suspend_xonxoff(1);
    TransferSession session;
    transfer_open(&session, transfer_title, 1);
    int ok = protocol == kProtocolZmodem ? zmodem_send(&session, paths, count) : xmodem_send(&session, protocol, paths, count);
    transfer_close(&session, ok);
    port_suspend_xonxoff(0);
    if (!ok)
        warn("upload", session.aborted);
    return ok;
}

void download_command()
{
    if (!port_is_open()) {
        message_wait("Download", kNoPort);
        return;
    }
    Popup *frame = popup_open(5, 10, 70, 7);
    popup_frame(5, 10, 70, 7, "");
    char text[64];
    snprintf(text, sizeof text, "%lld bytes of free space", static_cast<long long>(disk_free(settings.downdir)));
    int len = static_cast<int>(strlen(text));
    screen_put_text(73 - len, 11, text, attr_window());
    screen_put_text(31, 13, "Download directory:", attr_window());
    screen_put_field(31, 14, settings.downdir, 42, attr_title());
    int protocol = choose_protocol("Download file");
    popup_close(frame);
    if (protocol < 0)
        return;
    if (protocol == kProtocolAscii) {
        char name[260] = "";
        if (!prompt_input("ASCII download", "Save incoming text to what file?", name, 259, 50) || name[0] == '\0')
            return;
        char path[520];
        path_join(path, sizeof path, settings.downdir, name);
        if (capture_open(path))
            message_wait("ASCII download",
                         "Incoming text is now being saved.\nUse Alt-L to close the file when the transfer is done.");
        else
            message_wait("ASCII download", "Unable to create the file.");
        return;
    }
    if (protocol <= kProtocolXmodemG) {
        char name[260] = "";
        if (!prompt_input("Download file", "Receive to what file name?", name, 259, 50) || name[0] == '\0')
            return;
        download_run(protocol, name);
        return;
    }
    download_run(protocol, nullptr);
}

void upload_command()
{
    if (!port_is_open()) {
        message_wait("Upload", kNoPort);
        return;
    }
    int protocol = choose_protocol("Upload file");
    if (protocol < 0)
        return;
    int maximum = protocol >= kProtocolYmodem ? 100 : 1;
    upload_selector(protocol, maximum);
}

int zmodem_autodetect(const unsigned char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == kPattern[autodetect_count]) {
            if (++autodetect_count == 6) {
                autodetect_count = 0;
                return i >= 6 ? i - 4 : 1;
            }
        } else {
            autodetect_count = bytes[i] == '*' ? 1 : 0;
        }
    }
    return 0;
}

void zmodem_autodetect_reset()
{
    autodetect_count = 0;
}
