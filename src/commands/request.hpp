#pragma once
// What the shell hands the dispatcher for each call of the page.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "util/json_parse.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::commands {

using util::Json;
using util::OrderedJson;

// The request body: JSON (normally an object of named arguments), or the same still as its text
// (read by the command that takes it so, else read into JSON before the command runs).
using Arguments = std::variant<Json, util::JsonText>;

// A command's answer: compact JSON text, or the error text the page receives as the rejection.
using Answer = util::Result<std::string>;

// Answers its request exactly once; later answers are dropped. Copies share the once-flag, so
// the shell may keep one to answer a request the dispatcher declined.
class Responder {
  public:
    using Callback = std::function<void(Answer)>;
    Responder() = default;
    explicit Responder(Callback callback) : state_(std::make_shared<State>(std::move(callback))) {}

    void respond(Answer answer) const {
        if (state_ && !state_->answered.exchange(true)) {
            state_->callback(std::move(answer));
        }
    }
    void reject(std::string text) const { respond(util::err(std::move(text))); }
    bool answered() const { return state_ && state_->answered.load(); }

  private:
    struct State {
        explicit State(Callback cb) : callback(std::move(cb)) {}
        Callback callback;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// The calling web view's context.
struct InvokeContext {
    std::string window_label;
};

struct CommandRequest {
    std::string name;
    Arguments args;
    Responder responder;
    InvokeContext context;
};

}  // namespace velmor::commands
