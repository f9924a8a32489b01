#pragma once
// One HTTP GET through libcurl, for the updater: https only unless insecure transport is allowed
// (redirects included), a body cap, limits that end every request, and nothing sent but the
// headers given here.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmor::updater {

// What ends a request that does not end by itself: the connection (the TLS handshake included)
// taking longer than `connect_seconds`, fewer than `low_speed_bytes` a second arriving for
// `low_speed_seconds`, or the whole request taking longer than `total_seconds`.
struct RequestLimits {
    long connect_seconds = 0;
    long low_speed_bytes = 0;
    long low_speed_seconds = 0;
    long total_seconds = 0;
};

struct HttpOptions {
    bool allow_insecure = false;  // also accept http, for the request and its redirects
    std::string accept;           // the Accept header
    std::string user_agent;
    std::string
        ca_file;  // extra trust anchors (a PEM bundle) instead of the system's; may be empty
    std::size_t max_body = 0;  // bytes; 0: no cap
    RequestLimits limits;
};

// Takes the body of an answer with a status from 200 to 299 as it arrives, one piece at a time;
// a failure ends the transfer and becomes the request's failure.
using BodySink = std::function<util::Status(std::span<const std::uint8_t>)>;

// GET `url`: the body of a successful answer goes to `sink` as it arrives, and the size cap is
// checked before each piece is handed on; the transfer of any other answer ends at its first
// body byte. Answers the final status; a failure is a transport failure, a body over the cap or
// the sink's failure, with its text.
util::Result<long> http_get(const std::string& url, const HttpOptions& options,
                            const BodySink& sink);

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // empty unless the status is from 200 to 299
};

// The answer to GET `url`, gathered in memory (for small answers: give a cap).
util::Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);

// "404 Not Found": the status code and its standard reason phrase ("404" alone for an unknown
// code).
std::string status_with_reason(long status);

}  // namespace velmor::updater
