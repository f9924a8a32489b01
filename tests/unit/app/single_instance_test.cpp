#include "app/single_instance.hpp"

#include <glib.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::app {
namespace {

constexpr uid_t kNobody = 65534;

// The names `data_dir`'s agent may listen on: the abstract name, used without a private runtime
// folder, and the socket file in `runtime_dir`.
std::string data_dir_identity(const std::filesystem::path& data_dir, char separator) {
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0) {
        return {};
    }
    return std::to_string(info.st_dev) + separator + std::to_string(info.st_ino);
}

sockaddr_un abstract_name(const std::filesystem::path& data_dir, socklen_t& length) {
    const std::string name = "velmor-desktop-agent/" + std::to_string(::getuid()) + "/" +
                             data_dir_identity(data_dir, '/');
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

sockaddr_un socket_file(const std::filesystem::path& data_dir,
                        const std::filesystem::path& runtime_dir, socklen_t& length) {
    const std::string file =
        (runtime_dir / ("velmor-desktop-agent-" + data_dir_identity(data_dir, '-'))).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + 1);
    return address;
}

// A process of another local user (nobody) that listens on each of the names it is given and
// answers every caller "ok". ok() once it listens on every one of them; false when it could not
// become that user or bind any of its names.
class Squatter {
  public:
    struct Name {
        sockaddr_un address;
        socklen_t length;
    };

    explicit Squatter(std::vector<Name> names) : names_(std::move(names)) {
        int ready[2];
        if (names_.size() > kMaxNames || ::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here: the test process may have other threads.
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(1);
            }
            int fds[kMaxNames];
            const std::size_t count = names_.size();
            for (std::size_t i = 0; i < count; ++i) {
                fds[i] = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const Name& name = names_[i];
                if (fds[i] < 0 ||
                    ::bind(fds[i], reinterpret_cast<const sockaddr*>(&name.address), name.length) !=
                        0 ||
                    ::listen(fds[i], 4) != 0) {
                    ::_exit(2);
                }
            }
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                for (std::size_t i = 0; i < count; ++i) {
                    const int client = ::accept4(fds[i], nullptr, nullptr, SOCK_NONBLOCK);
                    if (client >= 0) {
                        (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
                        ::close(client);
                    }
                }
                ::usleep(10000);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // A child that could not listen ends without a byte.
        ok_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'r';
        ::close(ready[0]);
    }
    ~Squatter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    bool ok() const { return ok_; }

  private:
    static constexpr std::size_t kMaxNames = 2;
    std::vector<Name> names_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run a process as another user";
        }
        root_ = std::filesystem::temp_directory_path() /
                ("velmor-instance-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        // Another user may look into the parent, as into /run/user.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all |
                                                std::filesystem::perms::others_exec |
                                                std::filesystem::perms::group_exec);
        data_dir_ = root_ / "data";
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_runtime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    void TearDown() override {
        if (saved_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(root_);
    }

    // Runs the hand-over on a thread of its own while this thread runs the event loop.
    bool hand_over() {
        std::atomic<bool> done = false;
        bool answered = false;
        std::thread asking([&] {
            answered = hand_over_to_running_agent(data_dir_);
            done = true;
        });
        while (!done) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        asking.join();
        return answered;
    }

    std::filesystem::path root_;
    std::filesystem::path data_dir_;
    std::optional<std::string> saved_runtime_;
};

// Where the private runtime folder is used, the abstract name is neither bound nor waited on:
// another user holding it while the agent was down keeps neither the agent from listening nor a
// second start from reaching it.
TEST_F(SingleInstance, AnotherUserHoldingTheAbstractNameChangesNothing) {
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    auto claimed = InstanceLock::claim(data_dir_);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    ASSERT_TRUE(*claimed);
    socklen_t length = 0;
    const sockaddr_un abstract = abstract_name(data_dir_, length);
    Squatter squatter({{abstract, length}});
    ASSERT_TRUE(squatter.ok());

    int shown = 0;
    auto listening = (*claimed)->listen([&] { ++shown; });
    ASSERT_TRUE(listening.ok()) << listening.error();
    struct stat info {};
    ASSERT_EQ(
        ::lstat((root_ / "runtime" / ("velmor-desktop-agent-" + data_dir_identity(data_dir_, '-')))
                    .c_str(),
                &info),
        0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_TRUE(hand_over());
    EXPECT_EQ(shown, 1);
}

// Without a private runtime folder the name is one any user can take: a start never hands over
// to a listener of another user (it would end with code 0 and show nothing).
TEST_F(SingleInstance, NeverHandsOverToAnotherUsersListener) {
    const std::filesystem::path shared = root_ / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> runtime_dir;
    };
    const Case cases[] = {{"no runtime folder", std::nullopt},
                          {"a runtime folder others can write", shared}};
    for (const auto& c : cases) {
        if (c.runtime_dir) {
            ::setenv("XDG_RUNTIME_DIR", c.runtime_dir->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        auto claimed = InstanceLock::claim(data_dir_);
        ASSERT_TRUE(claimed.ok()) << claimed.error();
        ASSERT_TRUE(*claimed);
        socklen_t abstract_length = 0;
        const sockaddr_un abstract = abstract_name(data_dir_, abstract_length);
        socklen_t file_length = 0;
        const sockaddr_un file = socket_file(data_dir_, shared, file_length);
        std::vector<Squatter::Name> names = {{abstract, abstract_length}};
        if (c.runtime_dir) {
            names.push_back({file, file_length});
        }
        Squatter squatter(std::move(names));
        ASSERT_TRUE(squatter.ok()) << c.what;
        EXPECT_FALSE(hand_over()) << c.what;
    }
}

}  // namespace
}  // namespace velmor::app
