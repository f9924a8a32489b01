/*
 * Tests read_activity_event, which turns parsed JSON, an object or a seven-element array, into an
 * event or an exact error text, and write_activity_event, which writes an event as one object with
 * a fixed member order. Members are read in ascending key order, each kind checked before any
 * missing field is named; duration_seconds must fit an unsigned 32-bit integer; metadata is kept
 * as the JSON library's own dump of the value, whatever its kind.
 */
#include "state/activity_event.hpp"

#include <gtest/gtest.h>

namespace velmor::state {
namespace {

using util::Json;

struct ReadCase {
    const char* name;
    const char* json;
    const char* error;  // empty: accepted
};

// A missing field is named as event_type even when app_name, earlier in key order, is missing too;
// a short array names the seven elements it needs, a long one asks for fewer.
TEST(ReadActivityEvent, ErrorsTable) {
    const ReadCase cases[] = {
        {"minimal object",
         R"({"event_type":"idle","app_name":"a","window_title":"t","timestamp":"x"})", ""},
        {"missing both event_type and app_name names event_type",
         R"({"window_title":"t","timestamp":"x"})", "missing field `event_type`"},
        {"kinds are checked before required fields",
         R"({"event_type":1,"window_title":"t","timestamp":"x"})",
         "invalid type: integer `1`, expected a string"},
        {"members read in ascending key order: app_name before event_type",
         R"({"event_type":1,"app_name":2,"window_title":"t","timestamp":"x"})",
         "invalid type: integer `2`, expected a string"},
        {"duration -1", R"({"event_type":"a","app_name":"a","window_title":"t","timestamp":"x",
           "duration_seconds":-1})",
         "invalid value: integer `-1`, expected u32"},
        {"duration 2^32", R"({"event_type":"a","app_name":"a","window_title":"t","timestamp":"x",
           "duration_seconds":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"duration 10.5", R"({"event_type":"a","app_name":"a","window_title":"t","timestamp":"x",
           "duration_seconds":10.5})",
         "invalid type: floating point `10.5`, expected u32"},
        {"duration 0 and max", R"({"event_type":"a","app_name":"a","window_title":"t",
           "timestamp":"x","duration_seconds":4294967295})",
         ""},
        {"url of wrong kind", R"({"event_type":"a","app_name":"a","window_title":"t",
           "timestamp":"x","url":5})",
         "invalid type: integer `5`, expected a string"},
        {"null required text", R"({"event_type":null,"app_name":"a","window_title":"t",
           "timestamp":"x"})",
         "invalid type: null, expected a string"},
        {"six-element array", R"(["a","b","c",null,null,"t"])",
         "invalid length 6, expected struct ActivityEvent with 7 elements"},
        {"empty array", "[]", "invalid length 0, expected struct ActivityEvent with 7 elements"},
        {"eight-element array", R"(["a","b","c",null,null,"t",null,1])",
         "invalid length 8, expected fewer elements in array"},
        {"seven-element array", R"(["a","b","c","u",10,"t",{"k":1}])", ""},
        {"array element of wrong kind", R"(["a",2,"c",null,null,"t",null])",
         "invalid type: integer `2`, expected a string"},
        {"number", "5", "invalid type: integer `5`, expected struct ActivityEvent"},
        {"string", R"("e")", "invalid type: string \"e\", expected struct ActivityEvent"},
        {"null", "null", "invalid type: null, expected struct ActivityEvent"},
    };
    for (const auto& c : cases) {
        auto r = read_activity_event(Json::parse(c.json));
        // An empty error string marks a case that must be accepted.
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error());
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

// An absent optional member and an explicit null write the same null, and a member outside the
// event such as extra is not kept.
TEST(WriteActivityEvent, MissingAndNullBothWriteNullAndExtraMembersAreDropped) {
    auto missing = read_activity_event(Json::parse(
        R"({"timestamp":"2026-01-01T00:00:00.000Z","event_type":"app_usage","app_name":"Ed",
            "window_title":"doc \"1\"","extra":true})"));
    auto nulls = read_activity_event(Json::parse(
        R"({"timestamp":"2026-01-01T00:00:00.000Z","event_type":"app_usage","app_name":"Ed",
            "window_title":"doc \"1\"","url":null,"duration_seconds":null,"metadata":null})"));
    ASSERT_TRUE(missing.ok());
    ASSERT_TRUE(nulls.ok());
    // The written order is fixed, not the input's: event_type, app_name, window_title, url,
    // duration_seconds, timestamp, metadata, with quotes inside strings escaped again.
    const std::string expected =
        R"({"event_type":"app_usage","app_name":"Ed","window_title":"doc \"1\"","url":null,)"
        R"("duration_seconds":null,"timestamp":"2026-01-01T00:00:00.000Z","metadata":null})";
    std::string a;
    write_activity_event(*missing, a);
    std::string b;
    write_activity_event(*nulls, b);
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

TEST(WriteActivityEvent, MetadataObjectsComeBackWithKeysAscending) {
    // The array form gives the fields in the written order: event_type, app_name, window_title,
    // url, duration, timestamp, metadata.
    auto e = read_activity_event(Json::parse(
        R"(["url_visit","B","t","https://x.test/",10,"ts",
            {"zeta":1,"anomaly":{"z":[{"b":1,"a":2}],"a":false},"beta":null}])"));
    ASSERT_TRUE(e.ok());
    std::string out;
    write_activity_event(*e, out);
    // Objects are sorted by key at every depth, inside arrays too, while array elements keep their
    // order.
    EXPECT_EQ(out,
              R"({"event_type":"url_visit","app_name":"B","window_title":"t",)"
              R"("url":"https://x.test/","duration_seconds":10,"timestamp":"ts",)"
              R"("metadata":{"anomaly":{"a":false,"z":[{"a":2,"b":1}]},"beta":null,"zeta":1}})");
}

TEST(WriteActivityEvent, MetadataIsWrittenExactlyAsTheJsonLibraryWritesIt) {
    // Escapes, control characters, the signed 64-bit minimum and the unsigned maximum, 1e300, -0.0
    // and 2.0 each come back in the library's own form, and a null, string or number is accepted
    // as metadata too.
    const char* values[] = {
        R"(null)",
        R"({"anomaly":{"details":["typing \"steady\"\n","\u0001\u001f\u007f"],"no_app_switch":true}})",
        R"([-9223372036854775808,18446744073709551615,0,-1,1.5,1e300,-0.0,2.0])",
        R"({"z":{},"a":[],"m":[[[{"\u00e9\ud83d\ude00":"\t\b\f\r\\/"}]]],"k":false})",
        R"("plain")",
        R"(12)",
    };
    for (const char* text : values) {
        const Json value = Json::parse(text);
        // nullptr for url and duration: both optional members null in the array form.
        auto e = read_activity_event(Json::array({"t", "a", "w", nullptr, nullptr, "ts", value}));
        ASSERT_TRUE(e.ok()) << text;
        EXPECT_EQ(e->metadata, value.dump()) << text;
    }
}

// Nothing to write still gives a JSON array, with no spaces.
TEST(WriteActivityEvents, EmptyListIsBrackets) {
    EXPECT_EQ(write_activity_events({}), "[]");
}

}  // namespace
}  // namespace velmor::state
