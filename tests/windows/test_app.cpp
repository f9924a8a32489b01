// A small window program that the Windows tests start as a real process: one window with a given
// title, colour and place, optionally the focused child of another process's window.
//   test_app [--title-hex UNITS] [--color RRGGBB] [--rect X,Y,W,H] [--parent HWND]
//            [--ready FILE]
// UNITS are UTF-16 units of four hexadecimal digits each, so that a title can hold an unpaired
// surrogate. Once the window is shown, its handle (decimal) goes into FILE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::wstring title_from_hex(const wchar_t* hex) {
    std::wstring title;
    const std::size_t length = std::wcslen(hex);
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        const std::wstring unit(hex + i, 4);
        title.push_back(static_cast<wchar_t>(std::wcstoul(unit.c_str(), nullptr, 16)));
    }
    return title;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool write_ready(const wchar_t* path, HWND window) {
    const std::wstring partial = std::wstring(path) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "%llu\n",
                 static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fclose(file);
    return MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring title = L"test window";
    COLORREF color = RGB(255, 255, 255);
    int x = 40;
    int y = 40;
    int width = 320;
    int height = 200;
    HWND parent = nullptr;
    const wchar_t* ready = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const wchar_t* value = argv[i + 1];
        if (name == L"--title-hex") {
            title = title_from_hex(value);
        } else if (name == L"--color") {
            const unsigned long rgb = std::wcstoul(value, nullptr, 16);
            color = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        } else if (name == L"--rect") {
            std::swscanf(value, L"%d,%d,%d,%d", &x, &y, &width, &height);
        } else if (name == L"--parent") {
            parent =
                reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(value, nullptr, 10)));
        } else if (name == L"--ready") {
            ready = value;
        }
    }

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = CreateSolidBrush(color);
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = L"VelmorTestWindow";
    RegisterClassW(&window_class);

    const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    const DWORD ex_style = parent != nullptr ? 0 : WS_EX_TOPMOST;
    HWND window = CreateWindowExW(ex_style, window_class.lpszClassName, title.c_str(), style, x, y,
                                  width, height, parent, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "test_app: CreateWindowExW failed: %lu\n", GetLastError());
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (parent != nullptr) {
        SetFocus(window);
    } else {
        SetForegroundWindow(window);
        SetFocus(window);
    }
    if (ready != nullptr && !write_ready(ready, window)) {
        std::fprintf(stderr, "test_app: cannot write the ready file\n");
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
