/*
 * Gives a test its own empty folder under the system temporary folder and deletes it with
 * everything in it when the TempDir is destroyed. Copying is deleted, so one object owns the
 * folder. read_text and write_text move whole files as raw bytes.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace velmor::test {

class TempDir {
  public:
    TempDir() {
#if defined(_WIN32)
        // No mkdtemp: a new folder under a name nobody has taken.
        std::random_device random;
        // Tries up to 100 random names. create_directory returns false for a name already taken,
        // and the loop stops once path_ is set; if every try fails, path_ stays empty.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("velmor-test." + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
            }
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test.XXXXXX");
        // mkdtemp replaces the trailing XXXXXX inside the writable buffer and creates that folder.
        path_ = ::mkdtemp(pattern.data());
#endif
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const {
        return path_;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    // Missing parent folders are created first, and binary mode keeps the bytes exactly as given.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace velmor::test
