#pragma once
// Base64 with the standard alphabet and "=" padding, on one line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmor::capture {

// `quote`, when given, goes before and after the text (one allocation for the whole).
std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view quote = {});

}  // namespace velmor::capture
