#include "transfer_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Row {
    std::string work;
    double goal;
    std::vector<double> values;  // ratios, or shares of the line
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> whole;
    std::vector<std::string> failures;
    std::vector<double> relayed;  // CPU rows: lrzsz with its relay
    std::vector<double> on_pty;   // CPU rows: lrzsz on the pseudo-terminal itself
};

std::vector<Row> ratios, shares, noisy, cpu;

Row &row(std::vector<Row> &rows, const std::string &work, double goal)
{
    for (Row &r : rows)
        if (r.work == work)
            return r;
    rows.push_back(Row{work, goal, {}, {}, {}, {}, {}, {}, {}});
    return rows.back();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string spread(std::vector<double> v)
{
    if (v.empty())
        return "failed";
    std::sort(v.begin(), v.end());
    char text[64];
    snprintf(text, sizeof text, "%5.1f %% (%4.1f-%4.1f)", v[v.size() / 2] * 100, v.front() * 100, v.back() * 100);
    return text;
}

// median (min-max) of CPU figures in ns/B.
std::string ns_spread(std::vector<double> v)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    char text[64];
    snprintf(text, sizeof text, "%5.2f (%5.2f-%5.2f)", v[v.size() / 2], v.front(), v.back());
    return text;
}

}  // namespace

void report_cpu(const std::string &work, double goal, double kestrova, double lrzsz_pipes, double lrzsz_with_relay,
                double lrzsz_on_pty)
{
    Row &r = row(cpu, work, goal);
    r.ours.push_back(kestrova);
    r.theirs.push_back(lrzsz_pipes);
    r.relayed.push_back(lrzsz_with_relay);
    if (lrzsz_on_pty > 0)
        r.on_pty.push_back(lrzsz_on_pty);
}

void report_noise(const std::string &work, double goal, bool kestrova, double share, const std::string &why)
{
    Row &r = row(noisy, work, goal);
    if (share <= 0)
        r.failures.push_back(std::string(kestrova ? "Kestrova " : "lrzsz ") + why);
    else
        (kestrova ? r.ours : r.theirs).push_back(share);
}

void report_ratio(const std::string &work, double goal, double kestrova_rate, double lrzsz_rate, double whole_ratio)
{
    Row &r = row(ratios, work, goal);
    r.whole.push_back(whole_ratio);
    r.values.push_back(lrzsz_rate > 0 ? kestrova_rate / lrzsz_rate : 0);
    r.ours.push_back(kestrova_rate);
    r.theirs.push_back(lrzsz_rate);
}

void report_line_share(const std::string &work, double goal, double share, const std::vector<std::string> &failures)
{
    Row &r = row(shares, work, goal);
    r.values.push_back(share);
    r.failures.insert(r.failures.end(), failures.begin(), failures.end());
}

void report_line_failure(const std::string &work, const std::string &why)
{
    row(shares, work, 0).failures.push_back(why);
}

void report_print()
{
    if (!ratios.empty()) {
        printf("\nTransfers over a pseudo-terminal; ratio = lrzsz's time / Kestrova's, each run's pair side by side.\n"
               "Zmodem: the whole job. The block protocols: the blocks, from the sender's first byte to its last\n"
               "block's (rx and rb wait a second before they start and after the end); 'whole' is the median\n"
               "ratio of the whole jobs, those pauses included.\n");
        printf("%-44s %5s %10s %10s %7s %7s %7s %6s %6s\n", "work", "runs", "Kestrova", "lrzsz", "min", "median", "max",
               "goal", "whole");
        for (const Row &r : ratios) {
            std::vector<double> v = r.values;
            std::sort(v.begin(), v.end());
            printf("%-44s %5zu %5.1f MB/s %5.1f MB/s %7.2f %7.2f %7.2f %6.2f %6.2f\n", r.work.c_str(), v.size(),
                   median(r.ours) / 1e6, median(r.theirs) / 1e6, v.front(), v[v.size() / 2], v.back(), r.goal,
                   median(r.whole));
        }
    }
    if (!cpu.empty()) {
        printf("\nCPU per file byte, user plus system, ns/B, median (min-max) of the runs. lrzsz: the program on\n"
               "pipes alone, with the relay that does its pseudo-terminal I/O, and on the pseudo-terminal itself\n"
               "as Kestrova's port is (like for like). goal: Kestrova's ns/B (0: the lrzsz program on pipes).\n");
        printf("%-40s %-21s %-21s %-21s %-21s %5s\n", "work", "Kestrova", "lrzsz pipes", "lrzsz + relay",
               "lrzsz on the pty", "goal");
        for (const Row &r : cpu)
            printf("%-40s %-21s %-21s %-21s %-21s %5.1f\n", r.work.c_str(), ns_spread(r.ours).c_str(),
                   ns_spread(r.theirs).c_str(), ns_spread(r.relayed).c_str(), ns_spread(r.on_pty).c_str(), r.goal);
    }
    if (!shares.empty()) {
        printf("\nAt 115200 bit/s through the paced virtual modem: the file's rate as a share of the line\n");
        for (const Row &r : shares) {
            std::string failed;
            for (const std::string &why : r.failures)
                failed += (failed.empty() ? "  after failed attempts: " : "; ") + why;
            if (r.values.empty()) {
                printf("%-44s failed%s\n", r.work.c_str(), failed.c_str());
                continue;
            }
            std::vector<double> v = r.values;
            std::sort(v.begin(), v.end());
            std::string goal = r.goal > 0 ? "  (goal " + std::to_string(static_cast<int>(r.goal * 100 + 0.5)) + " %)" : "";
            printf("%-44s %6.1f %%%s%s\n", r.work.c_str(), v[v.size() / 2] * 100, goal.c_str(), failed.c_str());
        }
    }
    if (!noisy.empty()) {
        printf("\nZmodem goodput on a noisy line (115200 bit/s, 2 KiB held by the modem, three seeds):\n"
               "the file's bytes over the line's, median (min-max); ratio of the medians, Kestrova's over lrzsz's\n");
        printf("%-44s %-22s %-22s %6s %6s\n", "work", "Kestrova", "lrzsz", "ratio", "goal");
        for (const Row &r : noisy) {
            double ours = median(r.ours), theirs = median(r.theirs);
            std::string failed;
            for (const std::string &why : r.failures)
                failed += (failed.empty() ? "  failed: " : "; ") + why;
            printf("%-44s %-22s %-22s %6.2f %6.2f%s\n", r.work.c_str(), spread(r.ours).c_str(), spread(r.theirs).c_str(),
                   theirs > 0 ? ours / theirs : 0.0, r.goal, failed.c_str());
        }
    }
    fflush(stdout);
}
