#pragma once
// Sends one request through the dispatcher and collects its answer.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "state/app_state.hpp"

namespace velmor::commands::testing {

struct Outcome {
    bool handled = false;
    std::optional<Answer> answer;  // empty when nobody answered
};

class FakeIdleClock final : public platform::IdleClock {
  public:
    util::Result<std::uint32_t> idle_seconds() override {
        if (failure) {
            return util::err(*failure);
        }
        return seconds;
    }
    std::uint32_t seconds = 0;
    std::optional<std::string> failure;
};

struct Harness {
    std::shared_ptr<state::AppState> app = std::make_shared<state::AppState>();
    std::shared_ptr<FakeIdleClock> idle = std::make_shared<FakeIdleClock>();
    CommandContext context;

    Harness() {
        context.app_state = app;
        auto services = std::make_shared<platform::Services>();
        services->idle = idle;
        services->os_name = "linux";
        services->arch_name = "x86_64";
        context.services = services;
    }

    Outcome call(std::string name, Arguments args = Json::object()) {
        Outcome out;
        std::mutex m;
        std::condition_variable cv;
        CommandRequest request{std::move(name), std::move(args), Responder([&](Answer a) {
                                   std::lock_guard lock(m);
                                   out.answer.emplace(std::move(a));
                                   cv.notify_all();
                               }),
                               InvokeContext{"main"}};
        out.handled = dispatch_command(context, request);
        return out;
    }

    Outcome call_json(std::string name, const char* args_json) {
        return call(std::move(name), Json::parse(args_json));
    }

    // The answer's text, or "ERR:" + the error text.
    std::string text(std::string name, const char* args_json = "{}") {
        auto out = call_json(std::move(name), args_json);
        if (!out.answer) {
            return "<no answer>";
        }
        return out.answer->ok() ? out.answer->value() : "ERR:" + out.answer->error();
    }
};

}  // namespace velmor::commands::testing
