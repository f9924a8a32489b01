#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// The process behind a window is the one at the other end of the window's X connection, whatever
// the window's _NET_WM_PID says: a sandboxed program writes an id of its own namespace (often 2),
// and a client may name any process.
TEST(X11Snapshot, OwningProcessIsTheServersAnswerOverThePidProperty) {
    Probe other("/bin/sleep", {"60"});
    ASSERT_GT(other.pid(), 0);
    const std::string claims[] = {"2", std::to_string(other.pid())};
    auto services = make_services();
    for (const auto& claim : claims) {
        const std::string title = "Claims pid " + claim;
        Probe probe(VELMOR_WINDOW_PROBE, {"--title", title, "--pid", claim});
        const WindowId window = probe.wait_in_front(*services->windows, title);
        ASSERT_NE(window, 0U) << title;
        ASSERT_TRUE(velmor::testing::wait_until([&] {
            return std::system(("xprop -id " + std::to_string(window) +
                                " _NET_WM_PID | grep -q '= " + claim + "$'")
                                   .c_str()) == 0;
        })) << title;
        EXPECT_EQ(services->windows->window_process_id(window),
                  static_cast<std::uint32_t>(probe.pid()));
        auto shot = snapshot(*services);
        ASSERT_TRUE(shot.ok()) << shot.error();
        EXPECT_EQ(shot->app_name, "window_probe") << title;
        EXPECT_EQ(shot->title, title);
    }
}

// Takes CAP_SYS_PTRACE out of the calling thread's effective set for its lifetime, so that root
// reads another user's /proc entries as any user does.
class WithoutPtraceCapability {
  public:
    WithoutPtraceCapability() {
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
        ok_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPtraceCapability() {
        if (ok_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    WithoutPtraceCapability(const WithoutPtraceCapability&) = delete;
    WithoutPtraceCapability& operator=(const WithoutPtraceCapability&) = delete;
    bool ok() const { return ok_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// A program started as another user (through sudo or pkexec): its executable link cannot be
// read, its short name and command line can.
TEST(X11Snapshot, AnotherUsersWindowIsNamedByWhatCanBeRead) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to start a program as another user";
    }
    auto services = make_services();
    const std::string title = "Started as nobody";
    Probe probe("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                     VELMOR_WINDOW_PROBE, "--title", title});
    ASSERT_NE(probe.wait_in_front(*services->windows, title), 0U);
    ASSERT_TRUE(velmor::testing::wait_until([&] {
        struct stat info {};
        return ::stat(("/proc/" + std::to_string(probe.pid())).c_str(), &info) == 0 &&
               info.st_uid != 0;
    }));

    WithoutPtraceCapability as_a_user;
    ASSERT_TRUE(as_a_user.ok());
    char target[64];
    errno = 0;
    ASSERT_EQ(::readlink(("/proc/" + std::to_string(probe.pid()) + "/exe").c_str(), target,
                         sizeof target),
              -1);
    ASSERT_EQ(errno, EACCES);
    // On this thread, not the run time's pool, where the capability is still there.
    auto shot = tracker::snapshot_active_window({*services->windows, nullptr});
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->app_name, "window_probe");
    EXPECT_EQ(shot->title, title);
}

// A package upgrade replaces a running program's file, or removes it: the program keeps its name.
TEST(X11Snapshot, ReplacedExecutableKeepsItsName) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("velmor-replaced-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto program = dir / "notes-app";
    auto services = make_services();
    for (const bool replace : {true, false}) {
        std::filesystem::copy_file(VELMOR_WINDOW_PROBE, program,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string title = replace ? "Replaced under me" : "Removed under me";
        Probe probe(program.string(), {"--title", title});
        ASSERT_NE(probe.wait_in_front(*services->windows, title), 0U) << title;
        std::filesystem::remove(program);
        if (replace) {
            std::ofstream(program) << "#!/bin/sh\n";
        }
        auto shot = snapshot(*services);
        ASSERT_TRUE(shot.ok()) << shot.error();
        EXPECT_EQ(shot->app_name, "notes-app") << title;
        const auto path =
            services->windows->process_image_path(static_cast<std::uint32_t>(probe.pid()));
        EXPECT_EQ(path, program.string()) << title;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmor::platform
