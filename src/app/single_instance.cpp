#include "app/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "store/atomic_file.hpp"

namespace velmor::app {
namespace {

// Where later starts find the running agent, named after the data folder's identity. A socket
// file in the user's runtime folder, where no other user can bind; without a private runtime
// folder, a name in the abstract namespace, which any local user could take first, so a start
// only ever talks to a listener of its own user (`SO_PEERCRED`).
struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string file;  // the socket file; empty for an abstract name
};

bool private_runtime_dir(const char* dir) {
    struct stat info {};
    return dir != nullptr && dir[0] == '/' && ::lstat(dir, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool socket_address(const std::filesystem::path& data_dir, SocketAddress& out) {
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0) {
        return false;
    }
    out = {};
    out.address.sun_family = AF_UNIX;
    const std::string identity =
        std::to_string(info.st_dev).append("/").append(std::to_string(info.st_ino));
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (private_runtime_dir(runtime_dir)) {
        std::string file = std::string(runtime_dir) + "/velmor-desktop-agent-" + identity;
        std::replace(file.end() - static_cast<std::ptrdiff_t>(identity.size()), file.end(), '/',
                     '-');
        if (file.size() < sizeof(out.address.sun_path)) {
            std::memcpy(out.address.sun_path, file.c_str(), file.size() + 1);
            out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + 1);
            out.file = std::move(file);
            return true;
        }
    }
    std::string name("velmor-desktop-agent/");
    name.append(std::to_string(::getuid())).append("/").append(identity);
    std::memcpy(out.address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

gboolean on_connection(gint fd, GIOCondition /*condition*/, gpointer data) {
    auto* on_show = static_cast<std::function<void()>*>(data);
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return G_SOURCE_CONTINUE;
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
        peer.uid == ::getuid()) {
        (*on_show)();
        (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(client);
    return G_SOURCE_CONTINUE;
}

}  // namespace

util::Result<std::unique_ptr<InstanceLock>> InstanceLock::claim(
    const std::filesystem::path& data_dir) {
    if (auto made = store::create_private_dirs(data_dir); !made.ok()) {
        return made.failure();
    }
    const auto path = data_dir / "agent.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return util::err("could not open " + path.string() + ": " + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return std::unique_ptr<InstanceLock>();
        }
        return util::err("could not lock " + path.string() + ": " + std::strerror(error));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, data_dir));
}

InstanceLock::InstanceLock(int lock_fd, std::filesystem::path data_dir)
    : lock_fd_(lock_fd), data_dir_(std::move(data_dir)) {}

InstanceLock::~InstanceLock() {
    if (watch_ != 0) {
        g_source_remove(watch_);
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        if (!socket_file_.empty()) {
            ::unlink(socket_file_.c_str());
        }
    }
    ::close(lock_fd_);
}

util::Status InstanceLock::listen(std::function<void()> on_show) {
    SocketAddress where;
    if (!socket_address(data_dir_, where)) {
        return util::err("the data folder is gone: " + data_dir_.string());
    }
    // A file left by an agent that ended without cleaning up; this lock's holder is the only
    // agent of the data folder.
    if (!where.file.empty()) {
        ::unlink(where.file.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return util::err(std::string("could not create the hand-over socket: ") +
                         std::strerror(errno));
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where.address), where.length) != 0 ||
        ::listen(fd, 4) != 0) {
        const int error = errno;
        ::close(fd);
        return util::err(std::string("could not listen for later starts: ") + std::strerror(error));
    }
    listen_fd_ = fd;
    socket_file_ = where.file;
    on_show_ = std::move(on_show);
    watch_ = g_unix_fd_add(fd, G_IO_IN, on_connection, &on_show_);
    return util::ok_status();
}

bool hand_over_to_running_agent(const std::filesystem::path& data_dir) {
    SocketAddress where;
    if (!socket_address(data_dir, where)) {
        return false;
    }
    // The running agent may still be starting: it listens once its window exists.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&where.address), where.length) == 0) {
            // Whoever took the name first: never another user's process.
            ucred peer{};
            socklen_t size = sizeof(peer);
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::getuid()) {
                ::close(fd);
                return false;
            }
            (void)!::send(fd, "show\n", 5, MSG_NOSIGNAL);
            pollfd ready{fd, POLLIN, 0};
            char reply[3] = {};
            const bool answered = ::poll(&ready, 1, 5000) == 1 &&
                                  ::recv(fd, reply, sizeof(reply), 0) == 3 &&
                                  std::memcmp(reply, "ok\n", 3) == 0;
            ::close(fd);
            return answered;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace velmor::app
