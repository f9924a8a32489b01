/*
 * Checks that the fast encoders, encode_event_arguments for a whole arguments object and
 * encode_event_object for a bare event, either produce exactly the text the general path produces
 * or decline with an empty optional. The general path here is parse_json, then
 * read_activity_event, then encode_event. The first test feeds events the fast readers must take
 * and compares their output with the general reader's, byte for byte. The second feeds inputs they
 * must refuse, so that the general reader's text or error is the one that counts.
 */
#include "state/event_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "state/activity_queue.hpp"
#include "util/json_parse.hpp"

namespace velmor::state {
namespace {

// What the general reader makes of the same arguments: the encoded event, or "ERR:" + why.
std::string general_reading(const std::string& args_json) {
    // Any parse failure becomes "ERR:" plus the parser's message, so every input yields a string
    // the fast output can be compared with.
    auto args = util::parse_json(args_json);
    if (!args.ok()) {
        return "ERR:" + args.error();
    }
    // The arguments must be an object holding an "event" member; anything else reads as the fixed
    // text "ERR:no event".
    if (!args->is_object() || !args->contains("event")) {
        return "ERR:no event";
    }
    // Only the "event" member is read, so other members of the arguments never reach
    // read_activity_event here.
    auto event = read_activity_event((*args)["event"]);
    return event.ok() ? encode_event(*event) : "ERR:" + event.error();
}

// Wraps an event in the arguments object; for example, args_of("{}") gives {"event":{}}.
std::string args_of(const std::string& event_json) {
    return R"({"event":)" + event_json + "}";
}

// Every field of an accepted event, with no braces and no metadata, so that a case can append
// ,"metadata":... and then close the brace itself.
const std::string kFields =
    R"("event_type":"app_usage","app_name":"Code","window_title":"main.cpp","url":null,)"
    R"("duration_seconds":10,"timestamp":"2026-12-14T06:00:00.000Z")";

struct Case {
    const char* name;
    std::string event_json;
};

// Events written the way the page writes them: the fast reader takes each, and its text is the
// general reader's byte for byte.
TEST(EncodeEventArguments, PlainEventsGiveTheGeneralReadersText) {
    const Case cases[] = {
        {"no metadata", "{" + kFields + "}"},
        {"metadata null", "{" + kFields + R"(,"metadata":null})"},
        {"members in another order, spaces between tokens",
         R"( { "timestamp" : "t" , "window_title":"w", "app_name" : "a","event_type":"e" } )"},
        {"url and duration absent", R"({"event_type":"e","app_name":"a","window_title":"w",)"
                                    R"("timestamp":"t"})"},
        {"url text, duration 0 and the largest count",
         R"({"event_type":"e","app_name":"a","window_title":"w","url":"https://x.test/a?b=1",)"
         R"("duration_seconds":4294967295,"timestamp":"t"})"},
        {"escapes the writer writes the same way",
         R"({"event_type":"e","app_name":"a\"b\\c","window_title":"t\b\f\n\r\tx\u0001\u001f",)"
         R"("timestamp":"t"})"},
        {"UTF-8 and DEL unescaped",
         "{\"event_type\":\"e\",\"app_name\":\"Café – 日本 😀\x7f\",\"window_title\":\"w\","
         "\"timestamp\":\"t\"}"},
        {"metadata keys out of order, at every level",
         "{" + kFields +
             R"(,"metadata":{"z":1,"anomaly":{"repetitive_input":false,"details":["b","a"],)"
             R"("mouse_no_clicks":true},"b":[{"y":null,"x":-3}],"":0}})"},
        {"metadata of every kind",
         "{" + kFields +
             R"(,"metadata":[true,false,null,0,-7,123456789012345678,"s",[],{},[[]],{"a":{}}]})"},
        {"metadata a bare text", "{" + kFields + R"(,"metadata":"only text"})"},
        {"keys that sort by byte, not by letter case",
         "{" + kFields + R"(,"metadata":{"b":1,"B":2,"é":3,"a":4}})"},
    };
    for (const auto& c : cases) {
        const auto args = args_of(c.event_json);
        const auto fast = encode_event_arguments(args);
        // ASSERT stops at the first declined case, because dereferencing an empty fast would be
        // undefined.
        ASSERT_TRUE(fast.has_value()) << c.name;
        EXPECT_EQ(*fast, general_reading(args)) << c.name;
        // A queue file's record: the event object alone, read the same way.
        EXPECT_EQ(encode_event_object(c.event_json), fast) << c.name;
        // Reading the encoded text back must reproduce it unchanged, so the encoder's output is
        // itself a plain event.
        EXPECT_EQ(encode_event_object(*fast), fast) << c.name << ": the encoded form reads back";
    }
}

// Anything else is left to the general reader, whose answer or error text then stands. Taking
// any of these would give another text than the general reader's, or no error where it has one.
TEST(EncodeEventArguments, LeavesEverythingElseToTheGeneralReader) {
    // Some of these inputs are valid JSON that the general reader accepts but would re-encode
    // differently, for example \/ or 1.5. The others are errors whose message must come from the
    // general reader.
    const Case cases[] = {
        {"escaped slash", "{" + kFields + R"(,"metadata":"a\/b"})"},
        {"escape of a printable character", "{" + kFields + R"(,"metadata":"\u0041"})"},
        {"upper-case hex", "{" + kFields + R"(,"metadata":"\u001F"})"},
        {"long form of a short escape", "{" + kFields + R"(,"metadata":"\u000a"})"},
        {"escaped key in the metadata", "{" + kFields + R"(,"metadata":{"\u0001":1}})"},
        {"surrogate pair escape", "{" + kFields + R"(,"metadata":"\ud83d\ude00"})"},
        {"fraction", "{" + kFields + R"(,"metadata":1.5})"},
        {"exponent", "{" + kFields + R"(,"metadata":1e3})"},
        {"minus zero", "{" + kFields + R"(,"metadata":-0})"},
        {"leading zero", "{" + kFields + R"(,"metadata":01})"},
        {"integer beyond 64 bits", "{" + kFields + R"(,"metadata":123456789012345678901})"},
        {"duration 2^32", R"({"event_type":"e","app_name":"a","window_title":"w",)"
                          R"("duration_seconds":4294967296,"timestamp":"t"})"},
        {"duration negative", R"({"event_type":"e","app_name":"a","window_title":"w",)"
                              R"("duration_seconds":-1,"timestamp":"t"})"},
        {"duration as text", R"({"event_type":"e","app_name":"a","window_title":"w",)"
                             R"("duration_seconds":"10","timestamp":"t"})"},
        {"field of the wrong kind", R"({"event_type":1,"app_name":"a","window_title":"w",)"
                                    R"("timestamp":"t"})"},
        {"required field missing", R"({"event_type":"e","app_name":"a","timestamp":"t"})"},
        {"url false", R"({"event_type":"e","app_name":"a","window_title":"w","url":false,)"
                      R"("timestamp":"t"})"},
        {"member named twice", "{" + kFields + R"(,"app_name":"b"})"},
        {"metadata key named twice", "{" + kFields + R"(,"metadata":{"a":1,"a":2}})"},
        {"another member", "{" + kFields + R"(,"extra":1})"},
        {"event as an array", R"(["e","a","w",null,null,"t",null])"},
        {"unclosed text", R"({"event_type":"e)"},
        {"control character inside a text",
         "{\"event_type\":\"a\x01\",\"app_name\":\"a\","
         "\"window_title\":\"w\",\"timestamp\":\"t\"}"},
        {"invalid UTF-8",
         "{\"event_type\":\"\xc3\",\"app_name\":\"a\",\"window_title\":\"w\","
         "\"timestamp\":\"t\"}"},
        {"nested deeper than the fast reader goes",
         "{" + kFields + ",\"metadata\":" + std::string(40, '[') + std::string(40, ']') + "}"},
        {"trailing comma", "{" + kFields + ",}"},
        {"truncated literal", "{" + kFields + R"(,"metadata":tru})"},
    };
    for (const auto& c : cases) {
        // Both entry points must decline each case: the wrapped form and the bare event alike.
        EXPECT_FALSE(encode_event_arguments(args_of(c.event_json)).has_value()) << c.name;
        EXPECT_FALSE(encode_event_object(c.event_json).has_value()) << c.name;
    }
    // The bare event reader must also refuse anything after the closing brace.
    EXPECT_FALSE(encode_event_object("{" + kFields + "} x"));
    // The arguments themselves: another member beside the event, text after them.
    EXPECT_FALSE(encode_event_arguments(R"({"event":{)" + kFields + R"(},"x":1})"));
    EXPECT_FALSE(encode_event_arguments(R"({"event":{)" + kFields + "}} x"));
    // With no event member, the general reader answers "ERR:no event", so the fast reader must not
    // give any text.
    EXPECT_FALSE(encode_event_arguments("{}"));
}

}  // namespace
}  // namespace velmor::state
