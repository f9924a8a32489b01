#pragma once
// The command bridge between the page and native code: a script injected at document start that
// defines window.__VELMOR__, and the WebKit script-message handler (with reply) that receives
// its requests.

#include <webkit2/webkit2.h>

#include <string>

namespace velmor::shell {

class App;
class Window;

inline constexpr const char* kBridgeHandlerName = "velmor";

// The page-side script for the given bridge key.
std::string bridge_script(const std::string& key);

// Injects the script and routes the window's requests to App::handle_request. Replies are
// posted on the event-loop thread whatever thread answers.
void attach_bridge(App& app, Window& window, WebKitUserContentManager* content);

}  // namespace velmor::shell
