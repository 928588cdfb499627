#include "gtk/page_scheme.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "shell/page_paths.h"

namespace reelhaul::gtk {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string resource = page_resource_path(path ? path : "");
  GBytes* bytes = resource.empty() ? nullptr
                                   : g_resources_lookup_data(resource.c_str(),
                                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    finish_not_found(request);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // With "nosniff", WebKit checks a style sheet's type against the Content-Type header field,
  // not the response's MIME type: without the field the sheet loads but is read as empty, and
  // the page shows unstyled. So the type goes into the headers too. set_http_headers replaces
  // every header set before, the content type included: so the headers first, then the type.
  const std::string type(page_content_type(resource));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve, nullptr,
                                         nullptr);
}

}  // namespace reelhaul::gtk
