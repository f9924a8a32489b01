// check_update and install_update as the page sees them, against servers on 127.0.0.1.

#include <gtest/gtest.h>

#include "update_server_fixture.hpp"
#include "updater/installer_file.hpp"
#include "updater/release_logic.hpp"
#include "util/json_write.hpp"

namespace velmor::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::sign_file;
using testing::UpdateServers;
using testing::write_text;

using ReleaseCommands = UpdateServers;

// The shipped app configuration must leave both commands failing with the same error. The install
// hook is never reached.
TEST_F(ReleaseCommands, TheShippedConfigurationHasNoEndpoints) {
    const auto app = nlohmann::json::parse(read_text(VELMOR_APP_CONFIG));
    // Takes the updater plugin section and the app's version string.
    auto shipped = read_updater_settings(app["plugins"]["updater"], app["appVersion"]);
    ASSERT_TRUE(shipped.ok()) << shipped.error();
    EXPECT_TRUE(shipped->endpoints.empty());
    EXPECT_FALSE(shipped->allow_insecure);
    int opened = 0;
    // Launcher hook given the installer path. The second hook is counted as "ended" in the tests
    // below.
    const InstallHooks hooks{[&](const std::string&) {
                                 ++opened;
                                 return Launch::Launched;
                             },
                             [] {}};
    // Each answer as its text or its error.
    auto as_text = [](const auto& result) -> util::Result<std::string> {
        if (!result.ok()) {
            return util::err(result.error());
        }
        return util::to_json_text(result.value());
    };
    for (auto answer :
         {as_text(check_update(*shipped)), as_text(install_update(*shipped, hooks))}) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "Updater does not have any endpoints set.");
    }
    EXPECT_EQ(opened, 0);
}

// dangerousInsecureTransportProtocol sets allow_insecure, and an unknown windows section is
// accepted. An endpoints string instead of an array is rejected, and so is an array holding a
// number.
TEST_F(ReleaseCommands, ReadsTheUpdaterSection) {
    auto read = read_updater_settings({{"endpoints", {"https://a.example/{{target}}"}},
                                       {"pubkey", "a2V5"},
                                       {"dangerousInsecureTransportProtocol", true},
                                       {"windows", {{"installMode", "passive"}}}},
                                      "0.3.0");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->endpoints, std::vector<std::string>{"https://a.example/{{target}}"});
    EXPECT_EQ(read->pubkey, "a2V5");
    EXPECT_TRUE(read->allow_insecure);
    EXPECT_EQ(read->current_version, "0.3.0");
    EXPECT_FALSE(read_updater_settings({{"endpoints", "https://a.example"}}, "0.3.0").ok());
    EXPECT_FALSE(read_updater_settings({{"endpoints", {1}}}, "0.3.0").ok());
}

// The same version as the running 0.3.0 answers null. A leading v is dropped from the offered
// version, and a manifest without notes answers notes as null. Check never fetches the package, so
// its URL and signature "s" are placeholders.
TEST_F(ReleaseCommands, CheckAnswersNullOrTheOfferedVersionAndNotes) {
    https_->serve_json("/cmd/same", manifest("0.3.0", "https://x.example/a.deb", "s"));
    https_->serve_json("/cmd/notes", manifest("0.4.0", "https://x.example/a.deb", "s"));
    https_->serve_json(
        "/cmd/bare",
        {{"version", "v0.5.0"},
         {"platforms", {{"linux-x86_64", {{"url", "https://x/a"}, {"signature", "s"}}}}}});
    const std::pair<const char*, const char*> cases[] = {
        {"/cmd/same", "null"},
        {"/cmd/notes", R"({"version":"0.4.0","notes":"Faster uploads"})"},
        {"/cmd/bare", R"({"version":"0.5.0","notes":null})"},
    };
    for (const auto& [path, expected] : cases) {
        auto answer = check_update(settings({https_->url(path)}));
        ASSERT_TRUE(answer.ok()) << path << ": " << answer.error();
        EXPECT_EQ(util::to_json_text(*answer), expected) << path;
    }
}

// An offer older than 0.3.0 answers null before any download: the package URL is never requested
// and the launcher hook is not called.
TEST_F(ReleaseCommands, InstallOfNoNewerReleaseDownloadsNothing) {
    https_->serve_json("/cmd/older", manifest("0.2.0", https_->url("/cmd/files/older.deb"), "s"));
    int opened = 0;
    auto answer =
        install_update(settings({https_->url("/cmd/older")}), {[&](const std::string&) {
                                                                   ++opened;
                                                                   return Launch::Launched;
                                                               },
                                                               [] {}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(util::to_json_text(*answer), "null");
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(requests_for(*https_, "/cmd/files/older.deb").empty());
}

// The same package is signed by the trusted key and by other_. Only the trusted signature reaches
// the launcher.
TEST_F(ReleaseCommands, InstallRunsOnlyAVerifiedDownload) {
    const auto package = read_text(testing::make_package(dir_, "cmd", "0.4.0"));
    const auto good = sign_file(keys_, dir_ / "cmd.deb");
    const auto foreign = sign_file(other_, dir_ / "cmd.deb");
    https_->serve_file("/cmd/files/cmd.deb", dir_ / "cmd.deb");
    struct Case {
        std::string signature;
        const char* error;  // null: installed
    } cases[] = {{foreign, "The signature was created with a different key than the one provided"},
                 {good, nullptr}};
    for (const auto& c : cases) {
        https_->serve_json("/cmd/latest",
                           manifest("0.4.0", https_->url("/cmd/files/cmd.deb"), c.signature));
        std::vector<std::string> opened;
        int ended = 0;
        auto answer = install_update(settings({https_->url("/cmd/latest")}),
                                     {[&](const std::string& path) {
                                          // Reads the installer, then removes it as a launcher
                                          // would, so left_behind stays empty.
                                          opened.push_back(read_text(path));
                                          remove_private_installer(path);
                                          return Launch::Launched;
                                      },
                                      [&] { ++ended; }});
        // A rejected download must reach neither hook.
        if (c.error != nullptr) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), c.error);
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(ended, 0);
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(opened, std::vector<std::string>{package});
            EXPECT_EQ(ended, 1);
        }
        // Checked after each case, success or failure, so no case leaves downloaded or installer
        // files.
        EXPECT_TRUE(left_behind().empty());
    }
}

// The package's own version must be newer than the running 0.3.0 and equal to the offer exactly.
// Build suffixes and epochs count as different.
TEST_F(ReleaseCommands, InstallsAPackageOnlyAsTheVersionItWasOffered) {
    // Each package genuinely signed by the trusted key, its own version in the trusted comment.
    struct Case {
        const char* package_version;
        const char* offered;
        const char* error;  // null: installed
    } cases[] = {
        // An older release offered as a newer one: a rollback.
        {"0.2.0", "9.9.9",
         "The package is version 0.2.0, which is not newer than the running "
         "version 0.3.0"},
        {"0.3.0", "0.4.0",
         "The package is version 0.3.0, which is not newer than the running "
         "version 0.3.0"},
        {"0.5.0", "0.4.0", "The package is version 0.5.0, not the offered version 0.4.0"},
        {"0.4.0+build.7", "0.4.0",
         "The package is version 0.4.0+build.7, not the offered version "
         "0.4.0"},
        {"1:0.4.0", "0.4.0", "The package is version 1:0.4.0, not the offered version 0.4.0"},
        {"0.4.0", "0.4.0", nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("offer-") + c.package_version;
        const auto file = testing::make_package(dir_, name, c.package_version);
        // The trusted comment carries the package's real version, so each case's signature
        // verifies.
        const auto signature = sign_file(
            keys_, file, std::string("timestamp:1765000000\tversion:") + c.package_version);
        https_->serve_file("/cmd/files/" + name + ".deb", file);
        https_->serve_json(
            "/cmd/offer",
            manifest(c.offered, https_->url("/cmd/files/" + name + ".deb"), signature));
        std::vector<std::string> opened;
        int ended = 0;
        auto answer = install_update(settings({https_->url("/cmd/offer")}),
                                     {[&](const std::string& path) {
                                          opened.push_back(read_text(path));
                                          remove_private_installer(path);
                                          return Launch::Launched;
                                      },
                                      [&] { ++ended; }});
        if (c.error != nullptr) {
            ASSERT_FALSE(answer.ok()) << c.package_version << " as " << c.offered;
            EXPECT_EQ(answer.error(), c.error);
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(ended, 0);
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(opened, std::vector<std::string>{read_text(file)});
            EXPECT_EQ(ended, 1);
        }
        EXPECT_TRUE(left_behind().empty()) << c.package_version << " as " << c.offered;
    }
}

// The manifest points at a path with no route, so the server answers 404, and the status line is
// part of the error.
TEST_F(ReleaseCommands, ADownloadThatFailsRejectsWithItsStatus) {
    https_->serve_json("/cmd/missing", manifest("0.4.0", https_->url("/cmd/files/none.deb"), "s"));
    auto answer = install_update(settings({https_->url("/cmd/missing")}),
                                 {[](const std::string&) { return Launch::Launched; }, [] {}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Download request failed with status: 404 Not Found");
}

}  // namespace
}  // namespace velmor::updater
