// The standard reason phrases of HTTP status codes.

#include <array>
#include <utility>

#include "updater/http_client.hpp"

namespace velmor::updater {

std::string status_with_reason(long status) {
    // A small fixed table of known codes, each listed once.
    static constexpr std::array<std::pair<long, const char*>, 40> kReasons = {{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    }};
    // Linear scan: 404 gives "404 Not Found".
    for (const auto& [code, reason] : kReasons) {
        if (code == status) {
            return std::to_string(status) + " " + reason;
        }
    }
    // A code missing from the table comes back as the bare number: 207 gives "207".
    return std::to_string(status);
}

}  // namespace velmor::updater
