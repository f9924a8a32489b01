#include "commands/arguments.hpp"

#include <gtest/gtest.h>

namespace velmor::commands {
namespace {

// The plugin operations read their arguments through the same readers as the commands: one text
// for every argument error, whoever reads.
TEST(ReadMember, ArgumentErrorsForAnyCaller) {
    struct Case {
        const char* args;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {R"({"path":"agent-config.json"})", ""},
        {R"({"path":"a","other":1})", ""},
        {"{}", "invalid args `path` for command `load`: command load missing required key path"},
        {R"({"Path":"a"})",
         "invalid args `path` for command `load`: command load missing required key path"},
        {"null", "invalid args `path` for command `load`: command load missing required key path"},
        {R"(["path"])",
         "invalid args `path` for command `load`: command load missing required key path"},
        {R"({"path":7})",
         "invalid args `path` for command `load`: invalid type: integer `7`, expected a string"},
        {R"({"path":null})",
         "invalid args `path` for command `load`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        const auto read = read_member(Json::parse(c.args), "load", "path", util::read_string);
        if (*c.error == '\0') {
            ASSERT_TRUE(read.ok()) << c.args << ": " << read.error();
            EXPECT_EQ(*read, Json::parse(c.args)["path"].get<std::string>());
        } else {
            ASSERT_FALSE(read.ok()) << c.args;
            EXPECT_EQ(read.error(), c.error) << c.args;
        }
    }
}

TEST(ArgumentTexts, NamedMemberAndWholeArguments) {
    EXPECT_EQ(invalid_args("eventId", "unlisten", "invalid type: null, expected u32"),
              "invalid args `eventId` for command `unlisten`: invalid type: null, expected u32");
    EXPECT_EQ(
        unreadable_args("plugin:store|get", "invalid type: sequence, expected a map"),
        "invalid args for command `plugin:store|get`: invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace velmor::commands
