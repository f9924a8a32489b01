#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/embedded_files.hpp"

namespace velmor::shell {
namespace {

PermissionSet shipped_set() {
    const auto* file = generated::config_files.find("config/permissions.json");
    EXPECT_NE(file, nullptr);
    auto text = decompress(*file);
    EXPECT_TRUE(text.ok());
    auto set = PermissionSet::parse(*text);
    EXPECT_TRUE(set.ok()) << set.error();
    return std::move(set).value();
}

TEST(WildcardMatch, MatchesStarsQuestionMarksAndLiterals) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},    {"main", "main2", false}, {"main", "mai", false},
        {"main", "", false},       {"*", "", true},          {"*", "anything", true},
        {"ma*", "main", true},     {"*in", "main", true},    {"m*n", "main", true},
        {"m*n", "mainx", false},   {"m?in", "main", true},   {"m?in", "min", false},
        {"*a*a*", "banana", true}, {"*a*b", "aaaa", false},  {"", "", true},
        {"*", "*a", true},         {"*a", "*a", true},       {"?", "*", true},
        {"a*", "a*", true},        {"*?", "*", true},        {"**", "*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

// A plain backtracking matcher to compare against.
bool reference_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern[0] == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (reference_match(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && (pattern[0] == '?' || pattern[0] == text[0]) &&
           reference_match(pattern.substr(1), text.substr(1));
}

// Every word of up to `length` characters over `alphabet`.
std::vector<std::string> all_words(std::string_view alphabet, std::size_t length) {
    std::vector<std::string> words{""};
    for (std::size_t start = 0, n = 0; n < length; ++n) {
        const std::size_t end = words.size();
        for (std::size_t i = start; i < end; ++i) {
            for (char c : alphabet) {
                words.push_back(words[i] + c);
            }
        }
        start = end;
    }
    return words;
}

TEST(WildcardMatch, AgreesWithAReferenceMatcherOnTextsHoldingWildcards) {
    const auto words = all_words("ab*?", 4);
    std::size_t matches = 0;
    for (const auto& pattern : words) {
        for (const auto& text : words) {
            const bool expected = reference_match(pattern, text);
            ASSERT_EQ(wildcard_match(pattern, text), expected) << pattern << " vs " << text;
            matches += expected ? 1 : 0;
        }
    }
    EXPECT_GT(matches, 0U);
    EXPECT_LT(matches, words.size() * words.size());
}

TEST(PermissionSet, ShippedSetHolds138GrantsForTheMainWindowOnly) {
    const auto set = shipped_set();
    EXPECT_EQ(set.size(), 138u);
    // The ten operations the page calls.
    for (const auto& [plugin, operation] : {std::pair{"event", "listen"},
                                            {"event", "unlisten"},
                                            {"window", "hide"},
                                            {"window", "close"},
                                            {"shell", "open"},
                                            {"store", "load"},
                                            {"store", "get"},
                                            {"store", "set"},
                                            {"store", "delete"},
                                            {"store", "save"}}) {
        EXPECT_TRUE(set.check(plugin, operation, "main", true).ok()) << plugin << "|" << operation;
        EXPECT_FALSE(set.check(plugin, operation, "other", true).ok());
        EXPECT_FALSE(set.check(plugin, operation, "main", false).ok());
    }
}

TEST(PermissionSet, RefusesWhatIsNotGranted) {
    const auto set = shipped_set();
    struct Case {
        const char* plugin;
        const char* operation;
        const char* label;
        bool local;
        const char* text;
    };
    const Case cases[] = {
        {"window", "maximize", "main", true,
         "plugin:window|maximize not allowed: no permission grants it"},
        {"window", "set_title", "main", true,
         "plugin:window|set_title not allowed: no permission grants it"},
        {"window", "set_size", "main", true,
         "plugin:window|set_size not allowed: no permission grants it"},
        {"shell", "execute", "main", true,
         "plugin:shell|execute not allowed: no permission grants it"},
        {"shell", "spawn", "main", true, "plugin:shell|spawn not allowed: no permission grants it"},
        {"store", "load", "main", false,
         "plugin:store|load not allowed for a page loaded from a remote address"},
        {"store", "load", "mainx", true, "plugin:store|load not allowed on window \"mainx\""},
        {"window", "", "main", true, "plugin:window| not allowed: no permission grants it"},
    };
    for (const auto& c : cases) {
        const auto status = set.check(c.plugin, c.operation, c.label, c.local);
        ASSERT_FALSE(status.ok()) << c.plugin << "|" << c.operation;
        EXPECT_EQ(status.error(), c.text);
    }
}

TEST(PermissionSet, CountsPerPluginMatchTheGrantTable) {
    const auto set = shipped_set();
    const std::pair<const char*, std::vector<const char*>> samples[] = {
        {"app", {"version", "name", "identifier", "shell_version", "bundle_type"}},
        {"autostart", {"enable", "disable", "is_enabled"}},
        {"window",
         {"inner_size", "is_visible", "unminimize", "set_focus", "start_dragging",
          "internal_toggle_maximize", "scene_identifier"}},
        {"tray", {"set_show_menu_on_left_click", "set_icon_with_as_template"}},
        {"updater", {"download_and_install"}},
    };
    for (const auto& [plugin, operations] : samples) {
        for (const auto* operation : operations) {
            EXPECT_TRUE(set.contains(plugin, operation)) << plugin << "|" << operation;
        }
    }
    EXPECT_FALSE(set.contains("window", "set_always_on_top"));
    EXPECT_FALSE(set.contains("store", "destroy"));
}

TEST(PermissionSet, ParseRejectsMalformedSets) {
    const char* cases[] = {
        "",
        "[]",
        R"({"windows": ["main"], "origin": "local"})",
        R"({"windows": "main", "origin": "local", "grants": {}})",
        R"({"windows": ["main"], "origin": "remote", "grants": {}})",
        R"({"windows": ["main"], "origin": "local", "grants": {"a": "b"}})",
        R"({"windows": ["main"], "origin": "local", "grants": {"a": ["b", "b"]}})",
        R"({"windows": [1], "origin": "local", "grants": {}})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(PermissionSet::parse(text).ok()) << text;
    }
}

}  // namespace
}  // namespace velmor::shell
