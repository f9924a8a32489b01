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

namespace velmor::app {
namespace {

constexpr uid_t kNobody = 65534;

// A process of another local user that binds every name it can think of for `data_dir`'s agent
// (the abstract name, the socket file in the runtime folder) and answers each caller "ok". Ready
// once the constructor returns.
class Squatter {
  public:
    Squatter(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir) {
        struct stat info {};
        if (::stat(data_dir.c_str(), &info) != 0) {
            return;
        }
        const std::string identity =
            std::to_string(info.st_dev) + "/" + std::to_string(info.st_ino);
        const std::string abstract =
            "velmor-desktop-agent/" + std::to_string(::getuid()) + "/" + identity;
        std::string file = (runtime_dir / "velmor-desktop-agent-").string() +
                           std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(1);
            }
            int fds[2] = {-1, -1};
            int count = 0;
            for (const bool is_abstract : {true, false}) {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                const std::string& name = is_abstract ? abstract : file;
                std::memcpy(address.sun_path + (is_abstract ? 1 : 0), name.data(), name.size());
                const auto length =
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::listen(fd, 4) == 0) {
                    fds[count++] = fd;
                }
            }
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                for (int i = 0; i < count; ++i) {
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
        ok_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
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

// Another user took the agent's names while it was down: the next agent still listens, and a
// second start reaches it.
TEST_F(SingleInstance, SquattedNamesDoNotKeepTheAgentFromItsLaterStarts) {
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    auto claimed = InstanceLock::claim(data_dir_);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    ASSERT_TRUE(*claimed);
    Squatter squatter(data_dir_, root_ / "runtime");
    ASSERT_TRUE(squatter.ok());

    int shown = 0;
    auto listening = (*claimed)->listen([&] { ++shown; });
    ASSERT_TRUE(listening.ok()) << listening.error();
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
        Squatter squatter(data_dir_, c.runtime_dir.value_or(root_ / "runtime"));
        ASSERT_TRUE(squatter.ok()) << c.what;
        EXPECT_FALSE(hand_over()) << c.what;
    }
}

}  // namespace
}  // namespace velmor::app
