#pragma once
// Starts the GTK probe window of the tests and waits until the window manager has put it in
// front.

#include <fcntl.h>
#include <poll.h>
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
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
    }
    ~Probe() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the foreground window is this probe's, with the given title; its id, or 0.
    platform::WindowId wait_in_front(platform::WindowSystem& windows, const std::string& title) {
        if (!wait_mapped()) {
            return 0;
        }
        platform::WindowId found = 0;
        const bool ready = wait_until([&] {
            found = windows.foreground_window();
            return found != 0 &&
                   windows.window_process_id(found) == static_cast<std::uint32_t>(pid_) &&
                   windows.window_title(found) == title;
        });
        return ready ? found : 0;
    }

  private:
    // Reads the probe's output until it reports its window on screen.
    bool wait_mapped() {
        std::string seen;
        pollfd readable{output_, POLLIN, 0};
        while (seen.find("mapped\n") == std::string::npos) {
            if (output_ < 0 || poll(&readable, 1, 10000) != 1) {
                return false;
            }
            char buffer[64];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    pid_t pid_ = 0;
    int output_ = -1;
};

}  // namespace velmor::testing
