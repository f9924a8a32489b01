#pragma once
// Test windows in processes of their own: starts one of the test programs that sit beside the
// test executable and waits until its window is up; ends the process when it goes.

#include <windows.h>

#include <string>

namespace velmor::wintest {

// The folder of the running test executable, with a trailing backslash.
std::wstring test_folder();

// UTF-16 units as the test programs take them on their command line.
std::wstring hex_units(const std::wstring& units);

class TestWindow {
  public:
    // Starts `program` (a file name in the test folder) with `arguments` and waits up to 15 s for
    // its window. `window()` is null when the program did not come up.
    TestWindow(const std::wstring& program, const std::wstring& arguments);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND window() const { return window_; }
    DWORD process_id() const { return process_.dwProcessId; }
    const std::wstring& path() const { return path_; }
    // Ends the process and waits for it.
    void end();

  private:
    std::wstring path_;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// A test program without a window, started with `arguments` and ended with TerminateProcess when
// it goes (or by kill()).
class TestProcess {
  public:
    TestProcess(const std::wstring& program, const std::wstring& arguments);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    // Whether the process has ended by itself (its exit code in `code`).
    bool ended(DWORD& code) const;
    // Ends the process at once, as a crash or the task manager would, and waits for it.
    void kill();

  private:
    PROCESS_INFORMATION process_{};
};

// Waits up to 10 s until `window` is the foreground window.
bool wait_for_foreground(HWND window);

// Waits up to 10 s until `condition()` holds.
template <typename Condition>
bool wait_until(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) {
            return true;
        }
        Sleep(50);
    }
    return condition();
}

// The wide text as UTF-8, for comparing with what the back end answers.
std::string utf8(const std::wstring& text);

}  // namespace velmor::wintest
