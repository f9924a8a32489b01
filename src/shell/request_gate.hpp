#pragma once
// The gate every request of the page passes before anything runs: the bridge key, the command
// name, the split of "plugin:" names, the permission check of plugin operations, the shape of
// their arguments, and the rule that native commands serve only the application's own pages.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "shell/permissions.hpp"
#include "util/json_parse.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::shell {

// The largest request the gate reads, in bytes of its JSON text. The page's requests are a few
// kilobytes at most (an activity event with a long title and address, the settings); larger
// ones are refused before anything of them is read.
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// The refusal of a request over that size.
std::string request_too_large_text();

// The web view a request comes from.
struct Caller {
    std::string_view window_label;
    bool local_page = false;  // the committed page is one of the application's embedded pages
};

// A native command for the dispatcher.
struct CommandRoute {
    std::string name;
    // A command that reads its arguments from their text gets them so.
    std::variant<util::Json, util::JsonText> args;
};

// An operation of a plugin, granted to the caller; its arguments are a map.
struct PluginRoute {
    std::string plugin;
    std::string operation;
    util::Json args;
};

using Route = std::variant<CommandRoute, PluginRoute>;

class RequestGate {
  public:
    RequestGate(std::string bridge_key, const PermissionSet& permissions)
        : bridge_key_(std::move(bridge_key)), permissions_(&permissions) {}

    // Where a message of the page goes, or the refusal text the page receives.
    util::Result<Route> admit(std::string_view message_json, const Caller& caller) const;

  private:
    std::string bridge_key_;
    const PermissionSet* permissions_;
};

}  // namespace velmor::shell
