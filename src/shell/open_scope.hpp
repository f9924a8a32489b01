#pragma once
// Which addresses the shell plugin's open operation admits when the configuration enables
// opening without a pattern of its own.

#include <string_view>

namespace velmor::shell {

inline constexpr const char* kDefaultOpenScope = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool open_scope_admits(std::string_view address);

}  // namespace velmor::shell
