#include "test_process.hpp"

#include <cstdio>
#include <cwchar>

#include "util/utf16.hpp"

namespace velmor::wintest {

std::wstring test_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring hex_units(const std::wstring& units) {
    std::wstring hex;
    for (const wchar_t unit : units) {
        wchar_t digits[8];
        std::swprintf(digits, 8, L"%04x", static_cast<unsigned>(unit));
        hex += digits;
    }
    return hex;
}

std::string utf8(const std::wstring& text) {
    return util::utf16_to_utf8_lossy(std::u16string(text.begin(), text.end()));
}

TestWindow::TestWindow(const std::wstring& program, const std::wstring& arguments)
    : path_(test_folder() + program) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t ready[MAX_PATH] = {};
    GetTempFileNameW(temp, L"vtw", 0, ready);
    DeleteFileW(ready);

    std::wstring command = L"\"" + path_ + L"\" " + arguments + L" --ready \"" + ready + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(path_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
        std::fwprintf(stderr, L"cannot start %ls: %lu\n", path_.c_str(), GetLastError());
        process_ = {};
        return;
    }
    for (int i = 0; i < 300 && window_ == nullptr; ++i) {
        if (FILE* file = _wfopen(ready, L"rb")) {
            unsigned long long handle = 0;
            if (std::fscanf(file, "%llu", &handle) == 1) {
                window_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
            }
            std::fclose(file);
        }
        if (window_ == nullptr) {
            if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) {
                break;  // the program ended before its window was up
            }
        }
    }
    DeleteFileW(ready);
}

TestWindow::~TestWindow() {
    end();
}

void TestWindow::end() {
    if (process_.hProcess == nullptr) {
        return;
    }
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
}

TestProcess::TestProcess(const std::wstring& program, const std::wstring& arguments) {
    const std::wstring path = test_folder() + program;
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
        std::fwprintf(stderr, L"cannot start %ls: %lu\n", path.c_str(), GetLastError());
        process_ = {};
    }
}

TestProcess::~TestProcess() {
    kill();
}

bool TestProcess::ended(DWORD& code) const {
    if (process_.hProcess == nullptr) {
        return true;
    }
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        return false;
    }
    GetExitCodeProcess(process_.hProcess, &code);
    return true;
}

void TestProcess::kill() {
    if (process_.hProcess == nullptr) {
        return;
    }
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
}

bool wait_for_foreground(HWND window) {
    return wait_until([&] {
        if (GetForegroundWindow() == window) {
            return true;
        }
        SetForegroundWindow(window);
        return false;
    });
}

}  // namespace velmor::wintest
