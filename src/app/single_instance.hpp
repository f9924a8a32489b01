#pragma once
// One agent per data folder, and so per desktop session of a user: two agents would track,
// upload and write the same activity queue side by side. The first start holds a lock file in
// the data folder and listens on a local socket of its user (a socket file in the user's private
// runtime folder); a later start asks it to show its window and then ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace velmor::app {

class InstanceLock {
  public:
    // Takes the lock of `data_dir` (created 0700 when missing). Null when another agent holds
    // it; an error when the lock file cannot be used.
    static util::Result<std::unique_ptr<InstanceLock>> claim(const std::filesystem::path& data_dir);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Answers later starts on the event loop: each connection of the same user runs `on_show`,
    // then gets "ok".
    util::Status listen(std::function<void()> on_show);

  private:
    InstanceLock(int lock_fd, std::filesystem::path data_dir);
    int lock_fd_;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::filesystem::path data_dir_;
    std::string socket_file_;
    std::function<void()> on_show_;
};

// Asks the agent holding `data_dir`'s lock to show its window, waiting up to about 10 s for it
// to listen and answer; true once it answered. False at once when the listener is a process of
// another user.
bool hand_over_to_running_agent(const std::filesystem::path& data_dir);

}  // namespace velmor::app
