/*
 * Answers requests for the application's URI scheme from the embedded assets in the configuration.
 * serve turns the URI's path into an asset key, decompresses that asset and streams it with its
 * content type. Every answer carries the configured content security policy, including the
 * bodiless 404 and 500 answers built by finish_status.
 */
#include "shell/scheme.hpp"

#include <cstring>

#include "shell/app.hpp"

namespace velmor::shell {
namespace {

// Answers with an empty text/plain body and only the given status. It is used when there is no
// asset to send.
void finish_status(WebKitURISchemeRequest* request, int status, const char* reason,
                   const AppConfig& config) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                config.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& config = *static_cast<const AppConfig*>(data);
    const char* uri_text = webkit_uri_scheme_request_get_uri(request);
    GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_NONE, nullptr);
    // Only the embedded host is served. Any other host, or a URI that does not parse, ends in 404
    // even when its path names an existing asset.
    const bool our_host = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                          std::strcmp(g_uri_get_host(uri), kEmbeddedHost) == 0;
    std::string key = uri != nullptr ? g_uri_get_path(uri) : "";
    if (uri != nullptr) {
        g_uri_unref(uri);
    }
    // An empty path and "/" both ask for "/index.html".
    if (key.empty() || key == "/") {
        key = "/index.html";
    }
    const EmbeddedFile* file =
        our_host && config.assets != nullptr ? config.assets->find(key) : nullptr;
    if (file == nullptr) {
        finish_status(request, 404, "Not Found", config);
        return;
    }
    auto bytes = decompress(*file);
    if (!bytes.ok()) {
        finish_status(request, 500, "Internal Server Error", config);
        return;
    }
    // The decompressed body moves to the heap and the GBytes owns it. Its free function deletes
    // the string when the last reference is dropped, so the data stays alive after this function
    // returns, for as long as the stream needs it.
    auto* body = new std::string(std::move(bytes).value());
    GBytes* gbytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
    g_bytes_unref(gbytes);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file->content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                config.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", file->content_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

// The configuration is passed as user data with no destroy notify, so nothing frees it and it must
// outlive the context. serve only reads it, which is why the const_cast does no harm to its
// constness. Marking the scheme secure lets its pages count as a secure context, and marking it
// CORS-enabled allows cross-origin requests to it.
void register_page_scheme(WebKitWebContext* context, const AppConfig& config) {
    webkit_web_context_register_uri_scheme(context, kEmbeddedScheme, serve,
                                           const_cast<AppConfig*>(&config), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kEmbeddedScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kEmbeddedScheme);
}

}  // namespace velmor::shell
