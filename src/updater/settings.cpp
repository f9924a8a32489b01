/*
 * Reads the updater section of the configuration into UpdaterSettings and validates its endpoints.
 * Each present, non-null member is type-checked, and the first wrong one fails the whole read.
 * Absent or null members keep their defaults, and a null section yields defaults with only the
 * current version set. check_endpoints refuses an empty endpoint list, and refuses any endpoint
 * not beginning with https unless insecure transport is allowed.
 */
#include "updater/settings.hpp"

#include <cctype>
#include <string_view>
#include <utility>

namespace velmor::updater {
namespace {

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size() + 3) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
            return false;
        }
    }
    return url.substr(scheme.size(), 3) == "://";
}

}  // namespace

util::Result<UpdaterSettings> read_updater_settings(const util::Json& section,
                                                    std::string current_version) {
    UpdaterSettings settings;
    settings.current_version = std::move(current_version);
    // A null section stands for an absent one; the defaults apply.
    if (section.is_null()) {
        return settings;
    }
    if (!section.is_object()) {
        return util::err(util::invalid_type(section, "struct Config"));
    }
    if (auto it = section.find("endpoints"); it != section.end() && !it->is_null()) {
        if (!it->is_array()) {
            return util::err(util::invalid_type(*it, "a sequence"));
        }
        // The first element that is not text ends the read with its error. Endpoints collected so
        // far are dropped with the settings.
        for (const auto& endpoint : *it) {
            auto text = util::read_string(endpoint);
            if (!text.ok()) {
                return text.failure();
            }
            settings.endpoints.push_back(std::move(text).value());
        }
    }
    if (auto it = section.find("pubkey"); it != section.end() && !it->is_null()) {
        auto text = util::read_string(*it);
        if (!text.ok()) {
            return text.failure();
        }
        settings.pubkey = std::move(text).value();
    }
    if (auto it = section.find("dangerousInsecureTransportProtocol");
        it != section.end() && !it->is_null()) {
        auto flag = util::read_bool(*it);
        if (!flag.ok()) {
            return flag.failure();
        }
        settings.allow_insecure = *flag;
    }
    return settings;
}

util::Status check_endpoints(const UpdaterSettings& settings) {
    // An empty list is refused even when insecure transport is allowed.
    if (settings.endpoints.empty()) {
        return util::err(kNoEndpoints);
    }
    // With insecure transport allowed, no endpoint's scheme is checked at all.
    if (!settings.allow_insecure) {
        for (const auto& endpoint : settings.endpoints) {
            if (!starts_with_scheme(endpoint, "https")) {
                return util::err(kInsecureEndpoint);
            }
        }
    }
    return util::ok_status();
}

}  // namespace velmor::updater
