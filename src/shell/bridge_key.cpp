/*
 * Makes the bridge key from 16 bytes of the OS random source, encoded by z85_encode into 20
 * characters, and compares a presented key with keys_equal.
 */
#include "shell/bridge_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace velmor::shell {

std::string z85_encode(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::string out;
    out.reserve(size / 4 * 5);
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        // The 4 bytes are read as one big-endian 32-bit value; bytes past the last whole group of
        // 4 are never read.
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) |
                              (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char chunk[5];
        // Filled from the right: each pass puts value % 85 in place k, so chunk[0] ends up with
        // the most significant base-85 digit.
        for (int k = 4; k >= 0; --k) {
            chunk[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(chunk, 5);
    }
    return out;
}

util::Result<std::string> make_bridge_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A short read leaves the rest to the next pass; EINTR retries, and any other failure ends
        // with the error.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return util::err(std::string("the OS random source failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return z85_encode(bytes.data(), bytes.size());
}

bool keys_equal(const std::string& expected, const std::string& given) {
    if (expected.size() != given.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        diff = static_cast<unsigned char>(diff | (expected[i] ^ given[i]));
    }
    return diff == 0;
}

}  // namespace velmor::shell
