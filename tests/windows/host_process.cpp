/*
 * Runs command_host.exe from the test folder as a child whose standard input and output are
 * anonymous pipes, while its errors go to this process's error stream. A reader thread splits the
 * child's output into lines and queues them under mutex_, signalling arrived_; send writes one
 * request line, answer takes the next queued line, and call does both. finish closes input and
 * waits for the child to exit, kill terminates it at once, and both join the reader and close the
 * process handles. The destructor kills a child that is still started.
 */
#include "host_process.hpp"

#include <chrono>
#include <cstdio>

#include "test_process.hpp"

namespace velmor::wintest {

HostProcess::HostProcess() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    if (!CreatePipe(&child_input, &input_, &inherit, 0) ||
        !CreatePipe(&output_, &child_output, &inherit, 0)) {
        std::fprintf(stderr, "HostProcess: CreatePipe failed: %lu\n", GetLastError());
        return;
    }
    // The parent's pipe ends must not be inherited; a child holding input_ would keep its own
    // input open after close_input.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + test_folder() + L"command_host.exe\"";
    // Handle inheritance is TRUE so the child receives the two pipe ends set in startup.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process_)) {
        std::fprintf(stderr, "HostProcess: CreateProcessW failed: %lu\n", GetLastError());
        process_ = {};
    }
    // The child has its own copies now; closing these makes the child's exit the end of the output
    // pipe, which ends the reader loop.
    CloseHandle(child_input);
    CloseHandle(child_output);
    // The thread starts even when CreateProcessW failed; with no writer left, its first read fails
    // and it marks the output ended.
    reader_ = std::thread([this] { read_output(); });
}

HostProcess::~HostProcess() {
    if (started()) {
        kill();
    }
    close_input();
    if (reader_.joinable()) {
        reader_.join();
    }
    // output_ is closed only after the reader thread has stopped reading from it.
    if (output_ != nullptr) {
        CloseHandle(output_);
    }
}

void HostProcess::read_output() {
    std::string pending;
    char buffer[65536];
    DWORD got = 0;
    // A failed or empty read ends the loop; bytes after the last newline are never queued.
    while (output_ != nullptr && ReadFile(output_, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        pending.append(buffer, got);
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
            arrived_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

bool HostProcess::send(const std::string& request) {
    const std::string line = request + "\n";
    DWORD written = 0;
    return input_ != nullptr &&
           WriteFile(input_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

std::optional<std::string> HostProcess::answer() {
    std::unique_lock lock(mutex_);
    // Waits at most 60 seconds; lines that arrived before the end are still handed out after
    // ended_ is set.
    arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return !lines_.empty() || ended_; });
    if (lines_.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::string HostProcess::call(const std::string& request) {
    if (!send(request)) {
        return "<not sent>";
    }
    return answer().value_or("<no answer>");
}

void HostProcess::close_input() {
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
}

void HostProcess::wait_for_end() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

int HostProcess::finish() {
    close_input();
    if (!started()) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    // Closing input first lets the host see the end of its requests and exit; if it has not exited
    // within 60 seconds, or its exit code cannot be read, it is terminated and -1 is returned.
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.hProcess, &code)) {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 10000);
        code = static_cast<DWORD>(-1);
    }
    // Joining after the exit means every output line is queued before the handles are closed.
    wait_for_end();
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    // Clearing process_ keeps the destructor from killing it again.
    process_ = {};
    return static_cast<int>(code);
}

void HostProcess::kill() {
    if (!started()) {
        return;
    }
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 10000);
    close_input();
    wait_for_end();
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
}

}  // namespace velmor::wintest
