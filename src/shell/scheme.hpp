#pragma once
// Serves the embedded page files from the application's own URI scheme
// ("app://localhost/<key>"), decompressed, with their content type and the content security
// policy as a response header.

#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"

namespace velmor::shell {

// `config` must outlive the web context.
void register_page_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace velmor::shell
