#pragma once
// The command host (command_host.exe beside the test executable) as a process of its own: the
// test writes requests to its standard input and reads its answer lines as they come, and may end
// it as the system ends a process that is killed.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmor::wintest {

class HostProcess {
  public:
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    // Writes one request line.
    bool send(const std::string& request);
    // The next answer line, waiting up to 60 s for it; none when the host wrote none.
    std::optional<std::string> answer();
    // Sends `request` and answers its answer line, or "<no answer>".
    std::string call(const std::string& request);
    // Ends the input and waits up to 60 s for the host's end; answers its exit code (or -1).
    int finish();
    // TerminateProcess: the host ends where it stands, nothing of it runs on.
    void kill();

  private:
    void read_output();
    void close_input();
    void wait_for_end();

    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;   // our end of the host's standard input
    HANDLE output_ = nullptr;  // our end of its standard output
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

}  // namespace velmor::wintest
