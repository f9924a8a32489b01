#pragma once
// A native command as one row: its name, whether it runs synchronously, and its body, built from
// the argument it reads and the work it does.

#include <cstddef>
#include <optional>
#include <string_view>

#include "commands/request.hpp"

namespace velmor::commands {

// Runs a synchronous command to its answer on the calling thread.
using SyncBody = Answer (*)(const CommandRequest& request);
// Runs a synchronous command whose arguments came as text straight from that text; nothing when
// the text must be read into JSON and given to `run`.
using TextBody = std::optional<Answer> (*)(const CommandRequest& request, std::string_view args);
// Runs an asynchronous command inside its task on the shared run time; it answers the request.
using AsyncBody = void (*)(CommandRequest& request);

struct CommandRow {
    std::string_view name;
    bool asynchronous = false;
    SyncBody run = nullptr;
    AsyncBody run_async = nullptr;  // asynchronous without a body: declined like an unknown name
    // Set for a command whose `run` blocks: it runs on the blocking pool and answers from the
    // thread that finishes it; a body that throws answers this prefix and the failure's text.
    bool blocking = false;
    std::string_view failure_prefix = {};
    TextBody run_text = nullptr;
};

constexpr CommandRow synchronous(std::string_view name, SyncBody body) {
    return {name, false, body, nullptr};
}

constexpr CommandRow synchronous(std::string_view name, SyncBody body, TextBody text_body) {
    return {name, false, body, nullptr, false, {}, text_body};
}

constexpr CommandRow asynchronous(std::string_view name, AsyncBody body) {
    return {name, true, nullptr, body};
}

constexpr CommandRow blocking(std::string_view name, SyncBody body,
                              std::string_view failure_prefix) {
    return {name, true, body, nullptr, true, failure_prefix};
}

// The name of a command's argument, usable as a template argument.
template <std::size_t N>
struct ArgumentKey {
    char text[N]{};
    constexpr ArgumentKey(const char (&key)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = key[i];
        }
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace velmor::commands
