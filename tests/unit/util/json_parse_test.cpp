/*
 * Tests two things. json_nesting_depth counts bracket depth outside strings and stops past a
 * limit. parse_json and parse_ordered_json refuse input nested past kMaxJsonDepth, or past a limit
 * given to them, before building a value; otherwise they return the value or the reader's parse
 * error.
 */
#include "util/json_parse.hpp"

#include <gtest/gtest.h>

namespace velmor::util {
namespace {

// Wraps "1" in depth copies of open and close: nested(2) gives [[1]], and with the object pair
// gives {"a":{"a":1}}.
std::string nested(std::size_t depth, const char* open = "[", const char* close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(JsonNestingDepth, CountsBracketsOutsideStringsOnly) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"1", 0},
        {"[]", 1},
        {"{\"a\":[{}]}", 3},
        {"[\"[[[[\"]", 1},
        {"[\"\\\"[[[\"]", 1},    // an escaped quote does not end the string
        {"[\"\\\\\",[[]]]", 3},  // an escaped backslash does not escape the quote
        {"[[]][[[]]]", 3},
        {"]]]][", 1},
    };
    for (const auto& [text, depth] : cases) {
        // The expected values show that close brackets with no open one do not push the count
        // below zero: "]]]][" counts 1.
        EXPECT_EQ(json_nesting_depth(text, 100), depth) << text;
    }
    // With a limit of 10 the count stops at 11, one past the limit, rather than reaching 1000.
    EXPECT_EQ(json_nesting_depth(nested(1000), 10), 11U);  // stops counting past the limit
}

TEST(ParseJson, RefusesNestingPastTheLimitBeforeBuildingAValue) {
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)).ok());
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, "{\"a\":", "}")).ok());
    for (const auto& text : {nested(kMaxJsonDepth + 1), nested(kMaxJsonDepth + 1, "{\"a\":", "}"),
                             nested(1'000'000), std::string(2'000'000, '[')}) {
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed.ok());
        // Two million unmatched open brackets get the depth error, not a parse error, since the
        // depth check runs before parsing.
        EXPECT_EQ(parsed.error(), "JSON nested deeper than 512 levels");
    }
    EXPECT_EQ(parse_ordered_json(nested(600)).error(), "JSON nested deeper than 512 levels");
    // A second argument replaces the default limit: three levels against a limit of 2 are refused.
    EXPECT_EQ(parse_json(nested(3), 2).error(), "JSON nested deeper than 2 levels");
}

TEST(ParseJson, ValuesAndTheReadersErrors) {
    EXPECT_EQ(*parse_json(R"({"b":[1,"x"],"a":null})"), Json::parse(R"({"a":null,"b":[1,"x"]})"));
    EXPECT_EQ(parse_ordered_json(R"({"b":1,"a":2})")->dump(), R"({"b":1,"a":2})");
    for (const char* bad : {"", "{", "[1,]", "\"\\ud800\"", "{\"a\":1}x", "\"\xff\""}) {
        const auto parsed = parse_json(bad);
        ASSERT_FALSE(parsed.ok()) << bad;
        EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
    }
}

}  // namespace
}  // namespace velmor::util
