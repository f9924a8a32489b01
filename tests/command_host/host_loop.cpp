#include "host_loop.hpp"

#include <condition_variable>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>

#include "commands/dispatcher.hpp"
#include "shell/request_envelope.hpp"
#include "util/json_parse.hpp"
#include "util/json_write.hpp"

namespace velmor::command_host {

util::Result<HostRequest> read_request(std::string_view message_json) {
    // A command that reads its arguments as text gets the page's plain writing of them unread,
    // as the gate hands it on.
    if (const auto plain = shell::read_plain_envelope(message_json);
        plain && commands::reads_arguments_as_text(plain->cmd) &&
        util::json_nesting_depth(message_json, util::kMaxJsonDepth) <= util::kMaxJsonDepth &&
        util::Json::accept(message_json)) {
        return HostRequest{std::string(plain->cmd), util::JsonText{std::string(plain->args)}};
    }
    auto parsed = util::parse_json(message_json);
    if (!parsed.ok()) {
        return util::err("request refused: unreadable request: " + parsed.error());
    }
    const util::Json& message = *parsed;
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        return util::err(std::string("request refused: no command name"));
    }
    return HostRequest{message["cmd"].get<std::string>(),
                       message.contains("args") ? message["args"] : util::Json::object()};
}

std::string answer_line(const commands::Answer& answer) {
    if (answer.ok()) {
        return "{\"ok\":" + answer.value() + "}";
    }
    std::string line = "{\"err\":";
    util::write_json(line, answer.error());
    line += '}';
    return line;
}

commands::Answer run_request(const commands::CommandContext& context,
                             std::string_view message_json) {
    auto request = read_request(message_json);
    if (!request.ok()) {
        return util::err(std::move(request).error());
    }
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<commands::Answer> answer;
    commands::CommandRequest call{request->name, std::move(request->args),
                                  commands::Responder([&](commands::Answer given) {
                                      std::lock_guard lock(mutex);
                                      answer.emplace(std::move(given));
                                      answered.notify_all();
                                  }),
                                  commands::InvokeContext{"main"}};
    if (!commands::dispatch_command(context, call)) {
        return util::err(commands::command_not_found(request->name));
    }
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
}

void serve(const commands::CommandContext& context, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        out << answer_line(run_request(context, line)) << '\n' << std::flush;
    }
}

}  // namespace velmor::command_host
