// What the transfer benches measured, kept until the end of the program and printed there
// as one table: every ratio as min/median/max of its runs, every share of a paced line.
#pragma once

#include <string>
#include <vector>

// One run of work against lrzsz doing the same job: both rates in bytes a second, and the
// ratio of the whole jobs' times (start to exit, the programs' own pauses included).
void report_ratio(const std::string &work, double goal, double kestrova_rate, double lrzsz_rate, double whole_ratio);
// One run over the paced line: the file's bytes a second over the line's, and why the
// attempts before it failed.
void report_line_share(const std::string &work, double goal, double share, const std::vector<std::string> &failures);
// Work over the paced line that failed every attempt.
void report_line_failure(const std::string &work, const std::string &why);
// One run over the noisy paced line, Kestrova's or lrzsz's doing the same job: the file's
// bytes over the line's, or (share <= 0) why it failed.
void report_noise(const std::string &work, double goal, bool kestrova, double share, const std::string &why);
// One run's CPU per file byte (user plus system, ns/B): Kestrova's engine and reader; the
// lrzsz program doing the same job on pipes (its relay's pseudo-terminal I/O not counted),
// the same program with the relay's CPU added, and the program reading and writing the
// pseudo-terminal itself, as Kestrova does.
void report_cpu(const std::string &work, double goal, double kestrova, double lrzsz_pipes, double lrzsz_with_relay,
                double lrzsz_on_pty);
// Prints the tables.
void report_print();
