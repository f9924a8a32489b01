// The Debian package's version, read by dpkg-deb.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "updater/package_version.hpp"

namespace velmor::updater {
namespace {

// Upper bound on the field text read from dpkg-deb. Anything longer is refused as unreadable.
constexpr std::size_t kMaxFieldBytes = 256;

// Retries waitpid when a signal interrupts it. Returns the exit code, or -1 when waiting fails or
// the child ended by a signal, so a crashed dpkg-deb counts as a failure.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

util::Result<std::string> read_package_version(const std::string& path) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child except through the dup2 onto stdout,
    // which the child gets without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return util::err(kPackageVersionUnreadable);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing and its error output is discarded; only its stdout reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // No shell and a fixed environment; its scratch files go into the package's private folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    // The arrays outlive the spawn call, so the char pointers taken from them stay valid while
    // posix_spawn copies them.
    std::string arguments[] = {"dpkg-deb", "--field", path, "Version"};
    std::string environment[] = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TMPDIR=" + folder};
    std::vector<char*> argv;
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, "/usr/bin/dpkg-deb", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end was closed just above even on failure; otherwise the read loop would
    // never see end of file.
    if (spawned != 0) {
        ::close(out[0]);
        return util::err(kPackageVersionUnreadable);
    }
    std::string text;
    char buffer[512];
    // Reads until end of file, a read error, or more than kMaxFieldBytes collected.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxFieldBytes) {
            break;  // no version is that long; closing the pipe ends the writer
        }
    }
    ::close(out[0]);
    // Waits only after closing the read end, so a child still writing is not left blocked on a
    // full pipe.
    const int code = wait_for(pid);
    // dpkg-deb ends the field with a newline. "1.2.3\n" becomes "1.2.3".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // A space or newline still inside means more than one plain value came back, which is refused
    // like an empty or overlong answer.
    if (code != 0 || text.empty() || text.size() > kMaxFieldBytes ||
        text.find_first_of("\n ") != std::string::npos) {
        return util::err(kPackageVersionUnreadable);
    }
    return text;
}

}  // namespace velmor::updater
