#include "config/setting_table.h"

#include <cstddef>

#include "base/helpers.h"
#include "config/names.h"

const char *const kColourNames[16] = {
    "Black",     "Blue",        "Green",      "Cyan",      "Red",       "Magenta",
    "Brown",     "Light gray",  "Dark gray",  "Light blue", "Light green", "Light cyan",
    "Light red", "Light magenta", "Yellow",   "White",
};

namespace {

constexpr const char *kStatline[] = {"Off", "Bottom"};
constexpr const char *kTranslations[] = {"None", "Strip", "Add"};
constexpr const char *kNoConnectDefaults[kNoConnectCount] = {"NO CARRIER", "BUSY", "VOICE", "NO DIAL TONE"};

using K = SettingKind;

#define FIELD(m) offsetof(Settings, m), sizeof(Settings::m)
#define CHOICES(list) list, static_cast<int>(sizeof(list) / sizeof(list[0]))
#define NO_CHOICES nullptr, 0

// Rows in file order; groups 1..7 are the setup pages in this order.
constexpr SettingDesc kTable[] = {
    {0, "port", K::number, FIELD(port), 99, nullptr, NO_CHOICES, 1, nullptr},
    {0, "baud", K::long_number, FIELD(baud), 0, nullptr, NO_CHOICES, 115200, nullptr},
    {0, "parity", K::letter, FIELD(parity), 0, nullptr, NO_CHOICES, 'N', nullptr},
    {0, "data", K::number, FIELD(data), 8, nullptr, NO_CHOICES, 8, nullptr},
    {0, "stop", K::number, FIELD(stop), 2, nullptr, NO_CHOICES, 1, nullptr},

    {1, "terminal", K::choice, FIELD(terminal), 0, "Default terminal type ...........", CHOICES(kEmulationNames), emulation_ansi_bbs, nullptr},
    {1, "statline", K::choice, FIELD(statline), 0, "Status line ......................", CHOICES(kStatline), 1, nullptr},
    {1, "echo", K::on_off, FIELD(echo), 0, "Local echo .......................", NO_CHOICES, 0, nullptr},
    {1, "addlf", K::on_off, FIELD(addlf), 0, "Add Line Feeds after CRs .........", NO_CHOICES, 0, nullptr},
    {1, "astriph", K::on_off, FIELD(astriph), 0, "Strip high bit (incoming data) ...", NO_CHOICES, 0, nullptr},
    {1, "destbs", K::on_off, FIELD(destbs), 0, "Received Backspace destructive ...", NO_CHOICES, 1, nullptr},
    {1, "swapbs", K::choice, FIELD(swapbs), 0, "Backspace key sends ..............", CHOICES(kBackspaceNames), 0, nullptr},
    {1, "xonxoff", K::on_off, FIELD(xonxoff), 0, "XON/XOFF software flow control ...", NO_CHOICES, 0, nullptr},
    {1, "ctsrts", K::on_off, FIELD(ctsrts), 0, "CTS/RTS hardware flow control ....", NO_CHOICES, 1, nullptr},
    {1, "dsrdtr", K::on_off, FIELD(dsrdtr), 0, "DSR/DTR hardware flow control ....", NO_CHOICES, 0, nullptr},
    {1, "zmodauto", K::on_off, FIELD(zmodauto), 0, "Zmodem auto-downloads ............", NO_CHOICES, 1, nullptr},
    {1, "ansback", K::string, FIELD(ansback), 47, "Answerback string (ENQ) ..........", NO_CHOICES, 0, ""},
    {1, "charset", K::choice, FIELD(charset), 0, "Remote character set .............", CHOICES(kCharsetNames), charset_cp437, nullptr},
    {1, "reconnect", K::on_off, FIELD(reconnect), 0, "Reopen a port that comes back ....", NO_CHOICES, 1, nullptr},
    {1, "tallscreen", K::on_off, FIELD(tallscreen), 0, "Use the window's rows (to 60) ....", NO_CHOICES, 0, nullptr},

    {2, "minit", K::string, FIELD(minit), 127, "Init string .........", NO_CHOICES, 0, "ATZ^M~~~AT&C1&D2^M"},
    {2, "dpref", K::string, FIELD(dpref), 47, "Dialing prefix 1 ....", NO_CHOICES, 0, "ATDT"},
    {2, "dpref2", K::string, FIELD(dpref2), 47, "Dialing prefix 2 ....", NO_CHOICES, 0, "ATDT*70,"},
    {2, "dpref3", K::string, FIELD(dpref3), 47, "Dialing prefix 3 ....", NO_CHOICES, 0, "ATDP"},
    {2, "dpost", K::string, FIELD(dpost), 31, "Dialing suffix ......", NO_CHOICES, 0, "^M"},
    {2, "connect", K::string, FIELD(connect), 31, "Connect string ......", NO_CHOICES, 0, "CONNECT"},
    {2, "busy", K::no_connect, offsetof(Settings, busy), sizeof(Settings::busy[0]), 31, "No connect strings ..", NO_CHOICES, 0,
     nullptr, DefaultBase::none, false, kNoConnectDefaults},
    {2, "mhang", K::string, FIELD(mhang), 63, "Hang-up string ......", NO_CHOICES, 0, "~~~+++~~~ATH0^M"},
    {2, "autoanswer", K::string, FIELD(autoanswer), 47, "Auto answer string ..", NO_CHOICES, 0, "ATS0=1^M"},
    {2, "dcancel", K::string, FIELD(dcancel), 31, "Dial cancel string ..", NO_CHOICES, 0, "^M"},
    {2, "", K::separator, 0, 0, 0, "", NO_CHOICES, 0, nullptr},
    {2, "dtime", K::number, FIELD(dtime), 999, "Dial time ...........", NO_CHOICES, 60, nullptr},
    {2, "ptime", K::number, FIELD(ptime), 999, "Redial pause ........", NO_CHOICES, 1, nullptr},
    {2, "autobaud", K::on_off, FIELD(autobaud), 0, "Auto baud detect ....", NO_CHOICES, 0, nullptr},
    {2, "dtrhang", K::on_off, FIELD(dtrhang), 0, "Drop DTR to hangup ..", NO_CHOICES, 1, nullptr},

    {3, "deffg", K::colour, FIELD(deffg), 0, "Terminal foreground ......", NO_CHOICES, 7, nullptr},
    {3, "defbg", K::colour, FIELD(defbg), 0, "Terminal background ......", NO_CHOICES, 0, nullptr},
    {3, "mfore", K::colour, FIELD(mfore), 0, "Menu text ................", NO_CHOICES, 14, nullptr},
    {3, "mback", K::colour, FIELD(mback), 0, "Menu background ..........", NO_CHOICES, 1, nullptr},
    {3, "mbord", K::colour, FIELD(mbord), 0, "Menu border ..............", NO_CHOICES, 15, nullptr},
    {3, "mbold", K::colour, FIELD(mbold), 0, "Menu highlighted text ....", NO_CHOICES, 15, nullptr},
    {3, "mbar", K::colour, FIELD(mbar), 0, "Selection bar ............", NO_CHOICES, 4, nullptr},
    {3, "msel", K::colour, FIELD(msel), 0, "Selection bar text .......", NO_CHOICES, 15, nullptr},
    {3, "statfore", K::colour, FIELD(statfore), 0, "Status line text .........", NO_CHOICES, 14, nullptr},
    {3, "statback", K::colour, FIELD(statback), 0, "Status line background ...", NO_CHOICES, 4, nullptr},
    {3, "scrollback", K::number, FIELD(scrollback), 20000, "Scroll-back lines ........", NO_CHOICES, 2000, nullptr},
    {3, "exactcol", K::on_off, FIELD(exactcol), 0, "Exact VGA colours ........", NO_CHOICES, 1, nullptr},
    {3, "icecolor", K::on_off, FIELD(icecolor), 0, "iCE colours (no blink) ...", NO_CHOICES, 1, nullptr},

    {4, "alarm", K::on_off, FIELD(alarm), 0, "Alarm when connected .......", NO_CHOICES, 0, nullptr},
    {4, "sound", K::on_off, FIELD(sound), 0, "Sound (beeps) ..............", NO_CHOICES, 1, nullptr},
    {4, "usageon", K::on_off, FIELD(usageon), 0, "Usage log on at start-up ...", NO_CHOICES, 0, nullptr},
    {4, "defproto", K::choice, FIELD(defproto), 0, "Default protocol ...........", CHOICES(kProtocolNames), kProtocolZmodem, nullptr},

    {5, "downdir", K::string, FIELD(downdir), 259, "Download directory ....", NO_CHOICES, 0, "DOWNLOAD", DefaultBase::download_folder},
    {5, "updir", K::string, FIELD(updir), 259, "Upload directory ......", NO_CHOICES, 0, "UPLOAD", DefaultBase::upload_folder},
    {5, "capfile", K::string, FIELD(capfile), 259, "Capture file name .....", NO_CHOICES, 0, "KESTROVA.CAP", DefaultBase::program_folder},
    {5, "usefile", K::string, FIELD(usefile), 259, "Usage log file name ...", NO_CHOICES, 0, "KESTROVA.USE", DefaultBase::state_folder},
    {5, "image", K::string, FIELD(image), 259, "Screen image file .....", NO_CHOICES, 0, "KESTROVA.IMG", DefaultBase::program_folder},
    {5, "printfile", K::string, FIELD(printfile), 259, "Printer echo file .....", NO_CHOICES, 0, "KESTROVA.PRN", DefaultBase::program_folder},
    // Empty: $VISUAL, then $EDITOR, then vi, as other programs of the system choose.
    {5, "editor", K::string, FIELD(editor), 259, "Editor (Alt-A) ........", NO_CHOICES, 0, ""},

    {6, "acpacing", K::number, FIELD(acpacing), 1000, "Character pacing (msec) ..........", NO_CHOICES, 0, nullptr},
    {6, "alpacing", K::number, FIELD(alpacing), 100, "Line pacing (1/10 sec) ...........", NO_CHOICES, 0, nullptr},
    {6, "apacechr", K::char_code, FIELD(apacechr), 0, "Pace character (wait before line) .", NO_CHOICES, 0, nullptr},
    {6, "aucrtrans", K::choice, FIELD(aucrtrans), 0, "Upload CR translation ............", CHOICES(kTranslations), 0, nullptr},
    {6, "aulftrans", K::choice, FIELD(aulftrans), 0, "Upload LF translation ............", CHOICES(kTranslations), 0, nullptr},
    {6, "aexpand", K::on_off, FIELD(aexpand), 0, "Expand blank lines ...............", NO_CHOICES, 0, nullptr},

    {7, "zcrc32", K::on_off, FIELD(zcrc32), 0, "Zmodem uses CRC-32 ..............", NO_CHOICES, 1, nullptr},
    {7, "zrecover", K::on_off, FIELD(zrecover), 0, "Zmodem resumes partial files ....", NO_CHOICES, 1, nullptr},
    {7, "keepabort", K::on_off, FIELD(keepabort), 0, "Keep aborted downloads ..........", NO_CHOICES, 0, nullptr},
    {7, "zmodauto", K::on_off, FIELD(zmodauto), 0, "Zmodem auto-downloads ...........", NO_CHOICES, 1, nullptr, DefaultBase::none, true},

    {8, "macro", K::string, offsetof(Settings, macro), sizeof(Settings::macro[0]), 79, nullptr, NO_CHOICES, 0, ""},

    // The device of each COM number, last, so files of older versions read as before.
    {0, "com1", K::string, FIELD(comdev[0]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com2", K::string, FIELD(comdev[1]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com3", K::string, FIELD(comdev[2]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com4", K::string, FIELD(comdev[3]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com5", K::string, FIELD(comdev[4]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com6", K::string, FIELD(comdev[5]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com7", K::string, FIELD(comdev[6]), 259, nullptr, NO_CHOICES, 0, ""},
    {0, "com8", K::string, FIELD(comdev[7]), 259, nullptr, NO_CHOICES, 0, ""},
};

#undef FIELD
#undef CHOICES
#undef NO_CHOICES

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
