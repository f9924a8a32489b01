// The browser address normaliser on arbitrary bytes: an address it gives is an http(s) address
// of at most MAX_URL_BYTES without query or fragment.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser_url/normalize.hpp"

using namespace velmor;

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const auto url = browser_url::normalize_browser_url(raw);
    if (!url) {
        return 0;
    }
    if (url->size() > browser_url::MAX_URL_BYTES || url->find_first_of("?#") != std::string::npos ||
        !(starts_with_ignoring_case(*url, "http://") ||
          starts_with_ignoring_case(*url, "https://"))) {
        std::abort();
    }
    return 0;
}
