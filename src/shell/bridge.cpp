#include "shell/bridge.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

#include "shell/app.hpp"
#include "shell/request_gate.hpp"
#include "shell/window.hpp"

namespace velmor::shell {
namespace {

// The page's side of the bridge, in the page's own script world: window.__VELMOR__ and the
// delivery of native events. It holds neither the key nor the channel: a request leaves it as
// text in an event on the document, and its answer comes back the same way.
constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  const apply = Reflect.apply;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const NativePromise = Promise;
  const doc = document;
  const limit = @LIMIT@;
  const pending = new Map();
  const listeners = new Map();
  let lastId = 0;
  const errorText = (e) => (typeof e === 'string' ? e
      : e && typeof e.message === 'string' ? e.message : String(e));
  // The request goes as JSON text written here: the engine's JSON writer refuses what it cannot
  // write (nesting too deep for it, a cycle, a BigInt) with an error the caller gets.
  function invoke(cmd, args) {
    try {
      const name = String(cmd);
      let written;
      try {
        written = stringify(args === undefined ? {} : args);
      } catch (e) {
        return NativePromise.reject('invalid args for command `' + name + '`: ' + errorText(e));
      }
      const rest = stringify(name) + (written === undefined ? '' : ',"args":' + written) + '}';
      if (rest.length > limit) {
        return NativePromise.reject(@TOO_LARGE@);
      }
      const id = ++lastId;
      return new NativePromise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        apply(dispatch, doc, [new Custom('@REQUEST@', { detail: id + ' ' + rest })]);
      });
    } catch (e) {
      return NativePromise.reject(errorText(e));
    }
  }
  apply(addListener, doc, ['@ANSWER@', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const space = detail.indexOf(' ');
    const id = Number(detail.slice(0, space));
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    const body = detail.slice(space + 2);
    if (detail[space + 1] !== '+') {
      entry.reject(body);
      return;
    }
    try { entry.resolve(parse(body)); } catch (e) { entry.reject(errorText(e)); }
  }]);
  function listen(event, handler) {
    return invoke('plugin:event|listen', { event }).then((id) => {
      listeners.set(id, { event, handler });
      return () => invoke('plugin:event|unlisten', { event, eventId: id }).then(() => {
        listeners.delete(id);
      });
    });
  }
  Object.defineProperty(window, '__VELMOR__', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false,
  });
  Object.defineProperty(window, '__VELMOR_EVENT__', {
    value: (event, id, payload) => {
      const entry = listeners.get(id);
      if (!entry || entry.event !== event) return;
      try { entry.handler({ event, id, payload }); } catch (e) { console.error(e); }
    },
    writable: false, configurable: false,
  });
  // Links meant for a new window open in the desktop's browser instead.
  document.addEventListener('click', (e) => {
    const link = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href || '';
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch((err) => console.error(err));
  }, true);
})();)JS";

// The bridge's own side, in a script world of its own that no script of the page can reach:
// the key and the channel live only here. It puts the key in front of each request's text and
// posts it. The page can neither see the key nor post on the channel itself, from its own
// document or from any frame.
constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.velmor;
  if (!channel) return;
  const head = '{"key":"@KEY@","cmd":';
  const doc = document;
  doc.addEventListener('@REQUEST@', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const space = detail.indexOf(' ');
    const id = detail.slice(0, space);
    if (!/^[0-9]+$/.test(id)) return;
    const answer = (text) => doc.dispatchEvent(new CustomEvent('@ANSWER@', { detail: id + ' ' + text }));
    const failed = (e) => answer('-' + (typeof e === 'string' ? e
        : e && typeof e.message === 'string' ? e.message : String(e)));
    try {
      channel.postMessage(head + detail.slice(space + 1)).then((reply) => answer('+' + reply), failed);
    } catch (e) {
      failed(e);
    }
  });
})();)JS";

inline constexpr const char* kDroppedText = "the request ended without an answer";

// One pending reply; released on the event-loop thread. A request whose responder is dropped
// unanswered is rejected then, so the page's promise never hangs.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;
    ~PendingReply() {
        if (!answered) {
            webkit_script_message_reply_return_error_message(reply, kDroppedText);
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

struct Delivery {
    std::shared_ptr<PendingReply> pending;
    commands::Answer answer;
};

void send(PendingReply& pending, const commands::Answer& answer) {
    pending.answered = true;
    if (answer.ok()) {
        JSCValue* text = jsc_value_new_string(pending.context, answer.value().c_str());
        webkit_script_message_reply_return_value(pending.reply, text);
        g_object_unref(text);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error().c_str());
    }
}

gboolean deliver_on_loop(gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    send(*delivery->pending, delivery->answer);
    return G_SOURCE_REMOVE;
}

gboolean release_on_loop(gpointer data) {
    delete static_cast<std::shared_ptr<PendingReply>*>(data);
    return G_SOURCE_REMOVE;
}

// Holds the reply; the last copy, whichever thread drops it, hands it back to the loop thread.
std::shared_ptr<std::shared_ptr<PendingReply>> hold(std::shared_ptr<PendingReply> pending) {
    return std::shared_ptr<std::shared_ptr<PendingReply>>(
        new std::shared_ptr<PendingReply>(std::move(pending)),
        [](std::shared_ptr<PendingReply>* held) {
            if (g_main_context_is_owner(g_main_context_default())) {
                delete held;
            } else {
                g_idle_add(release_on_loop, held);
            }
        });
}

// The length of a text value in UTF-16 units, read without copying the text.
std::size_t text_units(JSCValue* text) {
    JSCValue* length = jsc_value_object_get_property(text, "length");
    if (length == nullptr) {
        return 0;
    }
    const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0.0;
    g_object_unref(length);
    return units > 0.0 ? static_cast<std::size_t>(units) : 0;
}

struct Binding {
    App* app;
    Window* window;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    std::shared_ptr<PendingReply> pending(
        new PendingReply{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), false});
    auto held = hold(std::move(pending));
    commands::Responder responder([held](commands::Answer answer) {
        if (g_main_context_is_owner(g_main_context_default())) {
            send(**held, answer);
            return;
        }
        g_idle_add(deliver_on_loop, new Delivery{*held, std::move(answer)});
    });
    held.reset();

    // The bridge script posts each request as JSON text. Anything else posted on the channel is
    // refused as it stands, before any of it is read or converted. A text over the limit is
    // refused before it is copied out of the engine: its length in UTF-16 units is never more
    // than its length in UTF-8 bytes.
    if (!jsc_value_is_string(value)) {
        responder.reject(kNotTextRefusal);
        return TRUE;
    }
    if (text_units(value) > kMaxRequestBytes) {
        responder.reject(request_too_large_text());
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message = text != nullptr ? text : "";
    g_free(text);
    binding->app->handle_request(*binding->window, message, std::move(responder));
    return TRUE;
}

void put(std::string& script, std::string_view mark, const std::string& text) {
    script.replace(script.find(mark), mark.size(), text);
}

void put_event_names(std::string& script) {
    put(script, "@REQUEST@", kRequestEvent);
    put(script, "@ANSWER@", kAnswerEvent);
}

}  // namespace

std::string page_script() {
    std::string script = kPageScript;
    put(script, "@LIMIT@", std::to_string(kMaxRequestBytes));
    put(script, "@TOO_LARGE@", util::Json(request_too_large_text()).dump());
    put_event_names(script);
    return script;
}

std::string bridge_script(const std::string& key) {
    std::string script = kBridgeScript;
    put(script, "@KEY@", key);
    put_event_names(script);
    return script;
}

void attach_bridge(App& app, Window& window, WebKitUserContentManager* content) {
    const std::string page = page_script();
    const std::string bridge = bridge_script(app.bridge_key());
    WebKitUserScript* scripts[] = {
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                         nullptr, nullptr)};
    for (WebKitUserScript* script : scripts) {
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kBridgeHandlerName, kBridgeWorld);
    g_signal_connect_data(
        content, "script-message-with-reply-received::velmor", G_CALLBACK(on_message),
        new Binding{&app, &window},
        [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace velmor::shell
