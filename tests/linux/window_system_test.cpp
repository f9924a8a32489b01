#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/services.hpp"
#include "probe.hpp"
#include "tracker/snapshot.hpp"

namespace velmor::platform {
namespace {

using velmor::testing::Probe;

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

util::Result<tracker::ActiveWindow> snapshot(Services& services) {
    return tracker::get_active_window({*services.windows, nullptr});
}

TEST(X11Snapshot, NoForegroundWindowFails) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    auto services = make_services();
    // No active window, or (openbox keeps the last one) an active window that no longer exists.
    ASSERT_TRUE(velmor::testing::wait_until([&] {
        const auto active = services->windows->foreground_window();
        return active == 0 || !services->windows->has_bounds(active);
    }));
    auto shot = snapshot(*services);
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error(), "Failed to get active window");
}

TEST(X11Snapshot, TitlesAreCutTo254Utf16UnitsAndKeepNonBmpCharacters) {
    const std::string face = "\U0001F600";  // two UTF-16 units
    struct Case {
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {repeat("\u00E9t", 150), repeat("\u00E9t", 127)},
        {"Notes \U0001D11E " + face + " \u4E2D\u6587",
         "Notes \U0001D11E " + face + " \u4E2D\u6587"},
        {repeat("a", 253) + face + "tail", repeat("a", 253) + "\uFFFD"},
        {"", ""},
    };
    auto services = make_services();
    for (const auto& c : cases) {
        Probe probe(VELMOR_WINDOW_PROBE, {"--title", c.title});
        ASSERT_NE(probe.wait_in_front(*services->windows, c.title), 0U) << c.title;
        auto shot = snapshot(*services);
        ASSERT_TRUE(shot.ok()) << shot.error() << " for " << c.title.size() << " bytes";
        EXPECT_EQ(shot->title, c.expected);
        EXPECT_EQ(shot->app_name, "window_probe");
        EXPECT_EQ(shot->url, std::nullopt);
    }
}

TEST(X11Snapshot, ApplicationNameFromDesktopEntryElseFileName) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data_home, nullptr);
    const std::filesystem::path apps = std::filesystem::path(data_home) / "applications";
    std::filesystem::create_directories(apps);
    auto write_entry = [&](const std::string& file, const std::string& exec,
                           const std::string& body) {
        std::ofstream(apps / file) << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n"
                                   << body;
    };
    write_entry("velmor-probe-alpha.desktop", "true", "Name=Alpha Probe\n");
    write_entry("unrelated-id.desktop", "true",
                "Name=Beta Probe\nStartupWMClass=velmor-probe-beta\n");
    write_entry("delta-entry.desktop", VELMOR_BROWSER_PROBE, "Name=Delta Browser\n");

    struct Case {
        const char* program;
        const char* wm_class;
        const char* name;
    };
    const Case cases[] = {
        {VELMOR_WINDOW_PROBE, "velmor-probe-alpha", "Alpha Probe"},     // desktop id from WM_CLASS
        {VELMOR_WINDOW_PROBE, "velmor-probe-beta", "Beta Probe"},       // StartupWMClass
        {VELMOR_BROWSER_PROBE, "velmor-probe-delta", "Delta Browser"},  // same executable
        {VELMOR_WINDOW_PROBE, "velmor-probe-gamma", "window_probe"},    // none: the file name
    };
    auto services = make_services();
    for (const auto& [program, wm_class, name] : cases) {
        const std::string title = std::string("Probe ") + wm_class;
        Probe probe(program, {"--title", title, "--class", wm_class});
        ASSERT_NE(probe.wait_in_front(*services->windows, title), 0U) << title;
        auto shot = snapshot(*services);
        ASSERT_TRUE(shot.ok()) << shot.error();
        EXPECT_EQ(shot->app_name, name) << wm_class;
    }
    std::filesystem::remove_all(apps);
}

TEST(X11Snapshot, OwningProcessFromXResourceWithoutPidProperty) {
    auto services = make_services();
    Probe probe(VELMOR_WINDOW_PROBE, {"--title", "No pid here", "--no-pid"});
    const WindowId window = probe.wait_in_front(*services->windows, "No pid here");
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(velmor::testing::wait_until([&] {
        return std::system(
                   ("xprop -id " + std::to_string(window) + " _NET_WM_PID | grep -q 'not found'")
                       .c_str()) == 0;
    }));
    EXPECT_EQ(services->windows->window_process_id(window),
              static_cast<std::uint32_t>(probe.pid()));
    auto shot = snapshot(*services);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->app_name, "window_probe");
}

}  // namespace
}  // namespace velmor::platform
