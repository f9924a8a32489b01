#pragma once
// The shipped application configuration (config/app.json) as its text, built into the host.

#include <string_view>

namespace velmor::command_host {

extern const std::string_view kShippedAppConfig;

}  // namespace velmor::command_host
