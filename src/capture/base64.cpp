#include "capture/base64.hpp"

#include <sodium.h>

namespace velmor::capture {

std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view quote) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length includes the terminating zero that the encoder writes.
    const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), kVariant);
    std::string text(quote.size() + encoded + quote.size(), '\0');
    quote.copy(text.data(), quote.size());
    char* body = text.data() + quote.size();
    sodium_bin2base64(body, encoded, bytes.data(), bytes.size(), kVariant);
    quote.copy(body + encoded - 1, quote.size());
    text.resize(text.size() - 1);
    return text;
}

}  // namespace velmor::capture
