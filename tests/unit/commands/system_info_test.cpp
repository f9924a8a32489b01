#include "commands/system_info.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/services.hpp"
#include "util/json_write.hpp"

namespace velmor::commands {
namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> file;
    std::string expected;
};

TEST(ResolveHostName, SourcesInOrderWithTrimmingAndFallbacks) {
    const std::string long_name(300, 'h');
    std::string wide;  // 255 two-byte characters: 510 bytes, kept whole
    for (int i = 0; i < 255; ++i) {
        wide += "\xC3\xA9";
    }
    const std::vector<Case> cases = {
        {"COMPUTERNAME trimmed",
         {{"COMPUTERNAME", "  pc-01\r\n"}, {"HOSTNAME", "h"}},
         "f",
         "pc-01"},
        {"blank COMPUTERNAME falls through",
         {{"COMPUTERNAME", " \t "}, {"HOSTNAME", "host-2"}},
         "f",
         "host-2"},
        {"file with line break", {}, "box\n", "box"},
        {"file not UTF-8", {}, std::string("bad\xFF\n"), "desktop-agent"},
        {"variable not UTF-8 falls through", {{"COMPUTERNAME", "\xC3"}}, "file-name", "file-name"},
        {"nothing at all", {}, std::nullopt, "desktop-agent"},
        {"empty file", {}, "\n\n", "desktop-agent"},
        {"cut to 255 characters", {{"HOSTNAME", long_name}}, std::nullopt, std::string(255, 'h')},
        {"255 multi-byte characters kept whole", {{"HOSTNAME", wide}}, std::nullopt, wide},
        {"inner blanks kept",
         {{"HOSTNAME", "\xC2\xA0my host\xE2\x80\x83"}},
         std::nullopt,
         "my host"},
    };
    for (const auto& c : cases) {
        HostNameSources sources;
        sources.env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) {
                return std::nullopt;
            }
            return it->second;
        };
        sources.read_file = [&](const char* path) -> std::optional<std::string> {
            EXPECT_STREQ(path, "/etc/hostname");
            return c.file;
        };
        EXPECT_EQ(resolve_host_name(sources), c.expected) << c.name;
    }
}

TEST(IdleTicks, WrapOfTheTickCounter) {
    EXPECT_EQ(platform::idle_seconds_from_ticks(12500, 10000), 2U);
    EXPECT_EQ(platform::idle_seconds_from_ticks(10999, 10000), 0U);
    // Last input just below 2^32, now just after the wrap: 3,500 ms.
    EXPECT_EQ(platform::idle_seconds_from_ticks(1000, 4294964796U), 3U);
}

TEST(DeviceInfo, KeysInOrder) {
    platform::Services services;
    services.os_name = "linux";
    services.arch_name = "x86_64";
    EXPECT_EQ(util::to_json_text(device_info("pc \"1\"", services)),
              R"({"hostname":"pc \"1\"","os":"linux","arch":"x86_64"})");
}

}  // namespace
}  // namespace velmor::commands
