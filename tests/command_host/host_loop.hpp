#pragma once
// The command test host's loop: reads the page's requests one a line, in the text the bridge
// script posts (`{"key":…,"cmd":…,"args":…}`), dispatches each by name through the dispatcher
// and writes its answer as one line before it reads the next:
//   {"ok":ANSWER}   the answer's JSON text exactly as the dispatcher gave it
//   {"err":TEXT}    the rejection's text as a JSON string
// A test host, not a product program: there is no page, no bridge key and no permission check.

#include <iosfwd>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::command_host {

// The name and arguments of one request, as the bridge's gate hands them on: the arguments'
// text for a command that reads them so, else their JSON (an empty object when absent).
struct HostRequest {
    std::string name;
    commands::Arguments args;
};
util::Result<HostRequest> read_request(std::string_view message_json);

// One answer as the host writes it, without the newline.
std::string answer_line(const commands::Answer& answer);

// Runs one request to its answer (waiting for a blocking command's worker).
commands::Answer run_request(const commands::CommandContext& context,
                             std::string_view message_json);

// Serves requests from `in` until its end, an answer line each on `out`, flushed at once. Empty
// lines are skipped.
void serve(const commands::CommandContext& context, std::istream& in, std::ostream& out);

}  // namespace velmor::command_host
