#pragma once
// Files compiled into the executable, Brotli-compressed (RFC 7932), looked up by key.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmor::shell {

struct EmbeddedFile {
    const char* key;           // "/index.html", "/assets/index-1a2b.js", "config/app.json"
    const char* content_type;  // "text/html", ...
    const unsigned char* data;
    std::size_t size;      // stored (compressed) bytes
    std::size_t raw_size;  // served bytes
};

struct EmbeddedTable {
    const EmbeddedFile* files;
    std::size_t count;

    const EmbeddedFile* find(std::string_view key) const;
};

// The file's original bytes; an error when the stored data does not decode to raw_size bytes.
util::Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace velmor::shell

namespace velmor::generated {
extern const shell::EmbeddedTable web_files;     // the page, keyed by request path
extern const shell::EmbeddedTable config_files;  // config/*.json and icons/*
}  // namespace velmor::generated
