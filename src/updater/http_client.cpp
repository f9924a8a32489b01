#include "updater/http_client.hpp"

// Calls go through the table below, never through the header's checking macros.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <utility>

namespace velmor::updater {
namespace {

// libcurl, opened the first time a request is made. The agent asks for a release seldom, and the
// library with its TLS chain would otherwise hold several megabytes of the agent's memory for
// the whole of every run. The package depends on it, as when it was linked.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <typename F>
bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

util::Result<Curl> open_curl() {
    // Kept open for the rest of the process.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        return util::err(std::string("cannot load libcurl: ") + (why != nullptr ? why : "unknown"));
    }
    Curl api;
    if (!resolve(library, "curl_global_init", api.global_init) ||
        !resolve(library, "curl_easy_init", api.easy_init) ||
        !resolve(library, "curl_easy_setopt", api.easy_setopt) ||
        !resolve(library, "curl_easy_perform", api.easy_perform) ||
        !resolve(library, "curl_easy_getinfo", api.easy_getinfo) ||
        !resolve(library, "curl_easy_cleanup", api.easy_cleanup) ||
        !resolve(library, "curl_easy_strerror", api.easy_strerror) ||
        !resolve(library, "curl_slist_append", api.slist_append) ||
        !resolve(library, "curl_slist_free_all", api.slist_free_all)) {
        return util::err("cannot load libcurl: a function is missing");
    }
    api.global_init(CURL_GLOBAL_DEFAULT);
    return api;
}

// Opened once, by the first request (thread-safe).
const util::Result<Curl>& curl() {
    static const util::Result<Curl> loaded = open_curl();
    return loaded;
}

std::string too_large(std::size_t max_body) {
    return "the download is larger than " + std::to_string(max_body) + " bytes";
}

// One transfer's state, seen by the write callback.
struct Transfer {
    const Curl* api;
    CURL* easy;
    const BodySink* sink;
    std::size_t max_body;
    std::size_t received = 0;
    long unread_status = 0;  // an answer outside 200 to 299, whose body is not read
    std::string failure;     // why the callback ended the transfer
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long status = 0;
    transfer->api->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        transfer->unread_status = status;
        return 0;  // ends the transfer
    }
    if (transfer->max_body != 0 && n > transfer->max_body - transfer->received) {
        transfer->failure = too_large(transfer->max_body);
        return 0;
    }
    transfer->received += n;
    auto taken = (*transfer->sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), n));
    if (!taken.ok()) {
        transfer->failure = std::move(taken).error();
        return 0;
    }
    return n;
}

}  // namespace

util::Result<long> http_get(const std::string& url, const HttpOptions& options,
                            const BodySink& sink) {
    const auto& loaded = curl();
    if (!loaded.ok()) {
        return loaded.failure();
    }
    const Curl& api = *loaded;
    auto easy_deleter = [&api](CURL* handle) { api.easy_cleanup(handle); };
    std::unique_ptr<CURL, decltype(easy_deleter)> easy(api.easy_init(), easy_deleter);
    if (!easy) {
        return util::err("could not start an HTTP request");
    }
    CURL* c = easy.get();
    Transfer transfer{&api, c, &sink, options.max_body, 0, 0, {}};
    char error_text[CURL_ERROR_SIZE] = {};

    auto list_deleter = [&api](curl_slist* list) { api.slist_free_all(list); };
    std::unique_ptr<curl_slist, decltype(list_deleter)> headers(nullptr, list_deleter);
    auto add_header = [&headers, &api](const std::string& line) {
        curl_slist* grown = api.slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    if (!options.accept.empty()) {
        add_header("Accept: " + options.accept);
    }
    const char* protocols = options.allow_insecure ? "http,https" : "https";
    const RequestLimits& limits = options.limits;

    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    api.easy_setopt(c, CURLOPT_TIMEOUT, limits.total_seconds);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    api.easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    if (options.max_body != 0) {
        // An answer that announces a larger body is refused before any of it is read.
        api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    }
    if (!options.ca_file.empty()) {
        api.easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    }
    if (!options.user_agent.empty()) {
        api.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    }
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = api.easy_perform(c);
    if (!transfer.failure.empty()) {
        return util::err(std::move(transfer.failure));
    }
    if (transfer.unread_status != 0) {
        return transfer.unread_status;
    }
    if (code == CURLE_FILESIZE_EXCEEDED) {
        return util::err(too_large(options.max_body));
    }
    if (code != CURLE_OK) {
        return util::err(error_text[0] != '\0' ? std::string(error_text)
                                               : std::string(api.easy_strerror(code)));
    }
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

util::Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options) {
    HttpResponse response;
    auto status = http_get(url, options, [&response](std::span<const std::uint8_t> piece) {
        response.body.insert(response.body.end(), piece.begin(), piece.end());
        return util::ok_status();
    });
    if (!status.ok()) {
        return std::move(status).failure();
    }
    response.status = *status;
    return response;
}

}  // namespace velmor::updater
