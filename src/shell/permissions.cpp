/*
 * Matches window labels against wildcard patterns and holds the grants of one permission set.
 * parse reads windows, origin and grants from JSON and files every plugin operation under the key
 * "plugin|operation" with one shared Grant. check then looks up that key, applies the local-only
 * rule and tries each window pattern in turn.
 */
#include "shell/permissions.hpp"

#include "util/json_parse.hpp"

namespace velmor::shell {

// '*' matches any run of characters, '?' any one, and other characters match themselves; on a
// mismatch the last star takes one more character and matching resumes after it. Tracing "a*c" on
// "abbc": the star first takes nothing, 'c' fails against each 'b' and the star widens each time,
// then 'c' matches the last character.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // A star in the pattern is a wildcard even where the text holds a '*' of its own.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest; anything else left means the text
    // ran out first, so an empty pattern matches only an empty text.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

util::Result<PermissionSet> PermissionSet::parse(std::string_view json_text) {
    const auto parsed = util::parse_json(json_text);
    if (!parsed.ok() || !parsed->is_object()) {
        return util::err("permission set: not a JSON object");
    }
    const util::Json& doc = *parsed;
    const auto windows = doc.find("windows");
    const auto origin = doc.find("origin");
    const auto grants = doc.find("grants");
    if (windows == doc.end() || !windows->is_array() || origin == doc.end() ||
        !origin->is_string() || grants == doc.end() || !grants->is_object()) {
        return util::err("permission set: expected windows, origin and grants");
    }
    Grant grant;
    for (const auto& pattern : *windows) {
        if (!pattern.is_string()) {
            return util::err("permission set: window patterns must be texts");
        }
        grant.window_patterns.push_back(pattern.get<std::string>());
    }
    const auto origin_kind = origin->get<std::string>();
    if (origin_kind != "local" && origin_kind != "any") {
        return util::err("permission set: origin must be \"local\" or \"any\"");
    }
    grant.local_only = origin_kind == "local";

    PermissionSet set;
    for (const auto& [plugin, operations] : grants->items()) {
        if (!operations.is_array()) {
            return util::err("permission set: operations of " + plugin + " must be a list");
        }
        for (const auto& operation : operations) {
            if (!operation.is_string()) {
                return util::err("permission set: operation names must be texts");
            }
            const auto key = plugin + "|" + operation.get<std::string>();
            // emplace keeps the first entry, so the same operation listed twice under a plugin is
            // an error.
            if (!set.grants_.emplace(key, grant).second) {
                return util::err("permission set: " + key + " is granted twice");
            }
        }
    }
    return set;
}

bool PermissionSet::contains(std::string_view plugin, std::string_view operation) const {
    // Answers only whether the operation is granted at all; the origin and window rules that check
    // applies are not consulted.
    return grants_.find(std::string(plugin) + "|" + std::string(operation)) != grants_.end();
}

util::Status PermissionSet::check(std::string_view plugin, std::string_view operation,
                                  std::string_view window_label, bool local_page) const {
    const std::string name = std::string(plugin) + "|" + std::string(operation);
    const auto found = grants_.find(name);
    if (found == grants_.end()) {
        return util::err("plugin:" + name + " not allowed: no permission grants it");
    }
    // Origin is tested before the window patterns, and an empty windows list refuses every window.
    if (found->second.local_only && !local_page) {
        return util::err("plugin:" + name + " not allowed for a page loaded from a remote address");
    }
    for (const auto& pattern : found->second.window_patterns) {
        if (wildcard_match(pattern, window_label)) {
            return util::ok_status();
        }
    }
    return util::err("plugin:" + name + " not allowed on window \"" + std::string(window_label) +
                     "\"");
}

}  // namespace velmor::shell
