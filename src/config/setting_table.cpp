#include "config/setting_table.h"

#include <cstddef>

#include "base/helpers.h"
#include "base/line_stamp.h"
#include "config/names.h"
#include "config/session_fields.h"

const char *const kColourNames[16] = {
    "Black",     "Blue",        "Green",      "Cyan",      "Red",       "Magenta",
    "Brown",     "Light gray",  "Dark gray",  "Light blue", "Light green", "Light cyan",
    "Light red", "Light magenta", "Yellow",   "White",
};

namespace {

constexpr const char *kStatline[] = {"Off", "Bottom"};
constexpr const char *kTranslations[] = {"None", "Strip", "Add"};
constexpr const char *kTimestampNames[] = {"Off", "Time of day", "Seconds into the call"};
static_assert(sizeof kTimestampNames / sizeof kTimestampNames[0] == kTimestampModeCount);
constexpr const char *kNoConnectDefaults[kNoConnectCount] = {"NO CARRIER", "BUSY", "VOICE", "NO DIAL TONE"};

using K = SettingKind;

#define FIELD(m) .offset = offsetof(Settings, m), .field_size = sizeof(Settings::m)
// An array of texts: the row describes each one of them.
#define EACH_FIELD(m) .offset = offsetof(Settings, m), .field_size = sizeof(Settings::m[0])
#define CHOICES(list) .choices = list, .choice_count = static_cast<int>(sizeof(list) / sizeof(list[0]))
// The call's own value is the field of that name in Session, copied byte for byte.
#define PER_CALL(m) \
    .per_call = true, .session_offset = session_field_at<sizeof(Session::m), sizeof(Settings::m)>(offsetof(Session, m))

template <size_t SessionSize, size_t SettingsSize>
constexpr size_t session_field_at(size_t offset)
{
    static_assert(SessionSize == SettingsSize, "a per-call field differs in size from its setting");
    return offset;
}

// Rows in file order; groups 1..7 are the setup pages in this order.
constexpr SettingDesc kTable[] = {
    {.group = 0, .key = "port", .kind = K::number, FIELD(port), .limit = 99, .default_number = 1},
    {.group = 0, .key = "baud", .kind = K::long_number, FIELD(baud), .default_number = 115200, PER_CALL(baud)},
    {.group = 0, .key = "parity", .kind = K::letter, FIELD(parity), .default_number = 'N', PER_CALL(parity)},
    {.group = 0, .key = "data", .kind = K::number, FIELD(data), .limit = 8, .default_number = 8, PER_CALL(data)},
    {.group = 0, .key = "stop", .kind = K::number, FIELD(stop), .limit = 2, .default_number = 1, PER_CALL(stop)},

    {.group = 1, .key = "terminal", .kind = K::choice, FIELD(terminal),
     .label = "Default terminal type ...........", CHOICES(kEmulationNames), .default_number = emulation_ansi_bbs, PER_CALL(terminal)},
    {.group = 1, .key = "statline", .kind = K::choice, FIELD(statline),
     .label = "Status line ......................", CHOICES(kStatline), .default_number = 1},
    {.group = 1, .key = "echo", .kind = K::on_off, FIELD(echo),
     .label = "Local echo .......................", PER_CALL(echo)},
    {.group = 1, .key = "addlf", .kind = K::on_off, FIELD(addlf),
     .label = "Add Line Feeds after CRs .........", PER_CALL(addlf)},
    {.group = 1, .key = "astriph", .kind = K::on_off, FIELD(astriph),
     .label = "Strip high bit (incoming data) ...", PER_CALL(astriph)},
    {.group = 1, .key = "destbs", .kind = K::on_off, FIELD(destbs),
     .label = "Received Backspace destructive ...", .default_number = 1, PER_CALL(destbs)},
    {.group = 1, .key = "swapbs", .kind = K::choice, FIELD(swapbs),
     .label = "Backspace key sends ..............", CHOICES(kBackspaceNames), PER_CALL(swapbs)},
    {.group = 1, .key = "xonxoff", .kind = K::on_off, FIELD(xonxoff),
     .label = "XON/XOFF software flow control ..."},
    {.group = 1, .key = "ctsrts", .kind = K::on_off, FIELD(ctsrts),
     .label = "CTS/RTS hardware flow control ....", .default_number = 1},
    {.group = 1, .key = "dsrdtr", .kind = K::on_off, FIELD(dsrdtr),
     .label = "DSR/DTR hardware flow control ...."},
    {.group = 1, .key = "zmodauto", .kind = K::on_off, FIELD(zmodauto),
     .label = "Zmodem auto-downloads ............", .default_number = 1},
    {.group = 1, .key = "ansback", .kind = K::string, FIELD(ansback), .limit = 47,
     .label = "Answerback string (ENQ) ..........", .default_text = ""},
    {.group = 1, .key = "charset", .kind = K::choice, FIELD(charset),
     .label = "Remote character set .............", CHOICES(kCharsetNames), .default_number = charset_cp437, PER_CALL(charset)},
    {.group = 1, .key = "reconnect", .kind = K::on_off, FIELD(reconnect),
     .label = "Reopen a port that comes back ....", .default_number = 1},
    {.group = 1, .key = "tallscreen", .kind = K::on_off, FIELD(tallscreen),
     .label = "Use the window's rows (to 60) ...."},

    {.group = 2, .key = "minit", .kind = K::string, FIELD(minit), .limit = 127,
     .label = "Init string .........", .default_text = "ATZ^M~~~AT&C1&D2^M"},
    {.group = 2, .key = "dpref", .kind = K::string, FIELD(dpref), .limit = 47,
     .label = "Dialing prefix 1 ....", .default_text = "ATDT"},
    {.group = 2, .key = "dpref2", .kind = K::string, FIELD(dpref2), .limit = 47,
     .label = "Dialing prefix 2 ....", .default_text = "ATDT*70,"},
    {.group = 2, .key = "dpref3", .kind = K::string, FIELD(dpref3), .limit = 47,
     .label = "Dialing prefix 3 ....", .default_text = "ATDP"},
    {.group = 2, .key = "dpost", .kind = K::string, FIELD(dpost), .limit = 31,
     .label = "Dialing suffix ......", .default_text = "^M"},
    {.group = 2, .key = "connect", .kind = K::string, FIELD(connect), .limit = 31,
     .label = "Connect string ......", .default_text = "CONNECT"},
    {.group = 2, .key = "busy", .kind = K::no_connect, EACH_FIELD(busy), .limit = 31,
     .label = "No connect strings ..", .default_list = kNoConnectDefaults},
    {.group = 2, .key = "mhang", .kind = K::string, FIELD(mhang), .limit = 63,
     .label = "Hang-up string ......", .default_text = "~~~+++~~~ATH0^M"},
    {.group = 2, .key = "autoanswer", .kind = K::string, FIELD(autoanswer), .limit = 47,
     .label = "Auto answer string ..", .default_text = "ATS0=1^M"},
    {.group = 2, .key = "dcancel", .kind = K::string, FIELD(dcancel), .limit = 31,
     .label = "Dial cancel string ..", .default_text = "^M"},
    {.group = 2, .key = "", .kind = K::separator, .offset = 0, .field_size = 0, .label = ""},
    {.group = 2, .key = "dtime", .kind = K::number, FIELD(dtime), .limit = 999,
     .label = "Dial time ...........", .default_number = 60},
    {.group = 2, .key = "ptime", .kind = K::number, FIELD(ptime), .limit = 999,
     .label = "Redial pause ........", .default_number = 1},
    {.group = 2, .key = "autobaud", .kind = K::on_off, FIELD(autobaud),
     .label = "Auto baud detect ...."},
    {.group = 2, .key = "dtrhang", .kind = K::on_off, FIELD(dtrhang),
     .label = "Drop DTR to hangup ..", .default_number = 1},

    {.group = 3, .key = "deffg", .kind = K::colour, FIELD(deffg),
     .label = "Terminal foreground ......", .default_number = 7},
    {.group = 3, .key = "defbg", .kind = K::colour, FIELD(defbg),
     .label = "Terminal background ......"},
    {.group = 3, .key = "mfore", .kind = K::colour, FIELD(mfore),
     .label = "Menu text ................", .default_number = 14},
    {.group = 3, .key = "mback", .kind = K::colour, FIELD(mback),
     .label = "Menu background ..........", .default_number = 1},
    {.group = 3, .key = "mbord", .kind = K::colour, FIELD(mbord),
     .label = "Menu border ..............", .default_number = 15},
    {.group = 3, .key = "mbold", .kind = K::colour, FIELD(mbold),
     .label = "Menu highlighted text ....", .default_number = 15},
    {.group = 3, .key = "mbar", .kind = K::colour, FIELD(mbar),
     .label = "Selection bar ............", .default_number = 4},
    {.group = 3, .key = "msel", .kind = K::colour, FIELD(msel),
     .label = "Selection bar text .......", .default_number = 15},
    {.group = 3, .key = "statfore", .kind = K::colour, FIELD(statfore),
     .label = "Status line text .........", .default_number = 14},
    {.group = 3, .key = "statback", .kind = K::colour, FIELD(statback),
     .label = "Status line background ...", .default_number = 4},
    {.group = 3, .key = "scrollback", .kind = K::number, FIELD(scrollback), .limit = 20000,
     .label = "Scroll-back lines ........", .default_number = 2000},
    {.group = 3, .key = "exactcol", .kind = K::on_off, FIELD(exactcol),
     .label = "Exact VGA colours ........", .default_number = 1},
    {.group = 3, .key = "icecolor", .kind = K::on_off, FIELD(icecolor),
     .label = "iCE colours (no blink) ...", .default_number = 1},

    {.group = 4, .key = "alarm", .kind = K::on_off, FIELD(alarm),
     .label = "Alarm when connected ......."},
    {.group = 4, .key = "sound", .kind = K::on_off, FIELD(sound),
     .label = "Sound (beeps) ..............", .default_number = 1},
    {.group = 4, .key = "usageon", .kind = K::on_off, FIELD(usageon),
     .label = "Usage log on at start-up ..."},
    {.group = 4, .key = "defproto", .kind = K::choice, FIELD(defproto),
     .label = "Default protocol ...........", CHOICES(kProtocolNames), .default_number = kProtocolZmodem, PER_CALL(defproto)},

    {.group = 5, .key = "downdir", .kind = K::string, FIELD(downdir), .limit = 259,
     .label = "Download directory ....", .default_text = "DOWNLOAD", .default_base = DefaultBase::download_folder},
    {.group = 5, .key = "updir", .kind = K::string, FIELD(updir), .limit = 259,
     .label = "Upload directory ......", .default_text = "UPLOAD", .default_base = DefaultBase::upload_folder},
    {.group = 5, .key = "capfile", .kind = K::string, FIELD(capfile), .limit = 259,
     .label = "Capture file name .....", .default_text = "KESTROVA.CAP", .default_base = DefaultBase::program_folder},
    {.group = 5, .key = "usefile", .kind = K::string, FIELD(usefile), .limit = 259,
     .label = "Usage log file name ...", .default_text = "KESTROVA.USE", .default_base = DefaultBase::state_folder},
    {.group = 5, .key = "image", .kind = K::string, FIELD(image), .limit = 259,
     .label = "Screen image file .....", .default_text = "KESTROVA.IMG", .default_base = DefaultBase::program_folder},
    {.group = 5, .key = "printfile", .kind = K::string, FIELD(printfile), .limit = 259,
     .label = "Printer echo file .....", .default_text = "KESTROVA.PRN", .default_base = DefaultBase::program_folder},
    // Empty: $VISUAL, then $EDITOR, then vi, as other programs of the system choose.
    {.group = 5, .key = "editor", .kind = K::string, FIELD(editor), .limit = 259,
     .label = "Editor (Alt-A) ........", .default_text = ""},
    {.group = 5, .key = "scriptdir", .kind = K::string, FIELD(scriptdir), .limit = 259,
     .label = "Scripts folder (Alt-N)", .default_text = "scripts", .default_base = DefaultBase::program_folder},
    {.group = 5, .key = "scriptmem", .kind = K::number, FIELD(scriptmem), .limit = 4096,
     .label = "Script memory (MiB) ...", .default_number = 64},
    {.group = 5, .key = "scriptexec", .kind = K::on_off, FIELD(scriptexec),
     .label = "Scripts run programs ..."},
    {.group = 5, .key = "timestamps", .kind = K::choice, FIELD(timestamps),
     .label = "Stamp captured lines ..", CHOICES(kTimestampNames)},

    {.group = 6, .key = "acpacing", .kind = K::number, FIELD(acpacing), .limit = 1000,
     .label = "Character pacing (msec) .........."},
    {.group = 6, .key = "alpacing", .kind = K::number, FIELD(alpacing), .limit = 100,
     .label = "Line pacing (1/10 sec) ..........."},
    {.group = 6, .key = "apacechr", .kind = K::char_code, FIELD(apacechr),
     .label = "Pace character (wait before line) ."},
    {.group = 6, .key = "aucrtrans", .kind = K::choice, FIELD(aucrtrans),
     .label = "Upload CR translation ............", CHOICES(kTranslations)},
    {.group = 6, .key = "aulftrans", .kind = K::choice, FIELD(aulftrans),
     .label = "Upload LF translation ............", CHOICES(kTranslations)},
    {.group = 6, .key = "aexpand", .kind = K::on_off, FIELD(aexpand),
     .label = "Expand blank lines ..............."},

    {.group = 7, .key = "zcrc32", .kind = K::on_off, FIELD(zcrc32),
     .label = "Zmodem uses CRC-32 ..............", .default_number = 1},
    {.group = 7, .key = "zrecover", .kind = K::on_off, FIELD(zrecover),
     .label = "Zmodem resumes partial files ....", .default_number = 1},
    {.group = 7, .key = "kermauto", .kind = K::on_off, FIELD(kermauto),
     .label = "Kermit auto-downloads ...........", .default_number = 1},
    {.group = 7, .key = "krecover", .kind = K::on_off, FIELD(krecover),
     .label = "Kermit resumes partial files ....", .default_number = 0},
    {.group = 7, .key = "keepabort", .kind = K::on_off, FIELD(keepabort),
     .label = "Keep aborted downloads .........."},
    {.group = 7, .key = "zmodauto", .kind = K::on_off, FIELD(zmodauto),
     .label = "Zmodem auto-downloads ...........", .default_number = 1, .alias = true},

    {.group = 8, .key = "macro", .kind = K::string, EACH_FIELD(macro), .limit = 79, .default_text = ""},

    // The device of each COM number, last, so files of older versions read as before.
    {.group = 0, .key = "com1", .kind = K::string, FIELD(comdev[0]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com2", .kind = K::string, FIELD(comdev[1]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com3", .kind = K::string, FIELD(comdev[2]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com4", .kind = K::string, FIELD(comdev[3]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com5", .kind = K::string, FIELD(comdev[4]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com6", .kind = K::string, FIELD(comdev[5]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com7", .kind = K::string, FIELD(comdev[6]), .limit = 259, .default_text = ""},
    {.group = 0, .key = "com8", .kind = K::string, FIELD(comdev[7]), .limit = 259, .default_text = ""},
};

#undef FIELD
#undef EACH_FIELD
#undef CHOICES
#undef PER_CALL

constexpr bool text_fields_fit()
{
    for (const SettingDesc &d : kTable) {
        bool text = d.kind == K::string || d.kind == K::no_connect;
        if (text && d.field_size != static_cast<size_t>(d.limit) + 1)
            return false;
        if ((d.kind == K::letter && d.field_size != 1) ||
            (!text && d.kind != K::letter && d.kind != K::separator && d.field_size != sizeof(int32_t)))
            return false;
    }
    return true;
}
static_assert(text_fields_fit(), "a row's limit or kind does not match its field");

// Walks Session's fields in order through the per-call rows: each row's field starts where
// the one before ends (after alignment), and the last ends Session, so no field of it is
// without a row and left out of session_reset.
constexpr bool session_fields_covered()
{
    size_t end = 0;
    for (;;) {
        const SettingDesc *next = nullptr;
        for (const SettingDesc &d : kTable) {
            if (d.per_call && d.session_offset >= end && (next == nullptr || d.session_offset < next->session_offset))
                next = &d;
        }
        if (next == nullptr)
            break;
        if (next->session_offset != (end + next->field_size - 1) / next->field_size * next->field_size)
            return false;
        end = next->session_offset + next->field_size;
    }
    return (end + alignof(Session) - 1) / alignof(Session) * alignof(Session) == sizeof(Session);
}
static_assert(session_fields_covered(), "a field of Session has no per-call row");

}  // namespace

const SettingDesc *setting_table(size_t *count)
{
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

const SettingDesc *setting_find(const char *key)
{
    for (const SettingDesc &d : kTable) {
        if (d.kind != K::separator && !d.alias && equal_nocase(d.key, key))
            return &d;
    }
    return nullptr;
}

int32_t *setting_int(Settings &s, const SettingDesc &d)
{
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(&s) + d.offset);
}

char *setting_text(Settings &s, const SettingDesc &d, int index)
{
    return reinterpret_cast<char *>(&s) + d.offset + static_cast<size_t>(index) * d.field_size;
}
