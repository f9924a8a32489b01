// The foreground-window queries against real windows of other processes.
#include <gtest/gtest.h>

#include "platform/windows/window_system.hpp"
#include "test_process.hpp"

namespace velmor::platform::win32 {
namespace {

using wintest::hex_units;
using wintest::TestWindow;
using wintest::utf8;

// The resource compiler stores each string with its terminating zero, and the description is
// handed over as stored: the application name's rule strips the zeros.
const std::string kDescribed = std::string("Velmor Described Tool \xE2\x9C\x93") + '\0';
const std::string kTranslated =
    std::string("\xE7\xBF\xBB\xE8\xA8\xB3\xE3\x83\x84\xE3\x83\xBC\xE3\x83\xAB \xF0\x9D\x84\x9E") +
    '\0';

class WindowSystemTest : public testing::Test {
  protected:
    std::shared_ptr<WindowSystem> windows = make_window_system();
};

TEST_F(WindowSystemTest, ForegroundWindowOfAnotherProcess) {
    TestWindow app(L"test_app.exe", L"--title-hex " + hex_units(L"Report.txt - Notes"));
    ASSERT_NE(app.window(), nullptr);
    ASSERT_TRUE(wintest::wait_for_foreground(app.window()));

    const WindowId window = windows->foreground_window();
    EXPECT_EQ(window, window_id(app.window()));
    EXPECT_TRUE(windows->has_bounds(window));
    EXPECT_EQ(windows->window_title(window), "Report.txt - Notes");
    EXPECT_EQ(windows->window_process_id(window), app.process_id());

    const auto path = windows->process_image_path(app.process_id());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, utf8(app.path()));
    EXPECT_EQ(windows->application_description(window, *path), "");  // no version resource

    app.end();
    EXPECT_FALSE(windows->has_bounds(window));  // the window has gone with its process
    EXPECT_EQ(windows->window_process_id(window), 0U);
}

TEST_F(WindowSystemTest, NoWindowAndNoProcess) {
    EXPECT_FALSE(windows->has_bounds(0));
    EXPECT_EQ(windows->window_title(0), "");
    EXPECT_EQ(windows->window_process_id(0), 0U);
    EXPECT_FALSE(windows->process_image_path(0).has_value());
    EXPECT_FALSE(windows->process_image_path(0xFFFFFFF0U).has_value());
}

TEST_F(WindowSystemTest, OwnImagePath) {
    wchar_t own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    const auto path = windows->process_image_path(GetCurrentProcessId());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, utf8(std::wstring(own, length)));
}

struct TitleCase {
    const char* name;
    std::wstring title;
    std::string expected;
};

TEST_F(WindowSystemTest, TitlesAreCutAndUnpairedSurrogatesReplaced) {
    std::wstring long_title;
    for (int i = 0; i < 300; ++i) {
        long_title.push_back(static_cast<wchar_t>(L'a' + i % 26));
    }
    // 253 units, then a surrogate pair that the cut at 254 splits.
    std::wstring split_pair(253, L'x');
    split_pair += L"\xD834\xDD1E tail";
    const TitleCase cases[] = {
        {"300 units keep their first 254", long_title, utf8(long_title.substr(0, 254))},
        {"non-BMP characters", L"\xD834\xDD1E clef \xD83D\xDE00",
         "\xF0\x9D\x84\x9E clef \xF0\x9F\x98\x80"},
        {"unpaired high surrogate", std::wstring(L"a") + L'\xD834' + L"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"unpaired low surrogate", std::wstring(L"\xDD1E") + L"end",
         "\xEF\xBF\xBD"
         "end"},
        {"pair split by the cut", split_pair, std::string(253, 'x') + "\xEF\xBF\xBD"},
        {"empty title", L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow app(L"test_app.exe",
                       L"--title-hex " + (c.title.empty() ? L"\"\"" : hex_units(c.title)));
        ASSERT_NE(app.window(), nullptr);
        EXPECT_EQ(windows->window_title(window_id(app.window())), c.expected);
    }
}

TEST_F(WindowSystemTest, FileDescriptionFromTheVersionResource) {
    struct Case {
        const wchar_t* program;
        std::string description;
    } cases[] = {
        {L"described.exe", kDescribed},
        {L"translated.exe", kTranslated},  // the table names the Japanese block first
        {L"tool.v2.exe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.program));
        const std::string path = utf8(wintest::test_folder() + c.program);
        EXPECT_EQ(windows->application_description(0, path), c.description);
    }
    EXPECT_EQ(windows->application_description(0, "C:\\no\\such\\program.exe"), "");
}

// The frame host's window is in front; the window with the keyboard focus inside it is a child
// that another process created. Only the exact file name "ApplicationFrameHost.exe" is the host.
TEST_F(WindowSystemTest, FocusedChildOfTheFrameHost) {
    struct Case {
        const wchar_t* host;
        bool framed;
    } cases[] = {
        {L"ApplicationFrameHost.exe", true},
        {L"applicationframehost-lower\\applicationframehost.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.host));
        TestWindow host(c.host,
                        L"--title-hex " + hex_units(L"Calculator") + L" --rect 60,60,400,300");
        ASSERT_NE(host.window(), nullptr);
        ASSERT_TRUE(wintest::wait_for_foreground(host.window()));
        TestWindow framed(L"described.exe",
                          L"--parent " +
                              std::to_wstring(reinterpret_cast<UINT_PTR>(host.window())) +
                              L" --rect 0,0,400,300");
        ASSERT_NE(framed.window(), nullptr);

        const WindowId front = windows->foreground_window();
        ASSERT_EQ(front, window_id(host.window()));
        EXPECT_EQ(windows->window_title(front), "Calculator");
        const auto host_path = windows->process_image_path(windows->window_process_id(front));
        ASSERT_TRUE(host_path.has_value());
        EXPECT_EQ(*host_path, utf8(host.path()));

        // The other process's child has the foreground thread's keyboard focus.
        ASSERT_TRUE(wintest::wait_until([&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(0, &info) && info.hwndFocus == framed.window();
        }));
        if (!c.framed) {
            EXPECT_EQ(windows->framed_window(front, *host_path), 0U);
            continue;
        }
        ASSERT_EQ(windows->framed_window(front, *host_path), window_id(framed.window()));
        const WindowId inner = windows->framed_window(front, *host_path);
        EXPECT_EQ(windows->window_process_id(inner), framed.process_id());
        const auto framed_path = windows->process_image_path(framed.process_id());
        ASSERT_TRUE(framed_path.has_value());
        EXPECT_EQ(windows->application_description(inner, *framed_path), kDescribed);
    }
}

TEST_F(WindowSystemTest, WindowsPathSeparators) {
    EXPECT_EQ(windows->path_separators(), "\\/");
}

}  // namespace
}  // namespace velmor::platform::win32
