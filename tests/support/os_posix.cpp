#include "os_support.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string os_make_temp_dir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kestrova-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

const char *os_temp_dir_variable()
{
    return "TMPDIR";
}

bool os_pipe(int ends[2])
{
    return pipe(ends) == 0;
}

bool os_write(int end, const char *bytes, size_t n)
{
    return write(end, bytes, n) == static_cast<ssize_t>(n);
}

void os_close(int end)
{
    if (end >= 0)
        close(end);
}

bool os_quiet_terminal(int *in_fd, int *out_fd)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    signal(SIGPIPE, SIG_IGN);
    *in_fd = *out_fd = slave;
    return true;
}

FileSizeLimit::FileSizeLimit(long bytes)
{
    struct rlimit old_limit {};
    if (getrlimit(RLIMIT_FSIZE, &old_limit) != 0)
        return;
    saved_[0] = static_cast<long>(old_limit.rlim_cur);
    saved_[1] = static_cast<long>(old_limit.rlim_max);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old_limit;
    tiny.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!active_)
        return;
    struct rlimit old_limit {};
    old_limit.rlim_cur = static_cast<rlim_t>(saved_[0]);
    old_limit.rlim_max = static_cast<rlim_t>(saved_[1]);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, saved_handler_);
}

SmallDisk::SmallDisk(long bytes)
{
    mount_point_ = os_make_temp_dir();
    int ready[2];
    if (mount_point_.empty() || pipe(ready) != 0) {
        reason_ = "no temporary folder or pipe";
        return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here: the test process may have threads. Nothing of the
        // test's is held open (a pipe's end or a terminal would not see its last close).
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1])
                close(fd);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char answer = 'n';
        if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            answer = 'y';
        if (write(ready[1], &answer, 1) != 1 || answer != 'y')
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char answer = 'n';
    if (pid < 0 || read(ready[0], &answer, 1) != 1 || answer != 'y') {
        reason_ = "a private mount namespace with a tmpfs needs root and namespaces";
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        close(ready[0]);
        return;
    }
    close(ready[0]);
    holder_ = pid;
    path_ = "/proc/" + std::to_string(pid) + "/root" + mount_point_;
}

SmallDisk::~SmallDisk()
{
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
    }
    if (!mount_point_.empty())
        rmdir(mount_point_.c_str());
}

int os_error_path_through_file()
{
    return ENOTDIR;
}

bool os_inherited_by_children(FILE *file)
{
    return (fcntl(fileno(file), F_GETFD) & FD_CLOEXEC) == 0;
}

int os_file_mode(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool os_set_file_mode(const std::string &path, int mode)
{
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

long long os_file_id(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_ino) : -1;
}
