#include "app/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "store/atomic_file.hpp"

namespace velmor::app {
namespace {

// The socket lives in the abstract namespace, named after the user and the data folder's
// identity, so that it needs no path and leaves nothing behind.
bool socket_address(const std::filesystem::path& data_dir, sockaddr_un& address,
                    socklen_t& length) {
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0) {
        return false;
    }
    std::string name("velmor-desktop-agent/");
    name.append(std::to_string(::getuid())).append("/");
    name.append(std::to_string(info.st_dev)).append("/").append(std::to_string(info.st_ino));
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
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
        return util::err(made.error());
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
    }
    ::close(lock_fd_);
}

util::Status InstanceLock::listen(std::function<void()> on_show) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socket_address(data_dir_, address, length)) {
        return util::err("the data folder is gone: " + data_dir_.string());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return util::err(std::string("could not create the hand-over socket: ") +
                         std::strerror(errno));
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        const int error = errno;
        ::close(fd);
        return util::err(std::string("could not listen for later starts: ") + std::strerror(error));
    }
    listen_fd_ = fd;
    on_show_ = std::move(on_show);
    watch_ = g_unix_fd_add(fd, G_IO_IN, on_connection, &on_show_);
    return util::ok_status();
}

bool hand_over_to_running_agent(const std::filesystem::path& data_dir) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socket_address(data_dir, address, length)) {
        return false;
    }
    // The running agent may still be starting: it listens once its window exists.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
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
