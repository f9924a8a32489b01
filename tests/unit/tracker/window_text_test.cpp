#include <gtest/gtest.h>

#include <chrono>

#include "tracker/browser_names.hpp"
#include "tracker/timestamp.hpp"
#include "tracker/window_text.hpp"

namespace velmor::tracker {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

TEST(CutTitle, KeepsAtMost254Utf16Units) {
    const std::string pair = "\U0001F600";  // two UTF-16 units
    struct Case {
        std::string raw;
        std::string expected;
    };
    const Case cases[] = {
        {repeat("a", 300), repeat("a", 254)},
        {repeat("\u00E9", 254), repeat("\u00E9", 254)},
        {repeat(pair, 150), repeat(pair, 127)},
        // The cut splits the last pair: its lead unit is unpaired.
        {repeat("a", 253) + pair, repeat("a", 253) + "\uFFFD"},
        {"", ""},
        // Malformed bytes and encoded surrogates become U+FFFD.
        {"a\xFF"
         "b\xED\xA0\x80"
         "c",
         "a\uFFFDb\uFFFD\uFFFD\uFFFDc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut_title(c.raw), c.expected) << c.raw.substr(0, 20);
    }
}

TEST(AppName, FileNameFallback) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/tools/tool.v2.exe", "tool.v2"},
        {"/home/u/.hidden", ".hidden"},
        {"/usr/bin/runner", "runner"},
        {"/usr/bin/", ""},
        {"runner.sh", "runner"},
        {"/a.b/c", "c"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(app_name_from_file_name(path), name) << path;
    }
    EXPECT_EQ(app_name_from_description(std::string_view("\0\0", 2), "/bin/tool.v2.exe"),
              "tool.v2");
    EXPECT_EQ(app_name_from_description(std::string_view("\0Text Editor\0", 13), "/bin/ed"),
              "Text Editor");
    EXPECT_EQ(app_name_from_description("", "/bin/ed"), "ed");
}

TEST(IsBrowserApp, SubstringOfLowerCasedNames) {
    const std::pair<const char*, bool> cases[] = {
        {"Google Chrome", true},      {"firefox", true},   {"Microsoft Edge", true},
        {"Operations Console", true}, {"Chromium", false}, {"FIREFOX-ESR", true},
        {"Text Editor", false},       {"", false},         {"SAFARI\u0130", true},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_browser_app(name), expected) << name;
    }
}

TEST(Timestamp, FractionOnlyWhenNeeded) {
    using namespace std::chrono;
    const sys_time<nanoseconds> base = sys_days{2026y / December / 14} + 6h + 5min + 9s;
    const std::pair<nanoseconds, const char*> cases[] = {
        {0ns, "2026-12-14T06:05:09+00:00"},
        {120ms, "2026-12-14T06:05:09.120+00:00"},
        {120500us, "2026-12-14T06:05:09.120500+00:00"},
        {120500100ns, "2026-12-14T06:05:09.120500100+00:00"},
        {1ns, "2026-12-14T06:05:09.000000001+00:00"},
    };
    for (const auto& [offset, text] : cases) {
        EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base + offset)), text);
    }
    EXPECT_EQ(format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(format_rfc3339(system_clock::time_point{} - 1s), std::nullopt);
}

}  // namespace
}  // namespace velmor::tracker
