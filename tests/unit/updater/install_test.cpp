// The whole install path in a process of its own: check, download, verification, the private
// installer file and the desktop's default handler for Debian packages, registered in the test's
// own XDG folders, which records what it was given.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "update_server_fixture.hpp"

namespace velmor::updater {
namespace {

namespace fs = std::filesystem;
using testing::quote;
using testing::read_text;
using testing::sign_file;
using testing::UpdateServers;
using testing::write_text;

// Gives each test its own XDG folders, so the probe's lookup of a default handler sees only the
// desktop entry registered here.
class InstallEndToEnd : public UpdateServers {
  protected:
    void SetUp() override {
        // Named after the test, so each test has its own handler record and runtime folder inside
        // dir_.
        xdg_ =
            dir_ /
            ("xdg-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(xdg_ / "data/applications");
        fs::create_directories(xdg_ / "config");
        fs::create_directories(xdg_ / "runtime");
        // The system's MIME database, without the system's applications.
        fs::create_directories(xdg_ / "system");
        // XDG_DATA_DIRS points only at this folder, so MIME types resolve from the system database
        // while no system application can be picked as handler.
        fs::create_directory_symlink("/usr/share/mime", xdg_ / "system/mime");
        // Replaced with owner-only access, as XDG requires of a runtime folder. The tests check
        // where the installer lands inside it and that it is left empty.
        fs::permissions(xdg_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        // Written by the handler once it has the installer's full content. Its .args companion
        // holds the arguments it was given.
        record_ = xdg_ / "handled.txt";
        // The handler copies the file it is given: the agent does not wait for it.
        write_text(xdg_ / "record-install",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quote(record_.string()) +
                       ".args\ncat \"$1\" > " + quote(record_.string()) + ".tmp && mv " +
                       quote(record_.string()) + ".tmp " + quote(record_.string()) + "\n");
        // Makes the script executable so the desktop entry's Exec line can run it.
        fs::permissions(xdg_ / "record-install", fs::perms::owner_all);
        // %f hands the handler a single file path. MimeType ties the entry to Debian packages.
        write_text(xdg_ / "data/applications/velmor-test-installer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Velmor Test Installer\nExec=" +
                       (xdg_ / "record-install").string() +
                       " %f\nMimeType=application/vnd.debian.binary-package;\n");
        // Makes the test entry the default for Debian packages, through the config folder chosen
        // in run_probe.
        write_text(xdg_ / "config/mimeapps.list",
                   "[Default Applications]\n"
                   "application/vnd.debian.binary-package=velmor-test-installer.desktop\n");
    }

    // Runs the probe with the test's XDG folders; answers its exit status and stderr.
    std::pair<int, std::string> run_probe(const std::string& endpoint, bool with_handler = true) {
        // Without a handler, XDG_CONFIG_HOME points at a folder never created, so there is no
        // mimeapps.list default. Leak detection is turned off for the probe process.
        const std::string env =
            "env XDG_DATA_HOME=" + quote((xdg_ / "data").string()) +
            " XDG_DATA_DIRS=" + quote((xdg_ / "system").string()) + " ASAN_OPTIONS=detect_leaks=0" +
            " XDG_CONFIG_HOME=" + quote((xdg_ / (with_handler ? "config" : "empty")).string()) +
            " XDG_RUNTIME_DIR=" + quote((xdg_ / "runtime").string());
        // stderr goes to a file in xdg_, not in runtime, so the checks that runtime is empty are
        // not disturbed.
        const std::string command = env + " " + quote(VELMOR_INSTALL_PROBE) + " " +
                                    quote(endpoint) + " " + quote(keys_.pubkey_base64()) + " " +
                                    quote((dir_ / "cert.pem").string()) + " 2>" +
                                    quote((xdg_ / "stderr").string());
        const int status = std::system(command.c_str());
        // -1 when the shell or the probe was ended by a signal, not by an exit.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(xdg_ / "stderr")};
    }

    fs::path xdg_;
    fs::path record_;
};

TEST_F(InstallEndToEnd, AVerifiedPackageReachesTheDefaultHandlerAndTheProcessEndsWithZero) {
    const auto package = read_text(testing::make_package(dir_, "e2e", "0.4.0"));
    https_->serve_file("/e2e/e2e.deb", dir_ / "e2e.deb");
    https_->serve_json("/e2e/latest", manifest("0.4.0", https_->url("/e2e/e2e.deb"),
                                               sign_file(keys_, dir_ / "e2e.deb")));
    auto [code, errors] = run_probe(https_->url("/e2e/latest"));
    // Exit code 0 means the hooks handed the installer to the handler and ended the process.
    EXPECT_EQ(code, 0) << errors;
    // The handler runs on after the agent has ended.
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(record_));
    // The handler's copy must equal the package byte for byte.
    EXPECT_EQ(read_text(record_), package);
    // The first line of .args is the first argument, the path %f passed in.
    const fs::path handed = read_text(record_.string() + ".args")
                                .substr(0, read_text(record_.string() + ".args").find('\n'));
    EXPECT_EQ(handed.filename(), "velmordesk-agent_0.4.0_amd64.deb");
    // Two parent_path steps: the installer sits in a folder one level below the runtime folder.
    EXPECT_EQ(handed.parent_path().parent_path(), xdg_ / "runtime");
}

// Bytes appended after signing make the signature fail. The handler never runs, and no installer
// file is left in runtime.
TEST_F(InstallEndToEnd, ATamperedPackageIsNeitherWrittenNorOpened) {
    const auto package = read_text(testing::make_package(dir_, "e2e-signed", "0.4.0"));
    const auto signature = sign_file(keys_, dir_ / "e2e-signed.deb");
    write_text(dir_ / "e2e-tampered.deb", package + "#!/bin/sh\n");
    https_->serve_file("/e2e/tampered.deb", dir_ / "e2e-tampered.deb");
    https_->serve_json("/e2e/tampered",
                       manifest("0.4.0", https_->url("/e2e/tampered.deb"), signature));
    auto [code, errors] = run_probe(https_->url("/e2e/tampered"));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(errors, "The signature verification failed\n");
    // The handler writes .args first, so its absence shows the handler was never started.
    EXPECT_FALSE(fs::exists(record_.string() + ".args"));
    EXPECT_TRUE(fs::is_empty(xdg_ / "runtime"));
}

// The manifest offers 9.9.9, but the package's control file and signed comment say 0.2.0, below
// the probe's running version 0.3.0.
TEST_F(InstallEndToEnd, AnOlderReleaseOfferedAsNewerIsNeitherOpenedNorKept) {
    const auto older = testing::make_package(dir_, "e2e-older", "0.2.0");
    https_->serve_file("/e2e/older.deb", older);
    https_->serve_json("/e2e/rollback",
                       manifest("9.9.9", https_->url("/e2e/older.deb"),
                                sign_file(keys_, older, "timestamp:1765000000\tversion:0.2.0")));
    auto [code, errors] = run_probe(https_->url("/e2e/rollback"));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(errors,
              "The package is version 0.2.0, which is not newer than the running version 0.3.0\n");
    EXPECT_FALSE(fs::exists(record_.string() + ".args"));
    EXPECT_TRUE(fs::is_empty(xdg_ / "runtime"));
}

// With the entry removed and no default configured, the error is reported, and the installer file
// written into runtime is removed again.
TEST_F(InstallEndToEnd, NoHandlerForPackagesIsReportedAndLeavesNothingBehind) {
    testing::make_package(dir_, "e2e-nohandler", "0.4.0");
    https_->serve_file("/e2e/nohandler.deb", dir_ / "e2e-nohandler.deb");
    https_->serve_json("/e2e/nohandler", manifest("0.4.0", https_->url("/e2e/nohandler.deb"),
                                                  sign_file(keys_, dir_ / "e2e-nohandler.deb")));
    fs::remove(xdg_ / "data/applications/velmor-test-installer.desktop");
    auto [code, errors] = run_probe(https_->url("/e2e/nohandler"), false);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(errors, "no application is associated with the installer\n");
    EXPECT_TRUE(fs::is_empty(xdg_ / "runtime"));
}

}  // namespace
}  // namespace velmor::updater
