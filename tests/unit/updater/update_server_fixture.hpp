#pragma once
// One https and one plain http scripted server for a test suite, with a trusted test certificate
// and the release signing keys.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "release_fixture.hpp"
#include "updater/updater.hpp"

namespace velmor::updater::testing {

class UpdateServers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = make_temp_dir("velmor-updater");
        // The updater's private folders go here, where a test can see what is left behind.
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        if (const char* before = std::getenv("XDG_RUNTIME_DIR"); before != nullptr) {
            runtime_before_ = before;
        }
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        make_certificate(dir_);
        keys_ = make_key_pair(dir_, "release");
        other_ = make_key_pair(dir_, "other");
        https_ = std::make_unique<ScriptedServer>(dir_ / "https", dir_, true);
    }
    // The plain http server, started by the first test that needs it.
    static ScriptedServer& plain() {
        if (!http_) {
            http_ = std::make_unique<ScriptedServer>(dir_ / "http", dir_, false);
        }
        return *http_;
    }
    static void TearDownTestSuite() {
        if (runtime_before_) {
            ::setenv("XDG_RUNTIME_DIR", runtime_before_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        https_.reset();
        http_.reset();
        fs::remove_all(dir_);
    }

    static UpdaterSettings settings(std::vector<std::string> endpoints) {
        UpdaterSettings s;
        s.endpoints = std::move(endpoints);
        s.pubkey = keys_.pubkey_base64();
        s.current_version = "0.3.0";
        s.ca_file = (dir_ / "cert.pem").string();
        return s;
    }
    static Updater build(std::vector<std::string> endpoints) {
        auto updater = Updater::build(settings(std::move(endpoints)));
        EXPECT_TRUE(updater.ok()) << updater.error();
        return std::move(updater).value();
    }
    static nlohmann::json manifest(const std::string& version, const std::string& url,
                                   const std::string& signature) {
        return {{"version", version},
                {"notes", "Faster uploads"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"signature", signature}, {"url", url}}}}}};
    }
    // The requests one server received for a path (query included when given).
    static std::vector<nlohmann::json> requests_for(const ScriptedServer& server,
                                                    const std::string& path) {
        std::vector<nlohmann::json> out;
        for (auto& r : server.requests()) {
            const std::string p = r["path"];
            if (p == path || p.substr(0, p.find('?')) == path) {
                out.push_back(r);
            }
        }
        return out;
    }

    // What the updater left in its temporary place.
    static std::vector<fs::path> left_behind() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "runtime")) {
            out.push_back(entry.path());
        }
        return out;
    }

    static inline fs::path dir_;
    static inline std::optional<std::string> runtime_before_;
    static inline KeyPair keys_;
    static inline KeyPair other_;
    static inline std::unique_ptr<ScriptedServer> https_;
    static inline std::unique_ptr<ScriptedServer> http_;
};

}  // namespace velmor::updater::testing
