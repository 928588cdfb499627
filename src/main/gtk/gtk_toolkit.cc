#define G_LOG_DOMAIN "reelhaul"
#include "gtk/gtk_toolkit.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "gtk/page_scheme.h"
#include "shell/page_message.h"

namespace reelhaul::gtk {
namespace {

constexpr const char* kMessageHandler = "reelhaul";
constexpr const char* kPageInterfaceResource = "/org/reelhaul/desktop/shell/page_interface.js";
constexpr const char* kIconResource = "/org/reelhaul/desktop/shell/reelhaul.png";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string resource_text(const char* path) {
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

struct IdleTask {
  std::function<void()> run;
};

gboolean run_idle_task(gpointer data) {
  static_cast<IdleTask*>(data)->run();
  return G_SOURCE_REMOVE;
}

void free_idle_task(gpointer data) {
  delete static_cast<IdleTask*>(data);
}

// The function the page runs for every event: the payload arrives as a string argument and is
// parsed by the page interface with JSON.parse, so a large View is never compiled as script.
constexpr const char* kDeliverFunction = "window.__REELHAUL__.__deliver(event, payload);";

// Diagnostics (shown with G_MESSAGES_DEBUG=reelhaul): when each event has run in the page.
void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> event(static_cast<std::string*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    g_debug("event %s failed in the page: %s", event->c_str(), error->message);
    g_error_free(error);
    return;
  }
  g_debug("event %s delivered at %.3f s", event->c_str(), g_get_real_time() / 1e6);
}

// The payload as it travels: JSON text with every character beyond ASCII written as a \u
// escape (JSON has such characters only inside strings, where the escape means the same).
// WebKit copies the argument into a script string on the window's thread; text that is all
// ASCII stays at one byte a character there and in the page, which measured several times
// cheaper for a large View than text with accents. Bytes that are not UTF-8 become U+FFFD,
// and a NUL byte (never part of valid JSON) \u0000, so that the text is one C string.
std::string ascii_json(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  auto escape = [&out](gunichar unit) {
    const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(text, sizeof text);
  };
  const char* p = json.data();
  const char* const end = p + json.size();
  while (p < end) {
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) < 0x80 && *p != '\0') ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (*p == '\0') {
      ++p;
    } else if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      c = 0xFFFD;
      ++p;
    } else {
      p = g_utf8_next_char(p);
    }
    if (c > 0xFFFF) {
      c -= 0x10000;
      escape(0xD800 + (c >> 10));
      escape(0xDC00 + (c & 0x3FF));
    } else {
      escape(c);
    }
  }
  return out;
}

// A GVariant string over `text` without copying or checking it again: ASCII is valid UTF-8.
GVariant* ascii_variant(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

}  // namespace

struct GtkToolkit::Impl {
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;  // window "main"; cleared when it is destroyed
  WebKitWebView* view = nullptr;
  MainWindowOptions options;
  // Events wait here until the page can take them: an evaluation issued before the page's
  // document exists runs in the document being replaced and is lost, and one issued before the
  // page listens is dropped. The page listens before it sends its first command, so that
  // command (or, failing one, the end of the load) releases them. The newest payload of each
  // event replaces the one waiting, in the order the events were first queued.
  bool page_committed = false;  // the page's own document has replaced the previous one
  bool page_ready = false;
  std::vector<std::pair<std::string, std::string>> waiting;

  void deliver(std::string_view event, const std::string& payload) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(
        &arguments, "event",
        g_variant_new_take_string(g_utf8_make_valid(event.data(), static_cast<gssize>(event.size()))));
    g_variant_dict_insert_value(&arguments, "payload", ascii_variant(ascii_json(payload)));
    g_debug("event %.*s (%zu bytes) handed to the page at %.3f s", static_cast<int>(event.size()),
            event.data(), payload.size(), g_get_real_time() / 1e6);
    // Calls made one after the other run in the page in that order.
    webkit_web_view_call_async_javascript_function(
        view, kDeliverFunction, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        on_event_delivered, new std::string(event));
  }

  void flush_waiting() {
    auto events = std::move(waiting);
    waiting.clear();
    for (const auto& [event, payload] : events) deliver(event, payload);
  }
};

namespace {

// ---- signal handlers (main thread) ----

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  char* text = jsc_value_to_json(message, 0);
  auto parsed = read_page_message(text ? std::string_view(text) : std::string_view());
  g_free(text);
  if (!parsed) {
    webkit_script_message_reply_return_error_message(reply, "invalid message");
    return TRUE;
  }
  const std::string& name = parsed->command;
  const Json& args = parsed->args;
  CommandOutcome outcome = impl->options.on_command
                               ? impl->options.on_command(name, args)
                               : CommandOutcome{CommandOutcome::Kind::NotHandled, {}};
  // Names only: arguments may hold addresses and codes.
  g_debug("command %s %s", name.c_str(),
          outcome.kind == CommandOutcome::Kind::Answer ? "answered" : "refused");
  if (!impl->page_ready && impl->page_committed) {
    impl->page_ready = true;
    impl->flush_waiting();
  }
  switch (outcome.kind) {
    case CommandOutcome::Kind::Answer: {
      JSCValue* value =
          jsc_value_new_from_json(jsc_value_get_context(message), outcome.text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      break;
    }
    case CommandOutcome::Kind::Error:
      webkit_script_message_reply_return_error_message(reply, outcome.text.c_str());
      break;
    case CommandOutcome::Kind::NotHandled:
      webkit_script_message_reply_return_error_message(reply, command_not_found_text(name).c_str());
      break;
  }
  return TRUE;
}

// The web view shows the page and nothing else: any other navigation, and every new window,
// is refused before a request is sent. Sub-resources never come here; the page's security
// policy keeps those in.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && starts_with(uri, kPageOrigin)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// window.open() reaches here without a policy decision: no new view, so nothing opens.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  return static_cast<GtkToolkit::Impl*>(data)->options.developer_extras ? FALSE : TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  if (event == WEBKIT_LOAD_STARTED) impl->page_committed = impl->page_ready = false;
  if (event == WEBKIT_LOAD_COMMITTED) impl->page_committed = true;
  if (event == WEBKIT_LOAD_FINISHED) {
    g_debug("page loaded at %.3f s", g_get_real_time() / 1e6);
    if (!impl->page_ready) {
      impl->page_ready = true;
      impl->flush_waiting();
    }
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  // The page is gone with its process; load it again so the window is not left blank (the
  // page asks for the current view itself when it starts).
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->page_committed = impl->page_ready = false;
  webkit_web_view_load_uri(view, std::string(kPageUri).c_str());
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  const bool may_close = impl->options.may_close ? impl->options.may_close() : true;
  g_debug("close request %s", may_close ? "accepted" : "refused while busy");
  return may_close ? FALSE : TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->page_committed = impl->page_ready = false;
  impl->waiting.clear();
}

struct PickerState {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickerState> state(static_cast<PickerState*>(data));
  std::optional<std::filesystem::path> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      if (char* path = g_file_get_path(file)) {
        folder = std::filesystem::path(path);
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  g_object_unref(dialog);  // the reference taken when it was created
  if (state->done) state->done(std::move(folder));
}

}  // namespace

GtkToolkit::GtkToolkit(GtkApplication* app) : impl_(std::make_unique<Impl>()) {
  impl_->app = app;
}

GtkToolkit::~GtkToolkit() = default;

std::shared_ptr<GtkToolkit> GtkToolkit::create(GtkApplication* app) {
  return std::shared_ptr<GtkToolkit>(new GtkToolkit(app));
}

Status GtkToolkit::create_main_window(MainWindowOptions options) {
  if (impl_->window != nullptr) return fail("The main window already exists");
  impl_->options = std::move(options);
  Impl* impl = impl_.get();

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string interface_script = resource_text(kPageInterfaceResource);
  if (interface_script.empty()) return fail("The page interface is not built into the program");
  WebKitUserScript* script =
      webkit_user_script_new(interface_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::reelhaul",
                   G_CALLBACK(on_script_message), impl);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kMessageHandler, nullptr)) {
    g_object_unref(content);
    g_object_unref(context);
    return fail("The page's message handler cannot be registered");
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, impl->options.developer_extras);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              impl->options.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
  g_signal_connect(view, "create", G_CALLBACK(on_create), impl);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), impl);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), impl);

  GtkWidget* window = gtk_application_window_new(impl->app);
  gtk_window_set_title(GTK_WINDOW(window), impl->options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), impl->options.width, impl->options.height);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(kIconResource, nullptr)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), impl);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), impl);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  impl->window = window;
  impl->view = view;

  webkit_web_view_load_uri(view, std::string(kPageUri).c_str());
  gtk_widget_show_all(window);
  return {};
}

void GtkToolkit::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_idle_task, new IdleTask{std::move(task)}, free_idle_task);
}

bool GtkToolkit::has_main_window() {
  return impl_->window != nullptr;
}

bool GtkToolkit::set_title(const std::string& title) {
  if (impl_->window == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
  return true;
}

void GtkToolkit::emit(std::string_view event, const std::string& payload_json) {
  if (impl_->view == nullptr) return;
  if (impl_->page_ready) {
    impl_->deliver(event, payload_json);
    return;
  }
  for (auto& [queued_event, payload] : impl_->waiting) {
    if (queued_event == event) {
      payload = payload_json;
      return;
    }
  }
  impl_->waiting.emplace_back(std::string(event), payload_json);
}

void GtkToolkit::close_main_window() {
  if (impl_->window == nullptr) return;
  g_debug("the program closes its window");
  gtk_window_close(GTK_WINDOW(impl_->window));
}

void GtkToolkit::focus_main_window() {
  if (impl_->window == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  gtk_widget_show(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
}

void GtkToolkit::open_folder_picker(
    const std::string& title, const std::optional<std::filesystem::path>& start,
    std::function<void(std::optional<std::filesystem::path>)> done) {
  GtkFileChooserNative* picker = gtk_file_chooser_native_new(
      title.c_str(), impl_->window ? GTK_WINDOW(impl_->window) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  // Without a starting folder GTK opens on "Recent", where a typed path is ignored.
  std::error_code error;
  const bool start_exists = start && std::filesystem::is_directory(*start, error);
  const std::string folder = start_exists ? start->string() : std::string(g_get_home_dir());
  (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(picker), folder.c_str());
  g_signal_connect(picker, "response", G_CALLBACK(on_picker_response),
                   new PickerState{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

}  // namespace reelhaul::gtk
