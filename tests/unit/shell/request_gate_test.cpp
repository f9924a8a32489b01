/*
 * Exercises RequestGate::admit, which takes a raw bridge message and the calling window and either
 * refuses it with a text or gives a CommandRoute or PluginRoute. The tables fix the order of
 * checks: the size limit first, then the key, then the command name, with the shape of the
 * arguments judged only after key and grant pass, so a message with a wrong key learns nothing of
 * its arguments. Admitted commands carry util::Json arguments, except push_activity read the plain
 * way, which keeps util::JsonText.
 */
#include "shell/request_gate.hpp"

#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

// The key every accepted message carries; the wrong keys below differ from it only in the case of
// the last letter, or are empty or other text.
constexpr const char* kKey = "0123456789abcdefghij";

// Grants for window main on a local page only: store may get and opener may open_url, so store|set
// has no grant and other windows or remote pages are turned away.
PermissionSet permissions() {
    auto set = PermissionSet::parse(R"({"windows": ["main"], "origin": "local",
        "grants": {"store": ["get"], "opener": ["open_url"]}})");
    EXPECT_TRUE(set.ok()) << set.error();
    return *set;
}

// Pastes the three parts in unescaped, key, cmd and args in that order, so args may be any text,
// even invalid or over-nested JSON.
std::string message(std::string_view cmd, std::string_view args = "{}",
                    std::string_view key = kKey) {
    return R"({"key":")" + std::string(key) + R"(","cmd":")" + std::string(cmd) + R"(","args":)" +
           std::string(args) + "}";
}

TEST(RequestGate, RefusalsAndTheirTexts) {
    const PermissionSet granted = permissions();
    const RequestGate gate(kKey, granted);
    // The second field is true for a page loaded locally: main_remote is the caller that draws the
    // remote-address refusals.
    const Caller main_local{"main", true};
    const Caller main_remote{"main", false};
    const Caller other_local{"other", true};
    struct Case {
        std::string message;
        Caller caller;
        const char* refusal;
    };
    // Past the 512-level limit, arguments under a valid key and a command name are reported as
    // that command's invalid arguments; without a command name the same depth makes the whole
    // request unreadable; under a wrong key only the key is reported. The set_tracking rows show
    // the order of members does not change this.
    const Case cases[] = {
        {"not json", main_local, "request refused: invalid bridge key"},
        {"[1,2]", main_local, "request refused: invalid bridge key"},
        {R"({"cmd":"set_tracking"})", main_local, "request refused: invalid bridge key"},
        {R"({"key":7,"cmd":"set_tracking"})", main_local, "request refused: invalid bridge key"},
        {message("set_tracking", "{}", "0123456789abcdefghiJ"), main_local,
         "request refused: invalid bridge key"},
        {message("set_tracking", "{}", ""), main_local, "request refused: invalid bridge key"},
        // Arguments nested past the reader's limit: the key holder is told why.
        {message("set_tracking", std::string(600, '[') + std::string(600, ']')), main_local,
         "invalid args for command `set_tracking`: JSON nested deeper than 512 levels"},
        {message("set_tracking", std::string(600, '[') + std::string(600, ']'),
                 "0123456789abcdefghiJ"),
         main_local, "request refused: invalid bridge key"},
        // The web view writes the members in no fixed order.
        {R"({"args":)" + std::string(600, '[') + std::string(600, ']') +
             R"(,"key":"0123456789abcdefghij","cmd":"set_tracking"})",
         main_local, "invalid args for command `set_tracking`: JSON nested deeper than 512 levels"},
        {R"({"key":"0123456789abcdefghij","args":)" + std::string(600, '[') +
             std::string(600, ']') + "}",
         main_local, "request refused: unreadable request: JSON nested deeper than 512 levels"},
        // The activity sample, whose arguments go on as text, is refused alike.
        {message("push_activity", "{}", "0123456789abcdefghiJ"), main_local,
         "request refused: invalid bridge key"},
        {message("push_activity", R"({"event":{}})"), main_remote,
         "command push_activity not allowed for a page loaded from a remote address"},
        {message("push_activity",
                 R"({"event":)" + std::string(600, '[') + std::string(600, ']') + "}"),
         main_local,
         "invalid args for command `push_activity`: JSON nested deeper than 512 levels"},
        {R"({"key":"0123456789abcdefghij"})", main_local, "request refused: no command name"},
        {R"({"key":"0123456789abcdefghij","cmd":5})", main_local,
         "request refused: no command name"},
        {message("set_tracking"), main_remote,
         "command set_tracking not allowed for a page loaded from a remote address"},
        {message("plugin:store"), main_local, "invalid plugin command `plugin:store`"},
        {message("plugin:store|set"), main_local,
         "plugin:store|set not allowed: no permission grants it"},
        {message("plugin:store|get"), other_local,
         "plugin:store|get not allowed on window \"other\""},
        {message("plugin:store|get"), main_remote,
         "plugin:store|get not allowed for a page loaded from a remote address"},
        // The grant is checked before the shape of the arguments.
        {message("plugin:store|set", "[]"), main_local,
         "plugin:store|set not allowed: no permission grants it"},
        {message("plugin:store|get", "[]"), main_local,
         "invalid args for command `plugin:store|get`: invalid type: sequence, expected a map"},
    };
    for (const auto& c : cases) {
        auto route = gate.admit(c.message, c.caller);
        ASSERT_FALSE(route.ok()) << c.message;
        EXPECT_EQ(route.error(), c.refusal) << c.message;
    }
}

// A lone surrogate inside the arguments is laid to the arguments, not to the request: the error
// starts with the command's prefix and still names the surrogate.
TEST(RequestGate, UnreadableArgumentsAreReportedAsSuch) {
    const PermissionSet granted = permissions();
    const RequestGate gate(kKey, granted);
    // A lone surrogate: the text reader refuses it; the caller learns it was the arguments.
    auto route = gate.admit(message("push_activity", R"({"title":"a\ud800b"})"), {"main", true});
    ASSERT_FALSE(route.ok());
    // rfind from position 0 can only match at the start, so this checks that the error begins with
    // the prefix.
    EXPECT_EQ(route.error().rfind("invalid args for command `push_activity`: ", 0), 0u)
        << route.error();
    EXPECT_NE(route.error().find("surrogate"), std::string::npos) << route.error();
}

// plugin:store|get is split into plugin and operation, while set_tracking becomes a CommandRoute
// carrying its arguments as util::Json.
TEST(RequestGate, AdmittedRequestsAreRoutedWithTheirArguments) {
    const PermissionSet granted = permissions();
    const RequestGate gate(kKey, granted);
    auto command = gate.admit(message("set_tracking", R"({"tracking":true})"), {"main", true});
    ASSERT_TRUE(command.ok()) << command.error();
    const auto& routed = std::get<CommandRoute>(*command);
    EXPECT_EQ(routed.name, "set_tracking");
    EXPECT_EQ(std::get<util::Json>(routed.args), util::Json::parse(R"({"tracking":true})"));

    // No arguments: an empty map.
    auto bare =
        gate.admit(R"({"key":"0123456789abcdefghij","cmd":"plugin:store|get"})", {"main", true});
    ASSERT_TRUE(bare.ok()) << bare.error();
    const auto& plugin = std::get<PluginRoute>(*bare);
    EXPECT_EQ(plugin.plugin, "store");
    EXPECT_EQ(plugin.operation, "get");
    // A message with no args member is given an empty object.
    EXPECT_EQ(plugin.args, util::Json::object());
}

// push_activity in a message read the plain way keeps its arguments as util::JsonText, text taken
// from the message; it is compared by parsing both sides, so spaces around it do not matter.
TEST(RequestGate, TheActivitySampleGoesOnAsItsArgumentsText) {
    const PermissionSet granted = permissions();
    const RequestGate gate(kKey, granted);
    const std::string args = R"({"event":{"app_name":"a \"b\"","metadata":null}})";
    // Members in any order, spaces between tokens: the arguments exactly as written.
    for (const auto& text :
         {message("push_activity", args),
          R"({"args": )" + args + R"( ,"cmd":"push_activity","key":"0123456789abcdefghij"})"}) {
        auto route = gate.admit(text, {"main", true});
        ASSERT_TRUE(route.ok()) << route.error();
        const auto& command = std::get<CommandRoute>(*route);
        EXPECT_EQ(command.name, "push_activity");
        ASSERT_TRUE(std::holds_alternative<util::JsonText>(command.args)) << text;
        const auto& kept = std::get<util::JsonText>(command.args).text;
        EXPECT_EQ(util::Json::parse(kept), util::Json::parse(args)) << kept;
    }
    // Messages read the general way get their arguments as JSON: an escaped name, another
    // member, a member written twice, no arguments, text after the message, another command.
    struct Case {
        std::string message;
        util::Json args;
    };
    // Each row leaves the plain reading: an escaped letter in the command name, an extra member,
    // args written twice (the last counts, as the expected value shows), no args, or another
    // command; all end as util::Json.
    const Case cases[] = {
        {R"({"key":"0123456789abcdefghij","cmd":"push\u005factivity","args":)" + args + "}",
         util::Json::parse(args)},
        {R"({"key":"0123456789abcdefghij","cmd":"push_activity","id":1,"args":)" + args + "}",
         util::Json::parse(args)},
        {R"({"key":"0123456789abcdefghij","cmd":"push_activity","args":{},"args":)" + args + "}",
         util::Json::parse(args)},
        {R"({"key":"0123456789abcdefghij","cmd":"push_activity"})", util::Json::object()},
        {message("set_tracking", R"({"tracking":true})"),
         util::Json::parse(R"({"tracking":true})")},
    };
    for (const auto& c : cases) {
        auto route = gate.admit(c.message, {"main", true});
        ASSERT_TRUE(route.ok()) << c.message << ": " << route.error();
        const auto& command = std::get<CommandRoute>(*route);
        ASSERT_TRUE(std::holds_alternative<util::Json>(command.args)) << c.message;
        EXPECT_EQ(std::get<util::Json>(command.args), c.args) << c.message;
    }
    // Text after the message is refused as before.
    EXPECT_FALSE(gate.admit(message("push_activity", args) + " x", {"main", true}).ok());
}

// A message of exactly kMaxRequestBytes is admitted; one byte more is refused with the size text
// whatever it holds, even a wrong key or no JSON at all, so the size is checked first.
TEST(RequestGate, ARequestOverTheSizeLimitIsRefusedWhateverItHolds) {
    const PermissionSet granted = permissions();
    const RequestGate gate(kKey, granted);
    const std::string envelope = message("record_app_focus", R"({"appName":""})");
    // The x's go between quotes the envelope already counts, so the limit minus the envelope's
    // length with an empty appName brings at_limit to exactly the limit.
    const std::size_t room = kMaxRequestBytes - envelope.size();
    const std::string at_limit =
        message("record_app_focus", R"({"appName":")" + std::string(room, 'x') + R"("})");
    ASSERT_EQ(at_limit.size(), kMaxRequestBytes);
    EXPECT_TRUE(gate.admit(at_limit, {"main", true}).ok());
    // One x over, a title alone as long as the limit, bare brackets, and a wrong key padded with
    // spaces: each is over the limit by at least one byte.
    const std::string texts[] = {
        message("record_app_focus", R"({"appName":")" + std::string(room + 1, 'x') + R"("})"),
        message("push_activity",
                R"({"event":{"title":")" + std::string(kMaxRequestBytes, 'x') + R"("}})"),
        std::string(kMaxRequestBytes + 1, '['),  // not even JSON
        message("record_app_focus", "{}", "wrong key") + std::string(kMaxRequestBytes, ' '),
    };
    for (const auto& text : texts) {
        auto route = gate.admit(text, {"main", true});
        ASSERT_FALSE(route.ok());
        EXPECT_EQ(route.error(), "request refused: the request is larger than 1048576 bytes");
    }
}

}  // namespace
}  // namespace velmor::shell
