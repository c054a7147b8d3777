/*
 * Runs a command and hands back what it printed. run_program() starts the child with its input on
 * null, lets collect() drain its terminal or both pipes, then closes the streams and waits for the
 * exit code. Shell command lines take a simpler path through popen, which captures standard output
 * only.
 */
#include "run_program.h"

#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

// Reads every descriptor until all are at their end or ten seconds have passed; the
// child is sent SIGTERM once the first source shows end_when_shown.
void collect(std::vector<std::pair<int, std::string *>> sources, ChildProcess *child = nullptr,
             const std::string &end_when_shown = "")
{
    // Points at the caller's string, not into sources, so it stays valid when entries are erased
    // below.
    std::string *watched = sources.empty() ? nullptr : sources[0].second;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sources.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (auto &s : sources)
            fds.push_back(pollfd{s.first, POLLIN, 0});
        // Waking every 100 ms lets the deadline be checked while the child is silent.
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        // Goes from the back, so erasing entry i leaves the lower indexes of fds and sources
        // matched.
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sources[i].second->append(buf, static_cast<size_t>(n));
                // Searches the whole text so far, so a marker split between two reads is still
                // found.
                if (!ended && child != nullptr && !end_when_shown.empty() &&
                    watched->find(end_when_shown) != std::string::npos) {
                    child->signal(SIGTERM);
                    ended = true;
                }
            } else if (n == 0 || errno != EINTR) {
                // End of file, or an error other than EINTR: on Linux a pty master reads EIO once
                // the slave side is closed.
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
}

}  // namespace

ProgramResult run_program(const std::string &binary, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, bool on_terminal, const std::string &cwd,
                          const std::string &end_when_shown)
{
    ProgramResult result;
    ChildOptions options;
    options.path = binary;
    options.argv.push_back(binary);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = env;
    options.cwd = cwd;
    options.on_terminal = on_terminal;
    options.in = ChildStream::null;
    options.out = ChildStream::pipe;
    options.err = ChildStream::pipe;
    ChildProcess child;
    if (!child.start(options))
        return result;
    // The two pipes are read together, so a child that fills one is not stuck while the other is
    // awaited.
    if (on_terminal)
        collect({{child.terminal(), &result.out}}, &child, end_when_shown);
    else
        collect({{child.out(), &result.out}, {child.err(), &result.err}});
    child.close_streams();
    result.exit_code = child.wait(10000);
    return result;
}

std::string shell_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}
