#include "ui/transfer_commands.h"

#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "modem/connection.h"
#include "platform/filesystem.h"
#include "port/serial_port.h"
#include "term/term_emulate.h"
#include "transfer/ascii_transfer.h"
#include "transfer/kermit.h"
#include "transfer/transfer_session.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"
#include "ui/connection_screens.h"
#include "ui/status_line.h"
#include "ui/transfer_window.h"
#include "ui/upload_selector.h"

char transfer_title[96];

namespace {

constexpr const char *kProtocolItems[] = {"&ASCII", "&Xmodem", "&1k-Xmodem", "&G-1k-Xmodem",
                                          "&Ymodem (Batch)", "Ymod&Em-g", "&Zmodem", "&Kermit", "&Quit"};
static_assert(sizeof kProtocolItems / sizeof kProtocolItems[0] == kProtocolCount + 1, "one item per protocol, and Quit");
constexpr const char kNoPort[] = "The comm port is not open. Use Alt-P to select a port.";

int choose_protocol(const char *title)
{
    int start = session.defproto >= 0 && session.defproto < kProtocolCount ? session.defproto : 0;
    int choice = menu_choose(title, kProtocolItems, kProtocolCount + 1, start, "Which protocol?",
                             MenuPlacement{.x = 8, .y = 1, .text_offset = 3, .width = 21});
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

// 1 when Esc is among the waiting keys; the others are dropped.
bool esc_waiting()
{
    bool esc = false;
    for (KeyCode key; (key = key_poll()) >= 0;)
        if (key == Key::esc)
            esc = true;
    return esc;
}

void ascii_received(void *, const unsigned char *data, int n)
{
    modem_watch(data, n, connection_screens);
}

// What the engine read after its last frame goes where the main loop would have put it,
// so a far side that hangs up at once ends the call.
void pass_on_unread(const TransferSession &transfer)
{
    if (transfer.unread.empty())
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(transfer.unread.data());
    modem_watch(bytes, static_cast<int>(transfer.unread.size()), connection_screens);
    term_write(bytes, transfer.unread.size());
}

void ascii_status(void *, const char *name, long long count, long long size)
{
    char text[128];
    snprintf(text, sizeof text, " ASCII upload %s: %lld of %lld bytes - Esc to abort", name, count, size);
    screen_put_field(0, status_line_row(), text, 80, (settings.statback << 4) | settings.statfore);
    screen_flush();
}

int ascii_abort_requested(void *)
{
    return console_end_requested() || esc_waiting() ? 1 : 0;
}

int run_ascii_upload(const char *path, const TransferRun &run)
{
    const AsciiUploadView view = {nullptr, ascii_received, ascii_status, ascii_abort_requested};
    int result = ascii_upload(path, run.line, view);
    if (result == kAsciiUploadCannotOpen) {
        message_wait("ASCII upload", "Unable to open the file.");
        return 0;
    }
    status_line_update();
    if (result == kAsciiUploadLost) {
        message_flash("ASCII upload failed: Connection lost.", 900 * run.linger_percent / 100);
        return 0;
    }
    bool aborted = result == kAsciiUploadAborted;
    message_flash(aborted ? "ASCII upload aborted." : "ASCII upload complete.", 900 * run.linger_percent / 100);
    return aborted ? 0 : 1;
}

}  // namespace

TransferRun transfer_run_on_port()
{
    return {transfer_port_line(), 100};
}

int download_run(int protocol, const char *name, const TransferRun &run, std::vector<std::string> *received)
{
    if (protocol < kProtocolXmodem || protocol > kProtocolKermit)
        return 0;
    platform_make_dir(settings.downdir);
    fill_title(protocol, "download");
    port_suspend_xonxoff(1);
    TransferWindow window {};
    window.linger_percent = run.linger_percent;
    const TransferView view = transfer_window_view(&window);
    TransferSession transfer;
    transfer_open(&transfer, transfer_title, 0, &view);
    int ok = protocol == kProtocolZmodem   ? zmodem_receive(&transfer, run.line)
             : protocol == kProtocolKermit ? kermit_receive(&transfer, run.line)
                                           : xmodem_receive(&transfer, run.line, protocol, name);
    transfer_close(&transfer, ok);
    port_suspend_xonxoff(0);
    pass_on_unread(transfer);
    if (received != nullptr)
        *received = transfer.files;
    if (!ok)
        warn("download", transfer.aborted);
    return ok;
}

int upload_run(int protocol, const char *const *paths, int count, const TransferRun &run)
{
    if (protocol == kProtocolAscii)
        return count >= 1 ? run_ascii_upload(paths[0], run) : 0;
    if (protocol < kProtocolXmodem || protocol > kProtocolKermit || count < 1)
        return 0;
    fill_title(protocol, "upload");
    port_suspend_xonxoff(1);
    TransferWindow window {};
    window.linger_percent = run.linger_percent;
    const TransferView view = transfer_window_view(&window);
    TransferSession transfer;
    transfer_open(&transfer, transfer_title, 1, &view);
    int ok = protocol == kProtocolZmodem   ? zmodem_send(&transfer, run.line, paths, count)
             : protocol == kProtocolKermit ? kermit_send(&transfer, run.line, paths, count)
                                           : xmodem_send(&transfer, run.line, protocol, paths, count);
    transfer_close(&transfer, ok);
    port_suspend_xonxoff(0);
    pass_on_unread(transfer);
    if (!ok)
        warn("upload", transfer.aborted);
    return ok;
}

void download_command()
{
    download_command(transfer_run_on_port());
}

void upload_command()
{
    upload_command(transfer_run_on_port());
}

void download_command(const TransferRun &run)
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
        char name[kPathFieldSize] = "";
        if (!prompt_input("ASCII download", "Save incoming text to what file?", name, kPathFieldSize - 1, 50) || name[0] == '\0')
            return;
        if (ascii_download_open(name))
            message_wait("ASCII download",
                         "Incoming text is now being saved.\nUse Alt-L to close the file when the transfer is done.");
        else
            message_wait("ASCII download", "Unable to create the file.");
        return;
    }
    if (protocol <= kProtocolXmodemG) {
        char name[kPathFieldSize] = "";
        if (!prompt_input("Download file", "Receive to what file name?", name, kPathFieldSize - 1, 50) || name[0] == '\0')
            return;
        download_run(protocol, name, run);
        return;
    }
    download_run(protocol, nullptr, run);
}

void upload_command(const TransferRun &run)
{
    if (!port_is_open()) {
        message_wait("Upload", kNoPort);
        return;
    }
    int protocol = choose_protocol("Upload file");
    if (protocol < 0)
        return;
    int maximum = protocol >= kProtocolYmodem ? 100 : 1;
    int count = upload_selector(maximum);
    if (count > 0)
        upload_run(protocol, upload_selector_paths(), count, run);
}
