#pragma once
// Idle time and device information.

#include <functional>
#include <optional>
#include <string>

#include "platform/services.hpp"

namespace velmor::commands {

// Where the host name may come from: environment variables and a file's bytes.
struct HostNameSources {
    std::function<std::optional<std::string>(const char* name)> env;
    std::function<std::optional<std::string>(const char* path)> read_file;
};

HostNameSources system_host_name_sources();

// COMPUTERNAME, HOSTNAME, the file /etc/hostname, then "desktop-agent"; each trimmed of Unicode
// white space, skipped when unset, not UTF-8 or empty; cut to 255 characters.
std::string resolve_host_name(const HostNameSources& sources);

struct DeviceInfo {
    std::string hostname;
    std::string os;
    std::string arch;
};

DeviceInfo device_info(std::string host_name, const platform::Services& services);

// {"hostname":…,"os":…,"arch":…}
void write_json(std::string& out, const DeviceInfo& info);

}  // namespace velmor::commands
