#include "updater/updater.hpp"

#include <algorithm>
#include <cctype>

#include "updater/http_client.hpp"
#include "updater/installer_file.hpp"
#include "updater/signature.hpp"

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

HttpOptions http_options(const UpdaterSettings& settings, std::string accept) {
    HttpOptions options;
    options.allow_insecure = settings.allow_insecure;
    options.accept = std::move(accept);
    options.user_agent = "VelmorDesk-Agent/" + settings.current_version + " (updater)";
    options.ca_file = settings.ca_file;
    return options;
}

}  // namespace

util::Result<UpdaterSettings> read_updater_settings(const util::Json& section,
                                                    std::string current_version) {
    UpdaterSettings settings;
    settings.current_version = std::move(current_version);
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
        for (const auto& endpoint : *it) {
            auto text = util::read_string(endpoint);
            if (!text.ok()) {
                return util::err(text.error());
            }
            settings.endpoints.push_back(std::move(text).value());
        }
    }
    if (auto it = section.find("pubkey"); it != section.end() && !it->is_null()) {
        auto text = util::read_string(*it);
        if (!text.ok()) {
            return util::err(text.error());
        }
        settings.pubkey = std::move(text).value();
    }
    if (auto it = section.find("dangerousInsecureTransportProtocol");
        it != section.end() && !it->is_null()) {
        auto flag = util::read_bool(*it);
        if (!flag.ok()) {
            return util::err(flag.error());
        }
        settings.allow_insecure = *flag;
    }
    return settings;
}

util::Result<Updater> Updater::build(UpdaterSettings settings) {
    if (settings.endpoints.empty()) {
        return util::err(kNoEndpoints);
    }
    if (!settings.allow_insecure) {
        for (const auto& endpoint : settings.endpoints) {
            if (!starts_with_scheme(endpoint, "https")) {
                return util::err(kInsecureEndpoint);
            }
        }
    }
    return Updater(std::move(settings));
}

util::Result<std::optional<Release>> Updater::check() const {
    std::string last_error = kNoValidRelease;
    const auto current = parse_version(settings_.current_version);
    if (!current) {
        return util::err("the running version is not a semantic version");
    }
    for (const auto& endpoint : settings_.endpoints) {
        const auto url = fill_placeholders(endpoint, settings_.current_version, settings_.platform);
        auto options = http_options(settings_, "application/json");
        options.max_body = std::size_t{1} << 20;
        auto response = http_get(url, options);
        if (!response.ok()) {
            last_error = response.error();
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            last_error = kNoValidRelease;
            continue;
        }
        const auto& body = response->body;
        auto release = parse_manifest(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
            settings_.platform);
        if (!release.ok()) {
            last_error = release.error();
            continue;
        }
        if (compare_versions(release->version, *current) > 0) {
            return std::optional<Release>(std::move(release).value());
        }
        return std::optional<Release>();
    }
    return util::err(last_error);
}

util::Result<std::vector<std::uint8_t>> Updater::download_verified(const Release& release) const {
    auto options = http_options(settings_, "application/octet-stream");
    options.max_body = kMaxDownloadBytes;
    auto response = http_get(release.url, options);
    if (!response.ok()) {
        return util::err(response.error());
    }
    if (response->status < 200 || response->status > 299) {
        return util::err("Download request failed with status: " +
                         status_with_reason(response->status));
    }
    if (auto verified = verify_signature(response->body, release.signature, settings_.pubkey);
        !verified.ok()) {
        return util::err(verified.error());
    }
    return std::move(response->body);
}

util::Status Updater::install(const Release& release, std::span<const std::uint8_t> verified,
                              const InstallHooks& hooks) const {
    if (!is_debian_package(verified)) {
        return util::err("invalid updater binary format");
    }
    auto path = write_private_installer(verified, installer_file_name(release.version));
    if (!path.ok()) {
        return util::err(kInstallFailed);
    }
    const Launch launch = hooks.open_with_default_handler(*path);
    if (launch != Launch::Launched) {
        remove_private_installer(*path);
        return util::err(launch == Launch::NoHandler ? kNoHandler : kInstallFailed);
    }
    hooks.end_process();
    return util::ok_status();
}

}  // namespace velmor::updater
