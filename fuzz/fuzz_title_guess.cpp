// The title-to-site guess on arbitrary bytes: no read outside the title, and a guess is never
// empty.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tracker/title_guess.hpp"

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view title(reinterpret_cast<const char*>(data), size);
    (void)tracker::clean_title(title);
    (void)tracker::looks_like_domain(title);
    const auto guess = tracker::guess_url_from_title(title);
    if (guess && guess->empty()) {
        std::abort();
    }
    return 0;
}
