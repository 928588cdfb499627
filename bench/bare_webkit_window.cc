// The reference of startup_bench: a bare WebKitGTK window that shows a trivial page the way
// the program shows its page (a GTK application, an ephemeral web context with the document
// viewer cache model, the page from a scheme of its own answered as the program answers,
// hardware acceleration off and so no DMA-buffer renderer, a window of 1120 x 820), and nothing
// else. The page is one colour, the program's sidebar colour, so that the benchmark sees it
// painted at the same point as the program's first view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body style=\"margin:0;height:100vh;background:#112e35\"></body></html>";
// The program's policy; its style-src allows the inline style above.
constexpr char kSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

// Answered the way the program's page scheme answers (gtk/page_scheme.cc): a response with a
// status, the same header fields (a security policy, the type, "nosniff") and the type.
void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(kPage)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", "text/html");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bare-app", serve, nullptr, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "bare-app://page/index.html");
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does before anything else: a value given in the environment is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  GtkApplication* app = gtk_application_new("org.reelhaul.bench.bare", G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
