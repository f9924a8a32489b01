/*
 * Holds a string-keyed map of JSON values behind a mutex and persists it as one pretty-printed
 * JSON object at data_dir/relative. Every mutation goes through changed(), which reschedules a
 * debounced save when auto-save is set and the timer still exists. save and reload check that the
 * path stays confined to the data folder before touching the file. write_mutex_ serializes saves,
 * while mutex_ guards the map only long enough to copy or replace it, so readers are not held up
 * by disk writes.
 */
#include "store/store.hpp"

#include "store/atomic_file.hpp"
#include "store/auto_save_timer.hpp"
#include "util/json_parse.hpp"

namespace velmor::store {

Store::Store(Key, std::filesystem::path data_dir, std::filesystem::path relative,
             std::optional<std::chrono::milliseconds> auto_save, std::weak_ptr<AutoSaveTimer> timer)
    : data_dir_(std::move(data_dir)),
      relative_(std::move(relative)),
      path_(data_dir_ / relative_),
      auto_save_(auto_save),
      timer_(std::move(timer)) {}

Store::~Store() = default;

// The value is returned as a copy, so the caller never holds a reference into the locked map.
std::optional<util::Json> Store::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// changed() runs after the map lock is released, so that lock is never held while the timer's lock
// is taken.
void Store::set(const std::string& key, util::Json value) {
    {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(key, std::move(value));
    }
    changed();
}

bool Store::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

bool Store::remove(const std::string& key) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = entries_.erase(key) > 0;
    }
    if (removed) {
        changed();
    }
    return removed;
}

// clear always counts as a change, even on an empty map, whereas remove does only when a key
// existed.
void Store::clear() {
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    changed();
}

void Store::reset() {
    clear();
}

std::vector<std::string> Store::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, value] : entries_) {
        out.push_back(key);
    }
    return out;
}

std::vector<util::Json> Store::values() const {
    std::lock_guard lock(mutex_);
    std::vector<util::Json> out;
    out.reserve(entries_.size());
    for (const auto& [key, value] : entries_) {
        out.push_back(value);
    }
    return out;
}

std::vector<std::pair<std::string, util::Json>> Store::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t Store::length() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void Store::changed() {
    if (!auto_save_) {
        return;
    }
    // Once the timer is gone, changes stay unsaved until an explicit save. shared_from_this
    // requires the store to be owned by a shared_ptr.
    if (auto timer = timer_.lock()) {
        timer->schedule(shared_from_this(), *auto_save_);
    }
}

util::Status Store::save() {
    // Cancel first: any change whose auto-save this drops is already in the snapshot below.
    if (auto timer = timer_.lock()) {
        timer->cancel(this);
    }
    // write_mutex_ keeps two saves from interleaving their writes of the same file.
    std::lock_guard write_lock(write_mutex_);
    // A link planted in the data folder since the store was opened must not redirect the write.
    if (auto confined = check_confined(data_dir_, relative_); !confined.ok()) {
        return confined;
    }
    std::string text;
    {
        // The map is locked only while it is serialized, so a change made during the disk write
        // schedules a new auto-save instead of waiting for this one.
        std::lock_guard lock(mutex_);
        // Texts that are not valid UTF-8 are written with replacement characters, never refused.
        text = util::Json(entries_).dump(2, ' ', false, util::Json::error_handler_t::replace);
    }
    return write_file_atomically(path_, text);
}

util::Result<Store::Map> Store::read_file(const std::filesystem::path& path) {
    // Without blocking on a FIFO and without following a link in the file's own place.
    auto read = read_regular_file(path);
    if (!read.ok()) {
        return read.failure();
    }
    // A missing file reads as an empty store, not an error.
    if (!read->has_value()) {
        return Map{};
    }
    const std::string& text = **read;
    auto entries = read_store_text(text);
    if (!entries.ok()) {
        // For example: "could not parse PATH: the top level is not an object".
        return util::err("could not parse " + path.string() + ": " + entries.error());
    }
    return entries;
}

util::Result<std::map<std::string, util::Json>> read_store_text(std::string_view text) {
    auto parsed = util::parse_json(text);
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    if (!parsed->is_object()) {
        return util::err("the top level is not an object");
    }
    return parsed->get<std::map<std::string, util::Json>>();
}

util::Status Store::reload() {
    if (auto confined = check_confined(data_dir_, relative_); !confined.ok()) {
        return confined;
    }
    auto read = read_file(path_);
    if (!read.ok()) {
        return read.failure();
    }
    {
        std::lock_guard lock(mutex_);
        // The whole map is replaced only after a successful read and parse, so on any failure the
        // entries stay as they were. reload does not call changed(), so it schedules no save.
        entries_ = std::move(read).value();
    }
    return util::ok_status();
}

}  // namespace velmor::store
