// The pellan:// scheme: our pages and assets served from the embedded table, with their
// content type and security headers.
#include "app/shell/gtk_app.h"

#include <libsoup/soup.h>

#include "app/shell/asset_server.h"

namespace pellan::shell::gtk {

// True for the origin itself or the origin followed by a slash, false for null. The slash test
// matters because a bare prefix test would also take a longer name: origin plus "/a" passes,
// origin plus "x/a" does not. Both serve() and the navigation policy decide by it.
bool own_origin(const char* uri) {
    if (!uri) return false;
    std::string_view text = uri;
    return text == origin || (text.starts_with(origin) && text.size() > origin.size() && text[origin.size()] == '/');
}

void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkApp*>(data)->serve(request); }

void GtkApp::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> served;
    if (own_origin(uri)) served = serve_asset(webkit_uri_scheme_request_get_path(request), config_.asset);
    // A foreign URI and an asset the table lacks end in the same not-found error, so each request
    // is finished exactly once, here or at the end.
    if (!served) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The string moves to the heap because the stream may be read after this function returns. The
    // bytes point into its buffer without a copy, and their free function deletes it with the last
    // reference.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    // The response takes these headers over when they are set, so they are not freed below.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Only HTML gets a policy, built with the script hashes for its key; an empty policy sends no
    // header.
    if (served->html) {
        std::vector<std::string> hashes;
        if (config_.page_script_hashes) hashes = config_.page_script_hashes(served->key);
        auto policy = policy_for_page(config_.content_security_policy, hashes);
        if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace pellan::shell::gtk
