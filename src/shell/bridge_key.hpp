#pragma once
// The secret every request of the page must carry: 16 random bytes from the OS, in Z85.

#include <array>
#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace velmor::shell {

// Z85 (ZeroMQ RFC 32) of a byte count that is a multiple of 4: 5 characters per 4 bytes.
std::string z85_encode(const std::uint8_t* bytes, std::size_t size);

// 20 characters; an error when the OS random source fails.
util::Result<std::string> make_bridge_key();

// Compares in time independent of where the texts differ.
bool keys_equal(const std::string& expected, const std::string& given);

}  // namespace velmor::shell
