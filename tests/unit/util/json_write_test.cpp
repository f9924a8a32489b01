/*
 * Checks to_json_text byte for byte against what the JSON library writes, for texts, numbers,
 * booleans, null, optionals, vectors, RawJson and library values. Also checks JsonObject, which
 * appends members to a caller's string in call order until close. library_text builds an
 * OrderedJson, so its output keeps insertion order; it dumps with no indent, non-ASCII kept and
 * invalid UTF-8 replaced.
 */
#include "util/json_write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmor::util {
namespace {

// What the JSON library writes for the same value: the bytes the answers had before.
template <typename T>
std::string library_text(const T& value) {
    return OrderedJson(value).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

TEST(JsonWrite, TextsAreEscapedAsTheLibraryDoes) {
    std::vector<std::string> cases = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "\b\f\n\r\t",
        "del \x7F stays",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "cut \xC3",                // truncated sequence
        "\xFF\xFE lone bytes",     // never valid
        "\xED\xA0\x80 surrogate",  // encoded surrogate
        std::string("nul \0 inside", 12),
    };
    // Adds each of the 32 control characters 0x00 to 0x1F between markers, so every one is
    // compared with the library's escape.
    for (int c = 0; c < 0x20; ++c) {
        cases.push_back(std::string("<") + static_cast<char>(c) + ">");
    }
    for (const auto& text : cases) {
        EXPECT_EQ(to_json_text(text), library_text(text)) << text;
        // The string_view overload must give the same bytes as the std::string one.
        EXPECT_EQ(to_json_text(std::string_view(text)), library_text(text)) << text;
    }
    // A string literal must pick the text overload; a plain pointer could otherwise convert to
    // bool and print true.
    EXPECT_EQ(to_json_text("a\"b"), R"("a\"b")") << "a literal is a text, not a boolean";
}

TEST(JsonWrite, NumbersAsTheLibraryWritesThem) {
    EXPECT_EQ(to_json_text(std::uint64_t{0}), "0");
    EXPECT_EQ(to_json_text(std::numeric_limits<std::uint64_t>::max()),
              library_text(std::numeric_limits<std::uint64_t>::max()));
    // Both int64 ends and the uint64 maximum are compared with the library's text rather than
    // spelled out.
    EXPECT_EQ(to_json_text(std::numeric_limits<std::int64_t>::min()),
              library_text(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(to_json_text(std::numeric_limits<std::int64_t>::max()),
              library_text(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(to_json_text(std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(to_json_text(-1), "-1");
    EXPECT_EQ(to_json_text(std::size_t{20000}), "20000");
}

TEST(JsonWrite, ValuesAndContainers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {to_json_text(true), "true"},
        {to_json_text(false), "false"},
        {to_json_text(nullptr), "null"},
        {to_json_text(Unit{}), "null"},
        {to_json_text(std::optional<std::string>{}), "null"},
        {to_json_text(std::optional<std::string>{"x\ny"}), R"("x\ny")"},
        {to_json_text(std::vector<std::string>{}), "[]"},
        {to_json_text(std::vector<std::string>{"a", "\"b\""}), R"(["a","\"b\""])"},
        {to_json_text(std::vector<std::optional<int>>{1, std::nullopt, -3}), "[1,null,-3]"},
        {to_json_text(RawJson{R"({"kept":[1,2]})"}), R"({"kept":[1,2]})"},
        {to_json_text(Json::parse(R"({"b":1.5,"a":[null,"\u00e9"]})")),
         "{\"a\":[null,\"\xC3\xA9\"],\"b\":1.5}"},
    };
    for (const auto& [written, expected] : cases) {
        EXPECT_EQ(written, expected);
    }
}

TEST(JsonWrite, ObjectMembersInTheOrderAdded) {
    std::string out;
    // An empty optional member is written as null rather than left out, and members stay in the
    // order added, not sorted.
    JsonObject(out)
        .member("zeta", std::uint64_t{7})
        .member("alpha", "t\"ext")
        .member("mid", std::vector<std::string>{"x"})
        .member("none", std::optional<bool>{})
        .member("flag", true)
        .close();
    OrderedJson same;
    same["zeta"] = 7;
    same["alpha"] = "t\"ext";
    same["mid"] = {"x"};
    same["none"] = nullptr;
    same["flag"] = true;
    EXPECT_EQ(out, same.dump());

    std::string empty = "[";
    JsonObject(empty).close();
    // JsonObject only appends to the string it is given, so the existing "[" stays in front.
    EXPECT_EQ(empty, "[{}") << "appends to what is there";
}

// The store keeps its values with objects sorted by key; answers carry them as ordered JSON
// converted value by value, which must write the same bytes as the stored value.
TEST(JsonWrite, OrderedCopyOfAStoredValueWritesTheSameBytes) {
    const char* const cases[] = {
        R"({"z":{"y":1,"b":[true,{"d":null,"c":"x"}]},"a":-2})",
        R"([0.1,1e300,-0.0,12345678901234567890,-9223372036854775808])",
        R"("caf\u00e9 \ud83d\ude00")",
        R"({})",
        R"(null)",
    };
    for (const char* text : cases) {
        const Json stored = Json::parse(text);
        // The Json value is already sorted, so the ordered copy inserts keys in that order and
        // both dumps match; numbers such as -0.0, 1e300 and the large integers must also survive
        // the copy.
        EXPECT_EQ(OrderedJson(stored).dump(), stored.dump()) << text;
        EXPECT_EQ(to_json_text(OrderedJson(stored)), stored.dump()) << text;
    }
}

}  // namespace
}  // namespace velmor::util
