// Downloading, verifying and installing a release, against servers on 127.0.0.1.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "update_server_fixture.hpp"
#include "updater/installer_file.hpp"
#include "updater/signature.hpp"

namespace velmor::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::sign_file;
using testing::UpdateServers;
using testing::write_text;

class UpdaterDownload : public UpdateServers {
  protected:
    void SetUp() override {
        package_ = read_text(testing::make_package(dir_, "agent", "0.4.0"));
        signature_ = sign_file(keys_, dir_ / "agent.deb");
        https_->serve_file("/files/agent.deb", dir_ / "agent.deb");
    }
    void TearDown() override { EXPECT_TRUE(left_behind().empty()); }
    Release release(const std::string& url, const std::string& signature) const {
        Release r;
        r.version = *parse_version("0.4.0");
        r.version_text = "0.4.0";
        r.url = url;
        r.signature = signature;
        return r;
    }
    Updater updater() const { return build({https_->url("/latest.json")}); }

    std::string package_;
    std::string signature_;
};

TEST_F(UpdaterDownload, StoresTheVerifiedPackageInAPrivateFileAndAsksForOctetStream) {
    std::string path;
    {
        auto package =
            updater().download_verified(release(https_->url("/files/agent.deb"), signature_));
        ASSERT_TRUE(package.ok()) << package.error();
        path = package->file.path();
        EXPECT_EQ(read_text(path), package_);
        EXPECT_EQ(fs::path(path).filename(), "velmordesk-agent_0.4.0_amd64.deb");
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), dir_ / "runtime");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A package that is not installed goes with its folder.
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
    auto seen = requests_for(*https_, "/files/agent.deb");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()["headers"]["accept"], "application/octet-stream");
    EXPECT_FALSE(seen.back()["headers"].contains("authorization"));
    EXPECT_EQ(
        seen.back()["headers"]["user-agent"].get<std::string>().rfind("VelmorDesk-Agent/0.3.0", 0),
        0u);
}

TEST_F(UpdaterDownload, RefusesFailedTamperedAndForeignDownloads) {
    write_text(dir_ / "tampered.deb", package_ + "appended");
    https_->serve_file("/files/tampered.deb", dir_ / "tampered.deb");
    write_text(dir_ / "foreign.deb", package_);
    const auto foreign_signature = sign_file(other_, dir_ / "foreign.deb");
    https_->serve_file("/files/foreign.deb", dir_ / "foreign.deb");
    https_->route("/files/gone.deb", {{"status", 500}, {"body", "boom"}});

    struct Case {
        std::string url;
        std::string signature;
        std::string error;
    } cases[] = {
        {https_->url("/files/missing.deb"), signature_,
         "Download request failed with status: 404 Not Found"},
        {https_->url("/files/gone.deb"), signature_,
         "Download request failed with status: 500 Internal Server Error"},
        {https_->url("/files/tampered.deb"), signature_, kSignatureFailed},
        {https_->url("/files/foreign.deb"), foreign_signature, kSignatureOtherKey},
    };
    for (const auto& c : cases) {
        auto package = updater().download_verified(release(c.url, c.signature));
        ASSERT_FALSE(package.ok()) << c.url;
        EXPECT_EQ(package.error(), c.error) << c.url;
        EXPECT_TRUE(left_behind().empty()) << c.url;
    }
}

TEST_F(UpdaterDownload, RefusesAPlainHttpDownloadUnlessInsecureTransportIsAllowed) {
    plain().serve_file("/plain/agent.deb", dir_ / "agent.deb");
    auto refused =
        updater().download_verified(release(plain().url("/plain/agent.deb"), signature_));
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(requests_for(plain(), "/plain/agent.deb").empty());

    auto s = settings({https_->url("/latest.json")});
    s.allow_insecure = true;
    auto allowed =
        Updater::build(s)->download_verified(release(plain().url("/plain/agent.deb"), signature_));
    EXPECT_TRUE(allowed.ok()) << allowed.error();
}

struct HookLog {
    std::vector<std::string> opened;
    int ends = 0;
    std::string content_at_open;
    unsigned file_mode = 0;
    unsigned folder_mode = 0;
};

InstallHooks hooks(HookLog& log, Launch outcome) {
    return {[&log, outcome](const std::string& path) {
                log.opened.push_back(path);
                log.content_at_open = read_text(path);
                struct stat st {};
                ::stat(path.c_str(), &st);
                log.file_mode = st.st_mode & 0777;
                ::stat(path.substr(0, path.rfind('/')).c_str(), &st);
                log.folder_mode = st.st_mode & 0777;
                return outcome;
            },
            [&log] { ++log.ends; }};
}

TEST_F(UpdaterDownload, InstallHandsThePrivateFileToTheDefaultHandlerThenEndsTheProcess) {
    auto package =
        updater().download_verified(release(https_->url("/files/agent.deb"), signature_));
    ASSERT_TRUE(package.ok()) << package.error();
    HookLog log;
    auto installed = updater().install(std::move(package).value(), hooks(log, Launch::Launched));
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_EQ(log.opened.size(), 1u);
    EXPECT_EQ(log.ends, 1);
    EXPECT_EQ(log.content_at_open, package_);
    EXPECT_EQ(log.file_mode, 0600u);
    EXPECT_EQ(log.folder_mode, 0700u);
    EXPECT_EQ(fs::path(log.opened[0]).filename(), "velmordesk-agent_0.4.0_amd64.deb");
    // The installer has it now: still there after the hand-over.
    EXPECT_TRUE(fs::exists(log.opened[0]));
    remove_private_installer(log.opened[0]);
}

TEST_F(UpdaterDownload, InstallFailuresLeaveNothingBehindAndDoNotEndTheProcess) {
    auto r = release(https_->url("/files/agent.deb"), signature_);
    struct Case {
        Launch outcome;
        const char* error;
    } cases[] = {{Launch::NoHandler, kNoHandler}, {Launch::Failed, kInstallFailed}};
    for (const auto& c : cases) {
        auto package = updater().download_verified(r);
        ASSERT_TRUE(package.ok()) << package.error();
        HookLog log;
        auto installed = updater().install(std::move(package).value(), hooks(log, c.outcome));
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(log.ends, 0);
        ASSERT_EQ(log.opened.size(), 1u);
        EXPECT_TRUE(left_behind().empty());
    }
    // A signed file that is not a Debian package is never opened.
    write_text(dir_ / "script.deb", "#!/bin/sh\necho installed\n");
    https_->serve_file("/files/script.deb", dir_ / "script.deb");
    auto script = updater().download_verified(
        release(https_->url("/files/script.deb"), sign_file(keys_, dir_ / "script.deb")));
    ASSERT_TRUE(script.ok()) << script.error();
    HookLog log;
    auto refused = updater().install(std::move(script).value(), hooks(log, Launch::Launched));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "invalid updater binary format");
    EXPECT_TRUE(log.opened.empty());
    EXPECT_EQ(log.ends, 0);
}

}  // namespace
}  // namespace velmor::updater
