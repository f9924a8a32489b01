#pragma once
// One HTTP GET through libcurl, for the updater: https only unless insecure transport is allowed
// (redirects included), a body cap, and nothing sent but the headers given here.

#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmor::updater {

struct HttpOptions {
    bool allow_insecure = false;  // also accept http, for the request and its redirects
    std::string accept;           // the Accept header
    std::string user_agent;
    std::string
        ca_file;  // extra trust anchors (a PEM bundle) instead of the system's; may be empty
    std::size_t max_body = 0;  // bytes; 0: no cap
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// The answer to GET `url`, whatever its status; a failure is a transport failure, with its text.
util::Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);

// "404 Not Found": the status code and its standard reason phrase ("404" alone for an unknown
// code).
std::string status_with_reason(long status);

}  // namespace velmor::updater
