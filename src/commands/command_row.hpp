#pragma once
// A native command as one row: its name, how it runs, how it reads its arguments, its body, and
// the TypeScript types of its arguments and answer (the build writes them for the page).

#include <cstddef>
#include <optional>
#include <string_view>

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// Runs a command to its answer on the calling thread: the event loop's for a synchronous
// command, a thread of the blocking pool for the others.
using Body = Answer (*)(const CommandContext& context, const CommandRequest& request);
// Runs a command whose arguments came as text straight from that text; nothing when the text
// must be read into JSON and given to the row's body.
using TextBody = std::optional<Answer> (*)(const CommandContext& context,
                                           const CommandRequest& request, std::string_view args);

// Starts a command whose work the body itself queues on the blocking pool; the queue answers.
using HandOffBody = void (*)(const CommandContext& context, CommandRequest& request);

enum class Runs {
    OnTheLoop,         // synchronous: answered before the dispatcher returns
    OnBlockingThread,  // asynchronous: answered from the blocking-pool thread that ran it
};

// The TypeScript types of a command's arguments object and of its answer.
struct PageTypes {
    std::string_view args;
    std::string_view answer;
};

struct CommandRow {
    std::string_view name;
    Runs runs = Runs::OnTheLoop;
    Body run = nullptr;
    PageTypes types = {};
    // Set for a command that reads its arguments as text: the page's plain writing of them is
    // handed over unread (the bridge's gate asks `reads_arguments_as_text`).
    TextBody run_text = nullptr;
    // For a blocking command: a body that throws answers this prefix and the failure's text.
    std::string_view failure_prefix = {};
    // Set instead of `run` for a blocking command that queues its own work (the screen capture:
    // one at a time, calls made meanwhile share the next); called on the loop.
    HandOffBody hand_off = nullptr;
};

constexpr CommandRow synchronous(std::string_view name, Body body, PageTypes types,
                                 TextBody text_body = nullptr) {
    return {name, Runs::OnTheLoop, body, types, text_body, {}, nullptr};
}

constexpr CommandRow blocking(std::string_view name, Body body, PageTypes types,
                              std::string_view failure_prefix = {}) {
    return {name, Runs::OnBlockingThread, body, types, nullptr, failure_prefix, nullptr};
}

constexpr CommandRow handed_off(std::string_view name, HandOffBody body, PageTypes types) {
    return {name, Runs::OnBlockingThread, nullptr, types, nullptr, {}, body};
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
