#include "phonebook.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What a number looks like without the punctuation people write numbers with.
std::string plain_number(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '-' && c != '(' && c != ')' && c != ',')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool valid_port(const std::string &port)
{
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    long n = std::strtol(port.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

}  // namespace

bool split_host_port(const std::string &text, std::string &host, std::string &port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    for (char c : host)
        if (std::isspace(static_cast<unsigned char>(c)))
            return false;
    return !host.empty() && valid_port(port);
}

bool target_parse(const std::string &text, Target &target)
{
    std::string t = trim(text);
    std::string low = lower(t);
    target = Target{};
    if (low == "busy") {
        target.kind = TargetKind::busy;
        return true;
    }
    if (low == "no-answer") {
        target.kind = TargetKind::no_answer;
        return true;
    }
    if (low == "no-dialtone") {
        target.kind = TargetKind::no_dialtone;
        return true;
    }
    if (low.rfind("exec:", 0) == 0) {
        target.kind = TargetKind::exec;
        target.command = trim(t.substr(5));
        return !target.command.empty();
    }
    if (low.rfind("tcp:", 0) == 0) {
        target.kind = TargetKind::tcp;
        return split_host_port(t.substr(4), target.host, target.port);
    }
    if (low.rfind("telnet:", 0) == 0) {
        target.kind = TargetKind::telnet;
        return split_host_port(t.substr(7), target.host, target.port);
    }
    return false;
}

std::string target_text(const Target &target)
{
    switch (target.kind) {
    case TargetKind::tcp: return "tcp:" + target.host + ":" + target.port;
    case TargetKind::telnet: return "telnet:" + target.host + ":" + target.port;
    case TargetKind::exec: return "exec:" + target.command;
    case TargetKind::busy: return "busy";
    case TargetKind::no_answer: return "no-answer";
    case TargetKind::no_dialtone: return "no-dialtone";
    }
    return "?";
}

bool phonebook_load(PhoneBook &book, const std::string &path, std::vector<std::string> &errors)
{
    book = PhoneBook{};
    std::ifstream in(path);
    if (!in)
        return false;
    size_t slash = path.rfind('/');
    book.folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        size_t eq = t.find('=');
        PhoneBookEntry entry;
        if (eq != std::string::npos) {
            entry.number = trim(t.substr(0, eq));
            if (!entry.number.empty() && target_parse(t.substr(eq + 1), entry.target)) {
                entry.target.workdir = book.folder;
                book.entries.push_back(entry);
                continue;
            }
        }
        errors.push_back(path + ":" + std::to_string(line_no) + ": expected number = tcp:host:port, telnet:host:port, exec:command, busy, no-answer or no-dialtone");
    }
    return true;
}

bool phonebook_lookup(const PhoneBook &book, const std::string &dialled, Target &target)
{
    std::string want = trim(dialled);
    if (want.empty())
        return false;
    for (const PhoneBookEntry &e : book.entries)
        if (lower(e.number) == lower(want)) {
            target = e.target;
            return true;
        }
    std::string plain = plain_number(want);
    for (const PhoneBookEntry &e : book.entries)
        if (plain_number(e.number) == plain) {
            target = e.target;
            return true;
        }
    // A comma is a pause: what follows it is the number after a code such as *70.
    size_t comma = want.rfind(',');
    if (comma != std::string::npos && comma + 1 < want.size())
        return phonebook_lookup(book, want.substr(comma + 1), target);
    target = Target{};
    target.kind = TargetKind::tcp;
    return split_host_port(want, target.host, target.port);
}
