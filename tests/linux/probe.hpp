#pragma once
// Starts the GTK probe window of the tests and waits until the window manager has put it in
// front.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_system.hpp"

extern char** environ;

namespace velmor::testing {

// Polls `ready` until it holds or `limit` has passed; returns its last value.
inline bool wait_until(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Probe {
  public:
    Probe(const std::string& program, std::vector<std::string> args) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Probe() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the foreground window has the given title; its id, or 0.
    platform::WindowId wait_in_front(platform::WindowSystem& windows, const std::string& title) {
        platform::WindowId found = 0;
        wait_until([&] {
            found = windows.foreground_window();
            return found != 0 && windows.window_title(found) == title;
        });
        return windows.window_title(found) == title ? found : 0;
    }

  private:
    pid_t pid_ = 0;
};

}  // namespace velmor::testing
