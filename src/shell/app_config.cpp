#include "shell/app_config.hpp"

#include <cctype>

#include "util/json_parse.hpp"

namespace velmor::shell {
namespace {

using util::Json;

util::Result<std::string> text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return util::err(std::string("application config: `") + key + "` must be a text");
    }
    return found->get<std::string>();
}

util::Result<WindowConfig> read_window(const Json& object, const std::string& default_title) {
    if (!object.is_object()) {
        return util::err("application config: a window must be an object");
    }
    WindowConfig window;
    auto label = text_member(object, "label");
    auto url = text_member(object, "url");
    if (!label.ok()) {
        return label.failure();
    }
    if (!url.ok()) {
        return url.failure();
    }
    window.label = *label;
    window.url = *url;
    window.title = object.value("title", default_title);
    auto number = [&](const char* key, int& slot) -> bool {
        const auto found = object.find(key);
        if (found == object.end()) {
            return true;
        }
        if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 100000) {
            return false;
        }
        slot = found->get<int>();
        return true;
    };
    if (!number("width", window.width) || !number("height", window.height) ||
        !number("minWidth", window.min_width) || !number("minHeight", window.min_height)) {
        return util::err("application config: window sizes must be whole numbers");
    }
    window.center = object.value("center", window.center);
    window.resizable = object.value("resizable", window.resizable);
    window.maximizable = object.value("maximizable", window.maximizable);
    window.minimizable = object.value("minimizable", window.minimizable);
    window.closable = object.value("closable", window.closable);
    window.decorations = object.value("decorations", window.decorations);
    window.visible = object.value("visible", window.visible);
    window.focus = object.value("focus", window.focus);
    return window;
}

// "directive source source; directive source"; "$bridgeOrigin" stands for the bridge origin.
util::Result<std::string> build_policy(const Json& directives, const std::string& bridge_origin) {
    if (!directives.is_array()) {
        return util::err("application config: `contentSecurityPolicy` must be a list");
    }
    std::string policy;
    for (const auto& directive : directives) {
        if (!directive.is_array() || directive.empty()) {
            return util::err("application config: a policy directive must be a non-empty list");
        }
        if (!policy.empty()) {
            policy += "; ";
        }
        bool first = true;
        for (const auto& part : directive) {
            if (!part.is_string()) {
                return util::err("application config: policy sources must be texts");
            }
            auto text = part.get<std::string>();
            if (text == "$bridgeOrigin") {
                text = bridge_origin;
            }
            policy += (first ? "" : " ") + text;
            first = false;
        }
    }
    return policy;
}

}  // namespace

bool is_semantic_version(std::string_view version) {
    int parts = 0;
    std::size_t i = 0;
    while (i <= version.size()) {
        std::size_t start = i;
        while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
            ++i;
        }
        if (i == start || (version[start] == '0' && i - start > 1)) {
            return false;
        }
        ++parts;
        if (i == version.size()) {
            break;
        }
        if (version[i] != '.') {
            return false;
        }
        ++i;
    }
    return parts == 3;
}

util::Result<AppConfig> parse_app_config(std::string_view json_text) {
    const auto parsed = util::parse_json(json_text);
    if (!parsed.ok() || !parsed->is_object()) {
        return util::err("application config: not a JSON object");
    }
    const Json& doc = *parsed;
    AppConfig config;
    for (auto [key, slot] :
         {std::pair{"productTitle", &config.product_title},
          std::pair{"appVersion", &config.version},
          std::pair{"bundleIdentifier", &config.identifier}, std::pair{"author", &config.author},
          std::pair{"description", &config.description},
          std::pair{"bridgeOrigin", &config.bridge_origin}}) {
        auto value = text_member(doc, key);
        if (!value.ok()) {
            return value.failure();
        }
        *slot = *value;
    }
    if (!is_semantic_version(config.version)) {
        return util::err("application config: `appVersion` is not a semantic version");
    }
    const auto windows = doc.find("windows");
    if (windows == doc.end() || !windows->is_array()) {
        return util::err("application config: `windows` must be a list");
    }
    for (const auto& entry : *windows) {
        auto window = read_window(entry, config.product_title);
        if (!window.ok()) {
            return window.failure();
        }
        config.windows.push_back(std::move(window).value());
    }
    const auto policy = doc.find("contentSecurityPolicy");
    auto built = build_policy(policy == doc.end() ? Json() : *policy, config.bridge_origin);
    if (!built.ok()) {
        return built.failure();
    }
    config.content_security_policy = *built;
    config.plugins = doc.value("plugins", Json::object());
    if (const auto icon = doc.find("icon"); icon != doc.end() && icon->is_string()) {
        config.icon_file = icon->get<std::string>();
    }
    return config;
}

}  // namespace velmor::shell
