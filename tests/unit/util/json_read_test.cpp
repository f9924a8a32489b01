/*
 * Checks that read_u32, read_bool and read_string accept only their own JSON kind, and otherwise
 * return an error text naming what was found and what was expected. Checks that invalid_length and
 * missing_field build fixed message texts. The later block checks append_json_string against the
 * JSON library's own writer, and append_json's compact output with keys sorted.
 */
#include "util/json_read.hpp"

#include <gtest/gtest.h>

namespace velmor::util {
namespace {

struct U32Case {
    const char* json;
    bool ok;
    std::uint32_t value;
    const char* error;
};

// Both ends of the u32 range are accepted. One past either end reports the integer, while floats,
// strings and other kinds report their type.
TEST(ReadU32, AcceptsOnlyWholeNumbersInRange) {
    const U32Case cases[] = {
        {"0", true, 0, ""},
        {"4294967295", true, 4294967295U, ""},
        {"-1", false, 0, "invalid value: integer `-1`, expected u32"},
        {"4294967296", false, 0, "invalid value: integer `4294967296`, expected u32"},
        {"1.5", false, 0, "invalid type: floating point `1.5`, expected u32"},
        {"\"7\"", false, 0, "invalid type: string \"7\", expected u32"},
        {"null", false, 0, "invalid type: null, expected u32"},
        {"true", false, 0, "invalid type: boolean `true`, expected u32"},
        {"[]", false, 0, "invalid type: sequence, expected u32"},
        {"{}", false, 0, "invalid type: map, expected u32"},
    };
    for (const auto& c : cases) {
        auto r = read_u32(Json::parse(c.json));
        // ASSERT stops the test before *r is read on a failed result.
        ASSERT_EQ(r.ok(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.json;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.json;
        }
    }
}

TEST(ReadBoolAndString, NameTheExpectedKind) {
    EXPECT_EQ(read_bool(Json::parse("1")).error(), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_bool(Json::parse("\"true\"")).error(),
              "invalid type: string \"true\", expected a boolean");
    EXPECT_TRUE(*read_bool(Json::parse("true")));
    EXPECT_EQ(read_string(Json::parse("false")).error(),
              "invalid type: boolean `false`, expected a string");
    EXPECT_EQ(*read_string(Json::parse("\"a\\\"b\"")), "a\"b");
}

TEST(ReaderTexts, LengthAndMissingField) {
    EXPECT_EQ(invalid_length(6, "struct ActivityEvent with 7 elements"),
              "invalid length 6, expected struct ActivityEvent with 7 elements");
    EXPECT_EQ(missing_field("event_type"), "missing field `event_type`");
}

}  // namespace
}  // namespace velmor::util

#include "util/json_write.hpp"

namespace velmor::util {
namespace {

TEST(AppendJsonString, MatchesTheReferenceWriterForEveryByteClass) {
    const std::string cases[] = {
        "",
        "plain text",
        "quote \" backslash \\ slash /",
        std::string("controls \x01\x1f\b\f\n\r\t and NUL ") + '\0' + "end",
        "unicode \xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
        "bad utf8 \xFF here",
    };
    for (const auto& text : cases) {
        std::string out = "prefix:";
        append_json_string(out, text);
        // The reference is the library's dump with no indent, non-ASCII bytes left as they are,
        // and invalid UTF-8 replaced rather than thrown on.
        EXPECT_EQ(out, "prefix:" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
            << text;
        // What is written reads back as the same text (valid input).
        if (text.find('\xFF') == std::string::npos) {
            // substr(7) drops the 7 characters of "prefix:". The case with \xFF is skipped, since
            // its bad byte is replaced and cannot read back as itself.
            EXPECT_EQ(Json::parse(out.substr(7)).get<std::string>(), text);
        }
    }
}

TEST(AppendJson, CompactWithSortedKeys) {
    std::string out;
    append_json(out, Json::parse(R"({"b":[1,2.5,null],"a":{"y":"\u0001","x":true}})"));
    EXPECT_EQ(out, R"({"a":{"x":true,"y":"\u0001"},"b":[1,2.5,null]})");
}

}  // namespace
}  // namespace velmor::util
