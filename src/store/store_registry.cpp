#include "platform/files.hpp"
#include "store/atomic_file.hpp"
#include "store/auto_save_timer.hpp"
#include "store/store.hpp"

namespace velmor::store {

StoreRegistry::StoreRegistry(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)),
      opened_at_(std::filesystem::file_time_type::clock::now()),
      timer_(std::make_shared<AutoSaveTimer>()) {}

StoreRegistry::~StoreRegistry() {
    // Stop the timer while the stores are still open, so their pending saves are written.
    timer_.reset();
}

util::Result<std::filesystem::path> StoreRegistry::resolve(const std::string& file_name) const {
    auto refused = [&] {
        return util::err("store path `" + file_name +
                         "` is not allowed: use a relative file name inside the data folder");
    };
    if (file_name.empty() || file_name.find('\0') != std::string::npos) {
        return refused();
    }
    const std::filesystem::path relative(file_name);
    if (relative.has_root_path()) {
        return refused();
    }
    for (const auto& part : relative) {
        if (part == "..") {
            return refused();
        }
    }
    const auto normal = relative.lexically_normal();
    if (!normal.has_filename() || normal == ".") {
        return refused();
    }
    return normal;
}

util::Result<std::shared_ptr<Store>> StoreRegistry::load(
    const std::string& file_name, std::optional<std::chrono::milliseconds> auto_save) {
    auto relative = resolve(file_name);
    if (!relative.ok()) {
        return relative.failure();
    }
    if (auto open = get_store(file_name)) {
        return open;
    }
    if (auto confined = check_confined(data_dir_, *relative); !confined.ok()) {
        return util::err("store path `" + file_name + "` is not allowed: " + confined.error());
    }
    // Read without the registry's lock; a store that another caller opened meanwhile wins.
    const auto path = data_dir_ / *relative;
    auto contents = Store::read_file(path);
    if (!contents.ok()) {
        return contents.failure();
    }
    auto store = std::make_shared<Store>(Store::Key{}, data_dir_, *relative, auto_save, timer_);
    store->entries_ = std::move(contents).value();
    std::lock_guard lock(mutex_);
    return stores_.try_emplace(path, std::move(store)).first->second;
}

std::shared_ptr<Store> StoreRegistry::get_store(const std::string& file_name) const {
    auto relative = resolve(file_name);
    if (!relative.ok()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto it = stores_.find(data_dir_ / *relative);
    return it == stores_.end() ? nullptr : it->second;
}

void StoreRegistry::save_all() {
    std::vector<std::shared_ptr<Store>> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, store] : stores_) {
            open.push_back(store);
        }
    }
    for (const auto& store : open) {
        (void)store->save();
    }
}

std::size_t StoreRegistry::remove_interrupted_saves() const {
    // A second's margin: file times come from a coarser clock than now().
    return remove_temp_files(data_dir_, opened_at_ - std::chrono::seconds(1));
}

util::Status check_confined(const std::filesystem::path& data_dir,
                            const std::filesystem::path& relative) {
    std::filesystem::path at = data_dir;
    for (const auto& part : relative) {
        at /= part;
        const auto link = platform::is_symbolic_link(at);
        if (!link) {
            break;  // nothing below a missing part can be a link
        }
        if (*link) {
            // Built by appending: GCC 12 warns falsely (-Wrestrict) on `"`" + std::string` at -O2.
            std::string text(1, '`');
            text.append(at.lexically_relative(data_dir).string()).append("` is a symbolic link");
            return util::err(std::move(text));
        }
    }
    return util::ok_status();
}

std::filesystem::path default_data_dir() {
    return platform::data_folder();
}

}  // namespace velmor::store
