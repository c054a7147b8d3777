/*
 * Moves the values of an old key file into the global settings. The file is first read whole into
 * a KeyFile, then each group of keys is copied by the rule for its kind: serial line, texts,
 * switches, numbers and folders. A key that is absent leaves its setting as it was. Numbers are
 * stored unchecked at first, so the colour repair has to run after them.
 */
#include "config/cnf_import.h"

#include "config/keyfile.h"
#include "config/setting_table.h"
#include "config/settings.h"
#include "base/debug_trace.h"
#include "base/helpers.h"

namespace {

// The legacy file's own conversions differ from the settings file's in places.
const char *const kTextKeys[] = {"minit", "dpref", "dpref2", "dpref3", "dpost", "connect", "busy1", "busy2",
                                 "busy3", "busy4", "mhang", "autoanswer", "dcancel", "ansback"};

// Ties a key to a Settings member, so one loop can fill many fields.
struct IntKey {
    const char *key;
    int32_t Settings::*field;
};

// Only "on", in any letter case, switches these to 1; another value, even "1", gives 0.
const IntKey kOnOffKeys[] = {
    {"echo", &Settings::echo},         {"addlf", &Settings::addlf},       {"xonxoff", &Settings::xonxoff},
    {"ctsrts", &Settings::ctsrts},     {"dsrdtr", &Settings::dsrdtr},     {"zmodauto", &Settings::zmodauto},
    {"dtrhang", &Settings::dtrhang},   {"alarm", &Settings::alarm},       {"sound", &Settings::sound},
    {"destbs", &Settings::destbs},     {"usageon", &Settings::usageon},   {"keepabort", &Settings::keepabort},
    {"zcrc32", &Settings::zcrc32},     {"aexpand", &Settings::aexpand},
};

// Text that is not a number gives 0 here rather than keeping the old setting.
const IntKey kNumberKeys[] = {
    {"dtime", &Settings::dtime},       {"ptime", &Settings::ptime},       {"mfore", &Settings::mfore},
    {"mback", &Settings::mback},       {"mbord", &Settings::mbord},       {"mbold", &Settings::mbold},
    {"mbar", &Settings::mbar},         {"msel", &Settings::msel},         {"statfore", &Settings::statfore},
    {"statback", &Settings::statback}, {"deffg", &Settings::deffg},       {"defbg", &Settings::defbg},
    {"acpacing", &Settings::acpacing}, {"alpacing", &Settings::alpacing}, {"apacechr", &Settings::apacechr},
    {"swapbs", &Settings::swapbs},
};

void import_serial_line(const KeyFile &kf, Settings &s)
{
    if (const char *v = keyfile_get(kf, "port")) {
        int port = parse_int(v, 0);
        // A port outside 1 to 8 keeps the setting already there.
        if (port >= 1 && port <= 8)
            s.port = port;
    }
    if (const char *v = keyfile_get(kf, "baud")) {
        int baud = parse_int(v, 0);
        // 11520 is taken to mean 115200. Other values below 300, and text without a number, leave
        // the rate alone.
        if (baud == 11520)
            baud = 115200;
        if (baud >= 300)
            s.baud = baud;
    }
    if (const char *v = keyfile_get(kf, "parity")) {
        // Only the first character counts, in upper case: "even" gives 'E'. An empty value changes
        // nothing.
        if (v[0] != '\0')
            s.parity = (v[0] >= 'a' && v[0] <= 'z') ? static_cast<char>(v[0] - 'a' + 'A') : v[0];
    }
    // Once the key is present, anything but 7 means 8 data bits; the stop bits work the same way
    // with 2 and 1.
    if (const char *v = keyfile_get(kf, "data"))
        s.data = parse_int(v, 0) == 7 ? 7 : 8;
    if (const char *v = keyfile_get(kf, "stop"))
        s.stop = parse_int(v, 0) == 2 ? 2 : 1;
}

void import_texts(const KeyFile &kf, Settings &s)
{
    for (const char *key : kTextKeys) {
        const char *v = keyfile_get(kf, key);
        if (v == nullptr)
            continue;
        // The four busy texts share one table entry named "busy", and the digit picks the slot:
        // "busy3" gives index 2.
        bool busy = key[0] == 'b' && key[1] == 'u';
        // d is used without a test, so a key added to kTextKeys must also have an entry in the
        // setting table.
        const SettingDesc *d = setting_find(busy ? "busy" : key);
        int index = busy ? key[4] - '1' : 0;
        copy_bounded(setting_text(s, *d, index), v, static_cast<size_t>(d->limit) + 1);
    }
}

void import_directory(const KeyFile &kf, const char *key, char *field, size_t size)
{
    // A folder that does not exist on this system is ignored, and the field keeps its value.
    const char *v = keyfile_get(kf, key);
    if (v != nullptr && v[0] != '\0' && dir_exists(v))
        copy_bounded(field, v, size);
}

// Masks the colours into range, then makes sure default text can be seen. For example, deffg 20
// and defbg 12 both become 4, so the pair is replaced by 7 on 0.
void repair_colours(Settings &s)
{
    for (int32_t *c : {&s.mfore, &s.mback, &s.mbord, &s.mbold, &s.mbar, &s.msel, &s.statfore, &s.statback, &s.deffg})
        *c &= 15;
    s.defbg &= 7;
    if (s.deffg == s.defbg) {
        s.deffg = 7;
        s.defbg = 0;
    }
    if (s.swapbs < 0 || s.swapbs > 1)
        s.swapbs = 0;
}

}  // namespace

int cnf_import(const char *path)
{
    KeyFile kf;
    // Nothing in settings has been touched yet when this returns 0.
    if (!keyfile_read(kf, path))
        return 0;
    if (kf.ignored_from >= 0)
        debug_trace("cnf import: %s: everything after byte %ld ignored (too long)", path, kf.ignored_from);
    Settings &s = settings;
    import_serial_line(kf, s);
    import_texts(kf, s);
    for (const IntKey &k : kOnOffKeys) {
        if (const char *v = keyfile_get(kf, k.key))
            s.*k.field = equal_nocase(v, "on") ? 1 : 0;
    }
    for (const IntKey &k : kNumberKeys) {
        if (const char *v = keyfile_get(kf, k.key))
            s.*k.field = parse_int(v, 0);
    }
    // Unlike the other switches, this one takes a nonzero number as well as "on".
    if (const char *v = keyfile_get(kf, "statline"))
        s.statline = (parse_int(v, 0) != 0 || equal_nocase(v, "on")) ? 1 : 0;
    import_directory(kf, "downdir", s.downdir, sizeof s.downdir);
    import_directory(kf, "updir", s.updir, sizeof s.updir);
    // The values returned by keyfile_get point into kf, so it can be freed only after the last of
    // them is used.
    keyfile_free(kf);
    repair_colours(s);
    return 1;
}
