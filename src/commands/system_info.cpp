#include "commands/system_info.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "util/json_write.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmor::commands {

HostNameSources system_host_name_sources() {
    HostNameSources sources;
    sources.env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    sources.read_file = [](const char* path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        return bytes;
    };
    return sources;
}

std::string resolve_host_name(const HostNameSources& sources) {
    constexpr std::size_t kMaxChars = 255;
    auto usable = [](const std::optional<std::string>& raw) -> std::optional<std::string> {
        if (!raw || !util::is_valid_utf8(*raw)) {
            return std::nullopt;
        }
        const std::string_view trimmed = util::trim_white_space(*raw);
        if (trimmed.empty()) {
            return std::nullopt;
        }
        return std::string(util::take_code_points(trimmed, kMaxChars));
    };
    for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
        if (auto name = usable(sources.env(variable))) {
            return *name;
        }
    }
    if (auto name = usable(sources.read_file("/etc/hostname"))) {
        return *name;
    }
    return "desktop-agent";
}

DeviceInfo device_info(std::string host_name, const platform::Services& services) {
    return {std::move(host_name), services.os_name, services.arch_name};
}

void write_json(std::string& out, const DeviceInfo& info) {
    util::JsonObject(out)
        .member("hostname", info.hostname)
        .member("os", info.os)
        .member("arch", info.arch)
        .close();
}

}  // namespace velmor::commands
