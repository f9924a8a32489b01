#pragma once
// Base64 with the standard alphabet and "=" padding, on one line.

#include <cstdint>
#include <span>
#include <string>

namespace velmor::capture {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace velmor::capture
