#include "shell/app_config.hpp"

#include <gtest/gtest.h>

#include "shell/embedded_files.hpp"

namespace velmor::shell {
namespace {

AppConfig shipped_config() {
    const auto* file = generated::config_files.find("config/app.json");
    EXPECT_NE(file, nullptr);
    auto text = decompress(*file);
    EXPECT_TRUE(text.ok());
    auto config = parse_app_config(*text);
    EXPECT_TRUE(config.ok()) << config.error();
    return std::move(config).value();
}

TEST(AppConfig, IdentityAndTheOneWindow) {
    const auto config = shipped_config();
    EXPECT_EQ(config.product_title, "VelmorDesk Agent");
    EXPECT_EQ(config.version, "0.3.0");
    EXPECT_EQ(config.identifier, "com.velmor.desktop-agent");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "VelmorDesk Agent");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(380, 640));
    EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(360, 560));
    EXPECT_TRUE(main.center && main.resizable && main.maximizable && main.closable);
}

TEST(AppConfig, PolicyIsOneLineOfNineDirectivesWithTheBridgeOrigin) {
    const auto config = shipped_config();
    EXPECT_EQ(config.content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob:; font-src 'self' data:; "
              "connect-src 'self' ipc: http://ipc.localhost https: http:; object-src 'none'; "
              "base-uri 'self'; frame-ancestors 'none'");
}

TEST(AppConfig, PluginSettings) {
    const auto config = shipped_config();
    EXPECT_EQ(config.plugins.at("shell").at("open"), true);
    EXPECT_EQ(config.plugins.at("updater").at("endpoints"), util::Json::array());
    EXPECT_EQ(config.plugins.at("updater").at("windows").at("installMode"), "passive");
}

TEST(AppConfig, SemanticVersions) {
    const std::pair<const char*, bool> cases[] = {
        {"0.3.0", true},   {"10.20.30", true}, {"1.2", false}, {"1.2.3.4", false},
        {"01.2.3", false}, {"1.2.x", false},   {"", false},    {"1..3", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_semantic_version(text), valid) << text;
    }
}

TEST(AppConfig, MalformedConfigurationsFail) {
    const char* cases[] = {
        "{",
        R"({"productTitle": "x"})",
        R"({"productTitle": "x", "appVersion": "0.3", "bundleIdentifier": "a", "author": "b",
            "description": "c", "bridgeOrigin": "d", "windows": [], "contentSecurityPolicy": []})",
        R"({"productTitle": "x", "appVersion": "0.3.0", "bundleIdentifier": "a", "author": "b",
            "description": "c", "bridgeOrigin": "d", "windows": [{"label": "main"}],
            "contentSecurityPolicy": []})",
        R"({"productTitle": "x", "appVersion": "0.3.0", "bundleIdentifier": "a", "author": "b",
            "description": "c", "bridgeOrigin": "d",
            "windows": [{"label": "main", "url": "i", "width": -5}], "contentSecurityPolicy": []})",
        R"({"productTitle": "x", "appVersion": "0.3.0", "bundleIdentifier": "a", "author": "b",
            "description": "c", "bridgeOrigin": "d", "windows": [],
            "contentSecurityPolicy": [["default-src", 1]]})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parse_app_config(text).ok()) << text;
    }
}

}  // namespace
}  // namespace velmor::shell
