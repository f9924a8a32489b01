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
