// The phone book: which far side a dialled number reaches.
#pragma once

#include <string>
#include <vector>

enum class TargetKind { tcp, telnet, exec, busy, no_answer, no_dialtone };

struct Target {
    TargetKind kind = TargetKind::tcp;
    std::string host;      // tcp and telnet
    std::string port;
    std::string command;   // exec: the phone book's text, run by sh -c
    std::string workdir;   // exec: the phone book's folder
};

struct PhoneBookEntry {
    std::string number;
    Target target;
};

struct PhoneBook {
    std::vector<PhoneBookEntry> entries;
    std::string folder;
};

// Reads the file; a line that cannot be understood is reported in errors (file:line: why)
// and skipped. false when the file cannot be read at all.
bool phonebook_load(PhoneBook &book, const std::string &path, std::vector<std::string> &errors);
// The target of a dialled number: from the book, or host:port dialled straight as TCP.
// false when the number reaches nothing.
bool phonebook_lookup(const PhoneBook &book, const std::string &dialled, Target &target);
// Parses "tcp:host:port", "telnet:host:port", "exec:command", "busy", "no-answer", "no-dialtone".
bool target_parse(const std::string &text, Target &target);
bool split_host_port(const std::string &text, std::string &host, std::string &port);
std::string target_text(const Target &target);
