#include "ssh_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "test_socket.h"

namespace {

constexpr const char *kSshd = "/usr/sbin/sshd";

bool run(const std::vector<std::string> &argv)
{
    ChildProcess child;
    ChildOptions options;
    options.argv = argv;
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err = ChildStream::null;
    return child.start(options) && child.wait(20000) == 0;
}

}  // namespace

bool sshd_available()
{
    return access(kSshd, X_OK) == 0;
}

std::string SshServer::user() const
{
    const passwd *pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

bool SshServer::start(const std::string &script, bool keys_only)
{
    if (!sshd_available()) {
        why_ = "no sshd";
        return false;
    }
    if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.file("host_key")}) ||
        !run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key_path()})) {
        why_ = "ssh-keygen failed";
        return false;
    }
    write_file(dir_.file("authorized_keys"), read_file(client_key_path() + ".pub"));
    chmod(dir_.file("authorized_keys").c_str(), 0600);
    write_file(script_path(), script);
    chmod(script_path().c_str(), 0700);
    write_file(dir_.file("sshd_config"),
               "ListenAddress 127.0.0.1\n"
               "Port {port}\n"
               "HostKey " + dir_.file("host_key") + "\n"
               "PidFile none\n"
               "AuthorizedKeysFile " + dir_.file("authorized_keys") + "\n"
               "StrictModes no\n"
               "UsePAM no\n"
               "PasswordAuthentication " + std::string(keys_only ? "no" : "yes") + "\n"
               "LogLevel VERBOSE\n"
               "PermitEmptyPasswords no\n"
               "KbdInteractiveAuthentication no\n"
               "PermitRootLogin prohibit-password\n"
               "AllowAgentForwarding no\n"
               "AllowTcpForwarding no\n"
               "X11Forwarding no\n"
               "PrintMotd no\n"
               "PrintLastLog no\n"
               // The session's shell must not read the machine user's start-up files: an
               // interrupted tool there (a stale lock of a shim rehash) can stall it.
               "SetEnv HOME=" + dir_.path() + "\n"
               "ForceCommand /bin/sh " + script_path() + "\n");
    std::string config = read_file(dir_.file("sshd_config"));
    std::string sshd = std::string(kSshd) + " -D -e -f " + dir_.file("sshd_config.used");
    std::vector<std::vector<std::string>> ways;
    if (geteuid() == 0) {
        // Root's sshd wants /run/sshd; a private /run gives it one without touching the
        // machine's. Where mount namespaces are not allowed, an existing /run/sshd will do.
        ways.push_back({"unshare", "--mount", "/bin/sh", "-c",
                        "mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec " + sshd});
        if (access("/run/sshd", F_OK) == 0)
            ways.push_back({"/bin/sh", "-c", "exec " + sshd});
    } else {
        ways.push_back({"/bin/sh", "-c", "exec " + sshd});
    }
    // The port is only known once chosen: the config is written with it in place.
    for (const std::vector<std::string> &argv : ways) {
        int port = tsock_free_port();
        std::string used = config;
        used.replace(used.find("{port}"), 6, std::to_string(port));
        write_file(dir_.file("sshd_config.used"), used);
        if (server_.start_on_port(argv, port))
            return true;
    }
    cannot_run_here_ = geteuid() == 0 && ways.size() == 1;
    why_ = "sshd did not start: " + read_file(server_.dir().file("server.err"));
    return false;
}
