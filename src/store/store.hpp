#pragma once
// The key-value store: JSON files of named values in the application's data folder. One `Store`
// per file, shared by everyone who opens that file name through the `StoreRegistry`.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::store {

class AutoSaveTimer;

// One JSON file held in memory. Thread-safe: each operation takes the store's lock for its one
// step. Changes ask for the delayed auto-save when the store has one.
class Store : public std::enable_shared_from_this<Store> {
    struct Key {};  // only the registry creates stores

  public:
    Store(Key, std::filesystem::path data_dir, std::filesystem::path relative,
          std::optional<std::chrono::milliseconds> auto_save, std::weak_ptr<AutoSaveTimer> timer);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::optional<util::Json> get(const std::string& key) const;
    void set(const std::string& key, util::Json value);
    bool has(const std::string& key) const;
    bool remove(const std::string& key);  // true when the key was there
    void clear();
    void reset();  // back to the defaults; stores have none, so this empties the store
    std::vector<std::string> keys() const;
    std::vector<util::Json> values() const;
    std::vector<std::pair<std::string, util::Json>> entries() const;
    std::size_t length() const;

    // Writes the file now (pretty-printed, two-space indent, atomically, mode 0600) and drops
    // any pending auto-save.
    util::Status save();
    // Re-reads the file; a missing file empties the store. On failure the contents stay as they
    // were. Both refuse a path that a symbolic link inside the data folder leads elsewhere.
    util::Status reload();

  private:
    friend class StoreRegistry;
    using Map = std::map<std::string, util::Json>;

    static util::Result<Map> read_file(const std::filesystem::path& path);
    void changed();

    const std::filesystem::path data_dir_;
    const std::filesystem::path relative_;
    const std::filesystem::path path_;
    const std::optional<std::chrono::milliseconds> auto_save_;
    const std::weak_ptr<AutoSaveTimer> timer_;
    mutable std::mutex mutex_;  // guards entries_
    Map entries_;
    std::mutex write_mutex_;  // orders whole saves, so a newer snapshot is never overtaken
};

// The open stores, one per file name, below one data folder.
class StoreRegistry {
  public:
    explicit StoreRegistry(std::filesystem::path data_dir);
    ~StoreRegistry();  // pending auto-saves are written first
    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    // Opens the store of `file_name` (relative to the data folder), or hands back the one that is
    // already open. A missing file gives an empty store; an unreadable or malformed file, one
    // nested too deeply and anything but a regular file (a FIFO is not waited on) is an error,
    // and the file is left as it is. Absolute names, names with ".." and names that pass through
    // a symbolic link inside the data folder are refused.
    util::Result<std::shared_ptr<Store>> load(
        const std::string& file_name,
        std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100));
    std::shared_ptr<Store> get_store(const std::string& file_name) const;  // null when not open
    void save_all();  // writes every open store; failures are ignored
    // Removes the temporary files that saves interrupted by a crash left in the data folder:
    // those last written before the registry was created (other writers of this process, such
    // as a journal rewriting its file, keep theirs). Returns how many. Meant for start-up.
    std::size_t remove_interrupted_saves() const;
    const std::filesystem::path& data_dir() const { return data_dir_; }

  private:
    util::Result<std::filesystem::path> resolve(const std::string& file_name) const;

    const std::filesystem::path data_dir_;
    const std::filesystem::file_time_type opened_at_;
    std::shared_ptr<AutoSaveTimer> timer_;
    mutable std::mutex mutex_;  // guards stores_
    std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// The entries of a store file's text: a JSON object nested at most util::kMaxJsonDepth deep;
// otherwise the reader's error text.
util::Result<std::map<std::string, util::Json>> read_store_text(std::string_view text);

// Success when no part of `relative` below `data_dir` that exists is a symbolic link; otherwise
// the refusal text.
util::Status check_confined(const std::filesystem::path& data_dir,
                            const std::filesystem::path& relative);

// The application's per-user data folder (platform::data_folder): on Linux
// $XDG_DATA_HOME/com.velmor.desktop-agent, else ~/.local/share/com.velmor.desktop-agent; on
// Windows %APPDATA%\com.velmor.desktop-agent.
std::filesystem::path default_data_dir();

}  // namespace velmor::store
