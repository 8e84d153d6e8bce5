/*
 * Answers requests for the app's own scheme from the embedded asset table. Registration gives
 * WebKit a small record with the table's address and the policy, and each request passes the page
 * check, is looked up by its path and goes back as a stream with status and headers. The table is
 * not copied, so it must outlive the web context's use of the scheme.
 */
#include "core/framework/scheme_handler.hpp"

#include <optional>

#include "core/framework/app_scheme.hpp"
#include "core/framework/asset_protocol.hpp"

namespace marlin::framework {

namespace {

struct SchemeData {
    const config::EmbeddedAssetTable* assets;
    std::string policy;
};

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* data = static_cast<const SchemeData*>(user_data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_page(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an application page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // An empty policy text means none is passed on, rather than a policy with no content.
    const std::optional<std::string_view> policy =
        data->policy.empty() ? std::nullopt : std::optional<std::string_view>(data->policy);
    AssetResponse response = serve_asset(*data->assets, uri.substr(kAppOrigin.size()), kAppOrigin, policy);

    // The stream is read after this function has returned, so the body moves to the heap and is
    // freed with the last reference to the bytes. The pointer is taken after the move, as a short
    // string keeps its characters inside the object.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, and the response below does the same with
    // the stream.
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        // WebKit takes the content type through its own setter; the header is still appended so
        // that the list stays whole.
        if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const config::EmbeddedAssetTable& assets, std::string policy) {
    const std::string scheme(kAppScheme);
    auto* data = new SchemeData{&assets, std::move(policy)};
    // WebKit owns the record from here and frees it through this callback.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Lets the pages count as a secure origin, and the next call lets requests to the scheme take
    // part in CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace marlin::framework
