#pragma once
// The command bridge between the page and native code: a script injected at document start in the
// page's world that defines window.__VELMOR__, a script in a world of the bridge's own that holds
// the key and posts the page's requests, and the WebKit script-message handler (with reply),
// registered in that world only, that receives them.

#include <webkit2/webkit2.h>

#include <string>

namespace velmor::shell {

class App;
class Window;

inline constexpr const char* kBridgeHandlerName = "velmor";

// The answer to a message on the channel that is not a text.
inline constexpr const char* kNotTextRefusal = "request refused: the request is not a text";

// The script world in which the bridge's own script and the channel live.
inline constexpr const char* kBridgeWorld = "velmor-bridge";

// The names of the document events that carry a request from the page's world to the bridge's
// and its answer back.
inline constexpr const char* kRequestEvent = "velmor-request";
inline constexpr const char* kAnswerEvent = "velmor-answer";

// The script in the page's world.
std::string page_script();

// The script in the bridge's world, for the given bridge key.
std::string bridge_script(const std::string& key);

// Injects the script and routes the window's requests to App::handle_request. Replies are
// posted on the event-loop thread whatever thread answers.
void attach_bridge(App& app, Window& window, WebKitUserContentManager* content);

}  // namespace velmor::shell
