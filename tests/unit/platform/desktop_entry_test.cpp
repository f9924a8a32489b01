#include "platform/linux/desktop_entry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmor::platform::linux_x11 {
namespace {

// Desktop entries of a data folder of their own, the only one the lookups see.
class DesktopEntries : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = std::filesystem::temp_directory_path() /
                ("velmor-desktop-entries-" + std::to_string(::getpid()));
        const auto apps = root_ / "home" / "applications";
        std::filesystem::create_directories(apps);
        std::filesystem::create_directories(root_ / "system");
        auto entry = [&](const std::string& file, const std::string& body) {
            std::ofstream(apps / file) << "[Desktop Entry]\nType=Application\n" << body;
        };
        // The editor and its settings dialog run the same program.
        entry("org.xfce.mousepad-settings.desktop",
              "Name=Text Editor Settings\nExec=mousepad --preferences\n");
        entry("org.xfce.mousepad.desktop", "Name=Mousepad\nExec=mousepad %U\n");
        // The viewer mode names its own window class.
        entry("velmor-tool.desktop", "Name=Tool\nExec=velmor-tool %F\n");
        entry("velmor-tool-viewer.desktop",
              "Name=Tool Viewer\nExec=velmor-tool --viewer\nStartupWMClass=Tool-Viewer\n");
        // Two bare commands: the one named after the program.
        entry("aaa-launcher.desktop", "Name=Edit Launcher\nExec=velmor-edit\n");
        entry("com.example.velmor-edit.desktop", "Name=Edit\nExec=velmor-edit %f\n");
        // A hidden entry loses to a shown one whatever else it has.
        entry(
            "velmor-view.desktop",
            "Name=View Hidden\nExec=velmor-view %U\nStartupWMClass=Velmor-view\nNoDisplay=true\n");
        entry("zz-velmor-viewer.desktop", "Name=View\nExec=velmor-view --new-window\n");
        // Only a hidden entry: still better than none.
        entry("velmor-daemon.desktop", "Name=Daemon\nExec=velmor-daemon\nNoDisplay=true\n");
        // Entries whose program is not on PATH are left out: put each one there.
        const auto bin = root_ / "bin";
        std::filesystem::create_directories(bin);
        for (const char* program :
             {"mousepad", "velmor-tool", "velmor-edit", "velmor-view", "velmor-daemon"}) {
            std::ofstream(bin / program) << "#!/bin/sh\n";
            std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + (path != nullptr ? path : "")).c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

    static inline std::filesystem::path root_;
};

TEST_F(DesktopEntries, SeveralEntriesOfOneProgramPickTheApplicationItself) {
    struct Case {
        const char* instance;
        const char* wm_class;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"mousepad", "Mousepad", "/usr/bin/mousepad", "Mousepad"},
        {"velmor-tool", "Tool-Viewer", "/usr/bin/velmor-tool", "Tool Viewer"},
        {"velmor-tool", "Velmor-tool-main", "/usr/bin/velmor-tool", "Tool"},
        {"velmor-edit", "Velmor-edit-main", "/usr/bin/velmor-edit", "Edit"},
        {"velmor-view", "Velmor-view", "/usr/bin/velmor-view", "View"},
        {"velmor-daemon-main", "Velmor-daemon-main", "/usr/bin/velmor-daemon", "Daemon"},
        {"unknown", "Unknown", "/usr/bin/velmor-unknown", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_entry_name(c.instance, c.wm_class, c.path), c.name)
            << c.path << " " << c.wm_class;
    }
}

}  // namespace
}  // namespace velmor::platform::linux_x11
