/*
 * Gives the page key-value stores from a shared registry, each known to it by an integer resource
 * id. "load" opens a store through the registry with an auto-save delay and "get_store" finds one
 * already open; both map the store to an id, reusing the id when that same store object is already
 * held. Every other operation names a "rid", looks the store up under the mutex and then works on
 * it outside the lock. init discards what interrupted saves left before any store opens, and
 * on_exit saves all stores.
 */
#include "shell/plugins/store_plugin.hpp"

#include <map>
#include <mutex>

#include "commands/arguments.hpp"
#include "shell/app.hpp"

namespace velmor::shell {
namespace {

using util::Json;
using util::OrderedJson;
using Ms = std::chrono::milliseconds;

class StorePlugin final : public Plugin {
  public:
    // The registry is shared, so stores opened elsewhere can be reached through get_store.
    explicit StorePlugin(std::shared_ptr<store::StoreRegistry> registry)
        : registry_(std::move(registry)) {}

    std::string name() const override { return "store"; }

    util::Status init(App&, const util::Json&) override {
        // Before any store is opened: what an interrupted save left behind is of no use.
        (void)registry_->remove_interrupted_saves();
        return util::ok_status();
    }

    void on_exit(App&) override { registry_->save_all(); }

  private:
    using Answer = Outcome;

    static util::Result<OrderedJson> error(std::string text) { return util::err(std::move(text)); }

    // The resource id of an open store, creating one for a store opened elsewhere.
    std::uint64_t rid_for(const std::shared_ptr<store::Store>& opened) {
        std::lock_guard lock(mutex_);
        for (const auto& [rid, held] : resources_) {
            if (held == opened) {
                return rid;
            }
        }
        resources_.emplace(++last_rid_, opened);
        return last_rid_;
    }

    util::Result<std::shared_ptr<store::Store>> store_of(const PluginCall& call) {
        const auto rid = call.args.value("rid", Json());
        // The id must be a non-negative JSON integer; the text "1" or -1 is refused.
        if (!rid.is_number_unsigned()) {
            return util::err(
                commands::invalid_args("rid", call.operation, util::invalid_type(rid, "u32")));
        }
        std::lock_guard lock(mutex_);
        const auto found = resources_.find(rid.get<std::uint64_t>());
        if (found == resources_.end()) {
            // dump writes the id as JSON text, for example "resource id 7 is invalid".
            return util::err("resource id " + rid.dump() + " is invalid");
        }
        // A shared_ptr copy is returned, so the store stays alive after the lock is released.
        return found->second;
    }

    static util::Result<std::optional<Ms>> auto_save_of(const PluginCall& call) {
        const auto options = call.args.value("options", Json());
        // Absent options, options that are not an object, absent autoSave or true all mean 100 ms;
        // false means no auto-save.
        if (options.is_null()) {
            return std::optional<Ms>(Ms(100));
        }
        const auto value = options.is_object() ? options.value("autoSave", Json()) : Json();
        if (value.is_null()) {
            return std::optional<Ms>(Ms(100));
        }
        if (value.is_boolean()) {
            return value.get<bool>() ? std::optional<Ms>(Ms(100)) : std::optional<Ms>();
        }
        // A count of milliseconds larger than the duration type can hold is clamped to its
        // maximum; negative or fractional numbers and text are refused below.
        if (value.is_number_unsigned()) {
            const auto ms = value.get<std::uint64_t>();
            const auto longest = static_cast<std::uint64_t>(Ms::max().count());
            return std::optional<Ms>(ms > longest ? Ms::max() : Ms(static_cast<Ms::rep>(ms)));
        }
        return util::err(commands::invalid_args(
            "options", call.operation, "autoSave must be a number of milliseconds or a boolean"));
    }

    Answer run(PluginCall& call) override {
        const auto& op = call.operation;
        if (op == "load" || op == "get_store") {
            auto path = text_argument(call, "path");
            if (!path.ok())
                return error(path.error());
            if (op == "get_store") {
                auto opened = registry_->get_store(*path);
                // Answers null when the registry has no open store for the path, without opening
                // one.
                return util::Result<OrderedJson>(opened ? OrderedJson(rid_for(opened))
                                                        : OrderedJson(nullptr));
            }
            // The auto-save setting is read only for load.
            auto auto_save = auto_save_of(call);
            if (!auto_save.ok())
                return error(auto_save.error());
            auto opened = registry_->load(*path, *auto_save);
            if (!opened.ok())
                return error(opened.error());
            return util::Result<OrderedJson>(OrderedJson(rid_for(*opened)));
        }
        static const char* const kStoreOps[] = {"get",   "set",    "has",     "delete",
                                                "clear", "reset",  "reload",  "save",
                                                "keys",  "values", "entries", "length"};
        // Unknown operations give no outcome, so the shell answers them as not supported.
        if (std::find(std::begin(kStoreOps), std::end(kStoreOps), op) == std::end(kStoreOps)) {
            return std::nullopt;
        }
        auto found = store_of(call);
        if (!found.ok())
            return error(found.error());
        store::Store& s = **found;
        // Only these four need a key; the others ignore one if given.
        const bool keyed = op == "get" || op == "set" || op == "has" || op == "delete";
        std::string key;
        if (keyed) {
            auto text = text_argument(call, "key");
            if (!text.ok())
                return error(text.error());
            key = *text;
        }
        auto ok = [](OrderedJson value) { return util::Result<OrderedJson>(std::move(value)); };
        auto status = [](const util::Status& result) {
            return result.ok() ? util::Result<OrderedJson>(OrderedJson(nullptr))
                               : util::Result<OrderedJson>(result.failure());
        };
        // The store's values hold their objects sorted by key; the answer keeps that order.
        auto ordered = [](const Json& value) { return OrderedJson(value); };
        if (op == "get") {
            auto value = s.get(key);
            // Answers [value, found], so a key holding null ([null, true]) differs from a missing
            // key ([null, false]).
            return ok(OrderedJson::array(
                {value ? ordered(*value) : OrderedJson(nullptr), value.has_value()}));
        }
        if (op == "set") {
            // The value must be present, but an explicit null is stored.
            if (!call.args.contains("value")) {
                return error(commands::invalid_args("value", op, util::missing_field("value")));
            }
            s.set(key, call.args["value"]);
            return ok(nullptr);
        }
        if (op == "has")
            return ok(s.has(key));
        if (op == "delete")
            return ok(s.remove(key));
        if (op == "clear") {
            s.clear();
            return ok(nullptr);
        }
        if (op == "reset") {
            s.reset();
            return ok(nullptr);
        }
        // Reload and save answer null on success or the store's own error text.
        if (op == "reload")
            return status(s.reload());
        if (op == "save")
            return status(s.save());
        if (op == "length")
            return ok(s.length());
        // keys and values give flat lists; entries gives [key, value] pairs.
        OrderedJson list = OrderedJson::array();
        if (op == "keys") {
            for (const auto& k : s.keys())
                list.push_back(k);
        } else if (op == "values") {
            for (const auto& v : s.values())
                list.push_back(ordered(v));
        } else {
            for (const auto& [k, v] : s.entries())
                list.push_back(OrderedJson::array({k, ordered(v)}));
        }
        return ok(std::move(list));
    }

    std::shared_ptr<store::StoreRegistry> registry_;
    // Held only for map lookups and inserts, so store operations themselves run without it.
    std::mutex mutex_;  // guards resources_ and last_rid_
    std::map<std::uint64_t, std::shared_ptr<store::Store>> resources_;
    std::uint64_t last_rid_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin(std::shared_ptr<store::StoreRegistry> registry) {
    return std::make_unique<StorePlugin>(std::move(registry));
}

}  // namespace velmor::shell
