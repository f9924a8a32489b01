#pragma once
// plugin:store|... — the page's key-value store files. Each open file has one resource id; the
// page and native code (through the managed store::StoreRegistry) share the same store object.

#include <memory>

#include "shell/plugin.hpp"
#include "store/store.hpp"

namespace velmor::shell {

// Puts the registry under the application's management at init; writes every open store at
// the exit event.
std::unique_ptr<Plugin> make_store_plugin(std::shared_ptr<store::StoreRegistry> registry);

}  // namespace velmor::shell
