#pragma once
// The web view's own folders (local storage, HSTS list, caches) kept private to the user.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmor::shell {

// The base data and cache folders of the context's website data manager.
std::vector<std::string> web_data_dirs(WebKitWebContext* context);

// Creates each folder (and missing parents) with mode 0700 and takes group and other access
// away from one that exists already. Call before the first web view is created.
util::Status make_private_dirs(const std::vector<std::string>& dirs);

}  // namespace velmor::shell
