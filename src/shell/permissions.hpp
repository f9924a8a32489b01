#pragma once
// The plugin operations granted to the page: which operation, which window labels (wildcard
// patterns) and whether only the application's own embedded pages may call it. Fixed at start-up.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmor::shell {

// '*' matches any run of characters, '?' one character; everything else matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct Grant {
    std::vector<std::string> window_patterns;
    bool local_only = true;
};

class PermissionSet {
  public:
    // Reads {"windows": [...], "origin": "local"|"any", "grants": {plugin: [operation...]}}.
    static util::Result<PermissionSet> parse(std::string_view json_text);

    std::size_t size() const { return grants_.size(); }
    bool contains(std::string_view plugin, std::string_view operation) const;

    // Success when a grant for plugin|operation admits the calling window and page; otherwise
    // the refusal text the page receives.
    util::Status check(std::string_view plugin, std::string_view operation,
                       std::string_view window_label, bool local_page) const;

  private:
    std::map<std::string, Grant, std::less<>> grants_;  // "plugin|operation"
};

}  // namespace velmor::shell
