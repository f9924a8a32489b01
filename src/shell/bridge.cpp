#include "shell/bridge.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

#include "shell/app.hpp"
#include "shell/request_gate.hpp"
#include "shell/window.hpp"

namespace velmor::shell {
namespace {

constexpr const char* kScript = R"JS((() => {
  'use strict';
  const key = '@KEY@';
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.velmor;
  if (!channel) return;
  const post = channel.postMessage;
  const apply = Reflect.apply;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const limit = @LIMIT@;
  const listeners = new Map();
  const errorText = (e) => (typeof e === 'string' ? e
      : e && typeof e.message === 'string' ? e.message : String(e));
  // The request goes as JSON text written here: the engine's JSON writer refuses what it cannot
  // write (nesting too deep for it, a cycle, a BigInt) with an error the caller gets, where
  // posting the value itself would have the engine copy it recursively and end the page.
  function invoke(cmd, args) {
    let reply;
    try {
      const name = String(cmd);
      let text;
      try {
        text = stringify({ key, cmd: name, args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject('invalid args for command `' + name + '`: ' + errorText(e));
      }
      if (text.length > limit) {
        return Promise.reject(@TOO_LARGE@);
      }
      reply = apply(post, channel, [text]);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve(reply).then((text) => parse(text), (e) => Promise.reject(errorText(e)));
  }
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

    // The bridge script posts the request as JSON text; anything else posted on the channel is
    // written as JSON here. A text over the limit is refused before it is copied out of the
    // engine: its length in UTF-16 units is never more than its length in UTF-8 bytes.
    std::string message;
    if (jsc_value_is_string(value)) {
        if (text_units(value) > kMaxRequestBytes) {
            responder.reject(request_too_large_text());
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        message = text != nullptr ? text : "";
        g_free(text);
    } else {
        char* json = jsc_value_to_json(value, 0);
        message = json != nullptr ? json : "";
        g_free(json);
    }
    binding->app->handle_request(*binding->window, message, std::move(responder));
    return TRUE;
}

}  // namespace

std::string bridge_script(const std::string& key) {
    std::string script = kScript;
    const auto put = [&script](std::string_view mark, const std::string& text) {
        script.replace(script.find(mark), mark.size(), text);
    };
    put("@KEY@", key);
    put("@LIMIT@", std::to_string(kMaxRequestBytes));
    put("@TOO_LARGE@", util::Json(request_too_large_text()).dump());
    return script;
}

void attach_bridge(App& app, Window& window, WebKitUserContentManager* content) {
    const std::string source = bridge_script(app.bridge_key());
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kBridgeHandlerName, nullptr);
    g_signal_connect_data(
        content, "script-message-with-reply-received::velmor", G_CALLBACK(on_message),
        new Binding{&app, &window},
        [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace velmor::shell
