/*
 * Looks up embedded files by key in a table and decompresses their Brotli data into a buffer of
 * the recorded raw size.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

namespace velmor::shell {

const EmbeddedFile* EmbeddedTable::find(std::string_view key) const {
    for (std::size_t i = 0; i < count; ++i) {
        // A linear scan over whole keys; the first entry with the key wins, and nullptr means
        // none.
        if (key == files[i].key) {
            return &files[i];
        }
    }
    return nullptr;
}

util::Result<std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.raw_size, '\0');
    std::size_t decoded = out.size();
    const auto status = BrotliDecoderDecompress(file.size, file.data, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    // Both tests are needed: success alone would accept data that decodes to fewer than raw_size
    // bytes.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size) {
        return util::err(std::string("embedded file ") + file.key + " is corrupt");
    }
    return out;
}

}  // namespace velmor::shell
