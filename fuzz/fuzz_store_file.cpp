// The store file reader on arbitrary bytes: whatever it accepts, the text the store saves reads
// back as the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = store::read_store_text(text);
    if (!entries.ok()) {
        return 0;
    }
    const std::string saved =
        util::Json(*entries).dump(2, ' ', false, util::Json::error_handler_t::replace);
    const auto again = store::read_store_text(saved);
    if (!again.ok() || *again != *entries) {
        std::abort();
    }
    return 0;
}
