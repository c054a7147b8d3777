// The names every screen, menu and the settings file give the emulations, protocols,
// parities, line speeds and switches, each list written here once.
#pragma once

enum Emulation : int {
    emulation_tty = 0,
    emulation_ansi_bbs = 1,
    emulation_vt102 = 2,
    emulation_vt52 = 3,
    emulation_avatar = 4,
};
constexpr int kEmulationCount = 5;
inline constexpr const char *kEmulationNames[kEmulationCount] = {"TTY", "ANSI-BBS", "VT102", "VT52", "AVATAR"};

constexpr bool emulation_valid(int emulation)
{
    return emulation >= 0 && emulation < kEmulationCount;
}

// The emulation's name, or `outside` for a value no emulation has.
constexpr const char *emulation_name_or(int emulation, const char *outside)
{
    return emulation_valid(emulation) ? kEmulationNames[emulation] : outside;
}

// The character set the remote system speaks; the screen itself is always code page 437.
enum RemoteCharset : int {
    charset_cp437 = 0,
    charset_utf8 = 1,
    charset_latin1 = 2,
};
constexpr int kCharsetCount = 3;
inline constexpr const char *kCharsetNames[kCharsetCount] = {"CP437", "UTF-8", "Latin-1"};

constexpr bool charset_valid(int charset)
{
    return charset >= 0 && charset < kCharsetCount;
}

enum Protocol : int {
    kProtocolAscii = 0,
    kProtocolXmodem = 1,
    kProtocolXmodem1k = 2,
    kProtocolXmodemG = 3,
    kProtocolYmodem = 4,
    kProtocolYmodemG = 5,
    kProtocolZmodem = 6,
    kProtocolKermit = 7,
};
constexpr int kProtocolCount = 8;
inline constexpr const char *kProtocolNames[kProtocolCount] = {
    "ASCII", "Xmodem", "1k-Xmodem", "G-1k-Xmodem", "Ymodem (Batch)", "Ymodem-g", "Zmodem", "Kermit"};
// One letter per protocol, as the directory's second view and .FON files write it.
inline constexpr char kProtocolLetters[kProtocolCount + 1] = "AX1GYEZK";

constexpr bool protocol_valid(int protocol)
{
    return protocol >= 0 && protocol < kProtocolCount;
}

// The protocol's name, or `outside` for a value no protocol has.
constexpr const char *protocol_name_or(int protocol, const char *outside)
{
    return protocol_valid(protocol) ? kProtocolNames[protocol] : outside;
}

constexpr int kParityCount = 5;
inline constexpr char kParityLetters[kParityCount + 1] = "NEOMS";
inline constexpr const char *kParityNames[kParityCount] = {"None", "Even", "Odd", "Mark", "Space"};

// The parity letter's place in kParityLetters, or -1 for another letter (or none).
constexpr int parity_index(char parity)
{
    for (int i = 0; i < kParityCount; ++i)
        if (parity != '\0' && kParityLetters[i] == parity)
            return i;
    return -1;
}

// "None", "Even", "Odd", "Mark" or "Space"; "?" for another letter.
constexpr const char *parity_name(char parity)
{
    int i = parity_index(parity);
    return i >= 0 ? kParityNames[i] : "?";
}

// The speeds the Comm Parameters screen and the entry form offer and auto-baud tries.
constexpr int kLineSpeedCount = 9;
inline constexpr long kLineSpeeds[kLineSpeedCount] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Any other rate in this range may be asked for (typed, /B, --baud); the device may refuse it.
constexpr long kLineSpeedMin = 50;
constexpr long kLineSpeedMax = 4000000;

// What the Backspace key sends, by the swapbs setting and an entry's bsdel flag.
inline constexpr const char *kBackspaceNames[2] = {"BS", "DEL"};

constexpr const char *on_off_name(bool on)
{
    return on ? "On" : "Off";
}
