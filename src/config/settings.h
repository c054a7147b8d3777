// The single global record of every user setting, named by its configuration keys.
#pragma once

#include <cstdint>

// A file or folder name in the settings and in the prompts that edit one: 259 characters
// and the terminator, as the settings file has always held them.
constexpr int kPathFieldSize = 260;

struct Settings {
    // serial line
    int32_t port;
    int32_t baud;
    char parity;
    int32_t data;
    int32_t stop;
    int32_t xonxoff;
    int32_t ctsrts;
    int32_t dsrdtr;
    // com1..com8: the device of each COM number; empty for the system's default device
    char comdev[8][kPathFieldSize];
    // modem
    char minit[128];
    char dpref[48];
    char dpref2[48];
    char dpref3[48];
    char dpost[32];
    char connect[32];
    char busy[4][32];  // busy1..busy4, the no-connect strings
    char mhang[64];
    char autoanswer[48];
    char dcancel[32];
    int32_t dtime;
    int32_t ptime;
    int32_t dtrhang;
    int32_t autobaud;
    // terminal
    int32_t terminal;
    int32_t statline;
    int32_t echo;
    int32_t addlf;
    int32_t astriph;
    int32_t destbs;
    int32_t swapbs;
    int32_t zmodauto;
    char ansback[48];
    int32_t charset;  // RemoteCharset: what the remote system sends and is sent
    int32_t reconnect;  // reopen a device that went away once it is back
    int32_t tallscreen;  // the terminal as tall as the window (24 to 60 rows), not 80x25
    // general
    int32_t alarm;
    int32_t sound;
    int32_t scrollback;
    int32_t usageon;
    int32_t keepabort;
    int32_t defproto;
    // files and paths
    char downdir[kPathFieldSize];
    char updir[kPathFieldSize];
    char capfile[kPathFieldSize];
    char usefile[kPathFieldSize];
    char editor[kPathFieldSize];
    char printfile[kPathFieldSize];
    char image[kPathFieldSize];
    char scriptdir[kPathFieldSize];  // the folder Alt-N offers scripts from
    int32_t scriptmem;   // MiB a script's Lua state may hold
    int32_t scriptexec;  // scripts may run other programs (os.execute, io.popen)
    int32_t timestamps;  // TimestampMode: what each line of the capture (and the text log) begins with
    // ASCII transfers
    int32_t acpacing;
    int32_t alpacing;
    int32_t apacechr;
    int32_t aucrtrans;
    int32_t aulftrans;
    int32_t aexpand;
    // Zmodem
    int32_t zcrc32;
    int32_t zrecover;
    // Kermit
    int32_t kermauto;  // a Kermit sender's first packet starts a download
    int32_t krecover;  // a partial file of the offered date and a shorter length is resumed
    // colours
    int32_t deffg;
    int32_t defbg;
    int32_t mfore;
    int32_t mback;
    int32_t mbord;
    int32_t mbold;
    int32_t mbar;
    int32_t msel;
    int32_t statfore;
    int32_t statback;
    int32_t exactcol;  // the exact VGA colours where the terminal takes 24-bit colour
    int32_t icecolor;  // backgrounds 8-15 bright rather than blinking
    // F1..F10
    char macro[10][80];
};

extern Settings settings;

// The usage log's file when the log is on, else nullptr.
inline const char *usage_file(const Settings &s)
{
    return s.usageon ? s.usefile : nullptr;
}

// Repairs the values that the rest of the program cannot work with.
void settings_validate();
