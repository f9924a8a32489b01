// Building the updater and asking the endpoints for a release, against servers on 127.0.0.1.

#include <gtest/gtest.h>

#include "update_server_fixture.hpp"

namespace velmor::updater {
namespace {

using testing::UpdateServers;

using UpdaterBuild = UpdateServers;
using UpdaterCheck = UpdateServers;

TEST_F(UpdaterBuild, NeedsEndpointsOverHttpsUnlessInsecureTransportIsAllowed) {
    struct Case {
        std::vector<std::string> endpoints;
        bool insecure;
        const char* error;  // null: built
    } cases[] = {
        {{}, false, kNoEndpoints},
        {{}, true, kNoEndpoints},
        {{"http://127.0.0.1:1/latest.json"}, false, kInsecureEndpoint},
        {{"https://a.example/x", "http://b.example/y"}, false, kInsecureEndpoint},
        {{"ftp://a.example/x"}, false, kInsecureEndpoint},
        {{"http://127.0.0.1:1/latest.json"}, true, nullptr},
        {{"HTTPS://a.example/x"}, false, nullptr},
    };
    for (const auto& c : cases) {
        auto s = settings(c.endpoints);
        s.allow_insecure = c.insecure;
        auto built = Updater::build(s);
        if (c.error == nullptr) {
            EXPECT_TRUE(built.ok()) << (c.endpoints.empty() ? "" : c.endpoints[0]);
        } else {
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error(), c.error);
        }
    }
}

TEST_F(UpdaterCheck, FillsThePlaceholdersAndAsksForJsonWithoutCredentials) {
    https_->serve_json("/placeholders", manifest("0.3.0", "https://x.example/a.deb", "sig"));
    auto updater = build({https_->url(
        "/placeholders?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}")});
    auto release = updater.check();
    ASSERT_TRUE(release.ok()) << release.error();
    auto seen = requests_for(*https_, "/placeholders");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/placeholders?v=0.3.0&t=linux&a=x86_64&b=deb");
    EXPECT_EQ(seen[0]["headers"]["accept"], "application/json");
    EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
    EXPECT_FALSE(seen[0]["headers"].contains("cookie"));
    EXPECT_FALSE(seen[0]["headers"].contains("x-tenant-id"));
}

TEST_F(UpdaterCheck, OffersOnlyANewerVersion) {
    struct Case {
        const char* version;
        bool offered;
    } cases[] = {{"0.3.0", false}, {"0.2.9", false}, {"0.3.0-rc.1", false},
                 {"0.3.1", true},  {"v0.4.0", true}, {"1.0.0-beta.1", true}};
    for (const auto& c : cases) {
        https_->serve_json("/offer", manifest(c.version, "https://x.example/a.deb", "sig"));
        auto release = build({https_->url("/offer")}).check();
        ASSERT_TRUE(release.ok()) << c.version << ": " << release.error();
        EXPECT_EQ(release->has_value(), c.offered) << c.version;
        if (c.offered) {
            EXPECT_EQ((*release)->version_text, c.version);
            EXPECT_EQ((*release)->notes, "Faster uploads");
            EXPECT_EQ((*release)->url, "https://x.example/a.deb");
        }
    }
}

TEST_F(UpdaterCheck, ReadsAManifestWithoutNotesOrPlatformsTable) {
    https_->serve_json(
        "/flat",
        {{"version", "0.4.0"}, {"url", "https://x.example/flat.deb"}, {"signature", "c2ln"}});
    auto release = build({https_->url("/flat")}).check();
    ASSERT_TRUE(release.ok()) << release.error();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->version.to_string(), "0.4.0");
    EXPECT_FALSE((*release)->notes.has_value());
    EXPECT_EQ((*release)->pub_date, "");
    EXPECT_EQ((*release)->signature, "c2ln");
}

TEST_F(UpdaterCheck, NamesTheMissingFieldOfAManifest) {
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"version", "0.4.0"}, {"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}},
         "the `url` field was not set on the updater response"},
        {{{"version", "0.4.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://x/a"}}}}}},
         "the `signature` field was not set on the updater response"},
        {{{"version", "0.4.0"}, {"url", "https://x/a"}},
         "the `signature` field was not set on the updater response"},
        {{{"version", "0.4.0"},
          {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
         "the platform `linux-x86_64` was not found in the response `platforms` object"},
        {{{"version", "latest"}, {"url", "https://x/a"}, {"signature", "s"}}, kNoValidRelease},
        {nlohmann::json::array(), kNoValidRelease},
    };
    for (const auto& [body, error] : cases) {
        https_->serve_json("/fields", body);
        auto release = build({https_->url("/fields")}).check();
        ASSERT_FALSE(release.ok()) << body.dump();
        EXPECT_EQ(release.error(), error) << body.dump();
    }
    https_->route("/garbage", {{"status", 200}, {"body", "{not json"}});
    auto garbage = build({https_->url("/garbage")}).check();
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error(), kNoValidRelease);
}

TEST_F(UpdaterCheck, AsksTheEndpointsInOrderUntilOneAnswers) {
    https_->serve_json("/down", {{"error", "maintenance"}}, 500);
    https_->serve_json("/up", manifest("0.5.0", "https://x.example/b.deb", "sig"));
    https_->serve_json("/never", manifest("0.9.0", "https://x.example/c.deb", "sig"));
    auto release = build({https_->url("/down"), https_->url("/up"), https_->url("/never")}).check();
    ASSERT_TRUE(release.ok()) << release.error();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->version_text, "0.5.0");
    EXPECT_TRUE(requests_for(*https_, "/never").empty());
}

TEST_F(UpdaterCheck, FailsWithTheLastErrorWhenNoEndpointAnswers) {
    https_->serve_json("/no-url", {{"version", "0.4.0"}, {"signature", "s"}});
    https_->serve_json("/broken", {{"error", "x"}}, 500);
    auto last_manifest = build({https_->url("/broken"), https_->url("/no-url")}).check();
    ASSERT_FALSE(last_manifest.ok());
    EXPECT_EQ(last_manifest.error(), "the `url` field was not set on the updater response");
    auto last_status = build({https_->url("/no-url"), https_->url("/broken")}).check();
    ASSERT_FALSE(last_status.ok());
    EXPECT_EQ(last_status.error(), kNoValidRelease);
}

TEST_F(UpdaterCheck, RefusesARedirectToPlainHttpUnlessInsecureTransportIsAllowed) {
    plain().serve_json("/plain", manifest("0.6.0", "https://x.example/d.deb", "sig"));
    https_->route("/moved", {{"status", 302}, {"location", plain().url("/plain")}});
    auto refused = build({https_->url("/moved")}).check();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(requests_for(plain(), "/plain").empty()) << "the plain server was reached";

    auto s = settings({https_->url("/moved")});
    s.allow_insecure = true;
    auto followed = Updater::build(s)->check();
    ASSERT_TRUE(followed.ok()) << followed.error();
    ASSERT_TRUE(followed->has_value());
    EXPECT_EQ((*followed)->version_text, "0.6.0");
}

TEST_F(UpdaterCheck, RefusesAServerWhoseCertificateIsNotTrusted) {
    https_->serve_json("/trusted", manifest("0.4.0", "https://x.example/a.deb", "sig"));
    auto s = settings({https_->url("/trusted")});
    s.ca_file.clear();  // the system's trust anchors do not know the test certificate
    auto release = Updater::build(s)->check();
    EXPECT_FALSE(release.ok());
}

}  // namespace
}  // namespace velmor::updater
