#define G_LOG_DOMAIN "reelhaul"
#include "gtk/gtk_toolkit.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "gtk/heap_scavenger.h"
#include "gtk/page_scheme.h"
#include "gtk/web_process_messages.h"
#include "shell/ascii_json.h"
#include "shell/page_message.h"
#include "shell/view_changes.h"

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
// `number` is the payload's place in its event's run (0 for an event without one) and `base`,
// when not negative, the payload whose changes the text holds; the page answers false when it
// does not hold that one. `held`, when not 0, names the hand-over whose `pieces` pieces came
// before: the page answers false unless it holds exactly those, each once and in order.
constexpr const char* kDeliverFunction =
    "return window.__REELHAUL__.__deliver(event, payload, number, base, held, pieces);";
// Piece `index` (from 0) of hand-over `held`: held elements (see HeldPayload) as the text of a
// JSON array's elements. The page answers once it has drawn a frame since, so that the next
// piece leaves it one.
constexpr const char* kPieceFunction =
    "return window.__REELHAUL__.__piece(event, payload, held, index);";
// The `base` of changes that apply to nothing: a whole payload with its elements held.
constexpr double kAgainstNothing = -2.0;
// A payload at least this long, followed by one at most half as long: see `shrinks`.
constexpr std::size_t kCollectAfterBytes = 4u << 20;

// A GVariant string over `text` without copying it: ASCII is valid UTF-8.
GVariant* ascii_variant(std::shared_ptr<const std::string> text) {
  auto* owned = new std::shared_ptr<const std::string>(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, (*owned)->c_str(), (*owned)->size() + 1, TRUE,
      +[](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, owned);
}

std::shared_ptr<const std::string> as_ascii(std::shared_ptr<const std::string> text) {
  if (is_ascii_text(*text)) return text;
  return std::make_shared<const std::string>(ascii_json(*text));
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
  // command releases them; the end of the load does not, as it can come before the page's
  // module script has run. The newest payload of each event replaces the one waiting, in the
  // order the events were first queued.
  struct Waiting {
    std::string event;
    std::shared_ptr<const std::string> payload;
    std::uint64_t number = 0;  // of a revision
    std::shared_ptr<const HeldPayload> held;  // the payload with its elements held
  };
  // Calls into the page wait here while one of a payload's pieces is in the page and the page
  // has not drawn a frame since: a long payload's pieces leave frames between them, and what
  // follows it waits behind it, in order.
  struct Outgoing {
    std::string event;
    std::shared_ptr<const std::string> payload;  // after `held`'s pieces, when set
    std::shared_ptr<const HeldPayload> held;
    std::size_t next_held = 0;  // the first of held->held not handed over yet
    std::uint64_t held_id = 0;  // names this hand-over of held elements to the page; 0: none
    std::size_t pieces = 0;  // handed over so far
    std::uint64_t number = 0;
    double base = -1.0;  // see kDeliverFunction; kAgainstNothing with `held` of a whole payload
    std::size_t whole_bytes = 0;  // the whole payload's, for the log
    bool collect_after = false;  // see `shrinks`
  };
  std::deque<Outgoing> outgoing;
  // The size of the last payload of each event handed over, whole or as changes.
  std::map<std::string, std::size_t, std::less<>> handed_bytes;
  // Whether handing over `bytes` for `event` lets the page drop a long payload: the program
  // then asks the web process to collect once the page has shown the short one.
  bool shrinks(std::string_view event, std::size_t bytes) {
    auto it = handed_bytes.find(event);
    if (it == handed_bytes.end()) it = handed_bytes.emplace(std::string(event), 0).first;
    const bool long_before = it->second >= kCollectAfterBytes;
    const bool dropped = long_before && bytes <= it->second / 2;
    it->second = bytes;
    return dropped;
  }
  bool piece_in_page = false;
  std::uint64_t last_held_id = 0;
  // Rises when the page's document is replaced: answers to pieces handed to an older one are
  // not waited for.
  std::uint64_t document = 0;
  // Why the window shows nothing now, each as GDK last told it.
  bool iconified = false;
  bool unmapped = false;
  bool obscured = false;
  bool hidden = false;  // as last reported to `options.on_hidden`
  void update_hidden() {
    const bool now = iconified || unmapped || obscured;
    if (now == hidden) return;
    hidden = now;
    g_debug("window %s", hidden ? "hidden" : "shown");
    if (options.on_hidden) options.on_hidden(hidden);
  }
  bool page_committed = false;  // the page's own document has replaced the previous one
  bool page_ready = false;
  std::vector<Waiting> waiting;
  PageRevisions revisions;
  // Given to the page's answers, which may come after this is gone.
  std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

  ~Impl() { *self = nullptr; }

  // A page that is not ready holds nothing of what it was given before.
  void page_reset() {
    page_committed = page_ready = false;
    revisions.page_gone();
    outgoing.clear();
    handed_bytes.clear();
    piece_in_page = false;
    ++document;
  }

  // `base` set: the payload is the changes of a revision of `whole_bytes` bytes.
  void deliver(std::string_view event, std::shared_ptr<const std::string> payload,
               std::uint64_t number = 0, std::optional<std::uint64_t> base = std::nullopt,
               std::size_t whole_bytes = 0);
  // Revision `number` whole: held, when it has its elements held.
  void deliver_whole(std::string_view event, std::shared_ptr<const std::string> whole,
                     const std::shared_ptr<const HeldPayload>& held, std::uint64_t number);
  // The held changes of revision `number` against `base`, or with kAgainstNothing of a
  // whole payload of `whole_bytes` bytes.
  void deliver_held(std::string_view event, std::shared_ptr<const HeldPayload> held,
                    std::uint64_t number, double base, std::size_t whole_bytes);
  void queue(std::string_view event, std::shared_ptr<const std::string> payload,
             std::uint64_t number, std::shared_ptr<const HeldPayload> held = nullptr);
  // Hands the calls waiting over until a piece is in the page.
  void pump();
  void call(const Outgoing& call, const char* function, std::shared_ptr<const std::string> text);
  void piece_taken(std::uint64_t in_document);

  void flush_waiting() {
    auto events = std::move(waiting);
    waiting.clear();
    for (auto& entry : events) {
      if (entry.number != 0) revisions.handed_whole(entry.event, entry.number);
      deliver_whole(entry.event, std::move(entry.payload), entry.held, entry.number);
    }
  }
};

namespace {

// What an event's answer from the page needs to act on it.
struct Delivery {
  std::shared_ptr<GtkToolkit::Impl*> impl;
  WebKitWebView* view = nullptr;
  std::string event;
  std::uint64_t number = 0;
  bool changes = false;  // against an earlier payload
  bool held_whole = false;  // a whole payload, its elements held
  bool piece = false;
  std::uint64_t document = 0;  // of a piece
  bool collect_after = false;
};

// The page let go of a long payload a moment ago: the web process is asked to collect what it
// held. A moment, so that the page has drawn the short one and dropped what it drew before.
constexpr guint kCollectDelayMs = 1000;

gboolean send_collect(gpointer data) {
  std::unique_ptr<std::shared_ptr<GtkToolkit::Impl*>> self(
      static_cast<std::shared_ptr<GtkToolkit::Impl*>*>(data));
  GtkToolkit::Impl* impl = **self;
  // What the program held of the long payload is freed by now; its allocator keeps the pages
  // (hundreds of megabytes after a list of 100,000 rows) unless asked to give them back.
  trim_heap_in_background();
  if (impl != nullptr && impl->view != nullptr && impl->page_ready) {
    g_debug("the web process is asked to collect");
    webkit_web_view_send_message_to_page(impl->view, webkit_user_message_new(kCollectMessage, nullptr),
                                         nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// The page's answer to an event: a page that could not apply a payload's changes (it does not
// hold the payload they apply to) is given the newest payload of the event whole. Diagnostics
// (shown with G_MESSAGES_DEBUG=reelhaul): when each event has run in the page.
void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool refused = value != nullptr && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  if (delivery->piece) {
    // Taken or not, the next call goes: changes that miss a piece are refused by the page.
    if (error != nullptr) {
      g_debug("a piece of event %s failed in the page: %s", delivery->event.c_str(), error->message);
      g_error_free(error);
    }
    if (GtkToolkit::Impl* impl = *delivery->impl; impl != nullptr && impl->view == delivery->view)
      impl->piece_taken(delivery->document);
    return;
  }
  if (error != nullptr) {
    g_debug("event %s failed in the page: %s", delivery->event.c_str(), error->message);
    g_error_free(error);
    return;
  }
  g_debug("event %s delivered at %.3f s", delivery->event.c_str(), g_get_real_time() / 1e6);
  GtkToolkit::Impl* impl = *delivery->impl;
  if (delivery->collect_after && !refused && impl != nullptr) {
    g_timeout_add(kCollectDelayMs, send_collect, new std::shared_ptr<GtkToolkit::Impl*>(impl->self));
  }
  // A page that is loading again holds nothing: the next publication goes whole anyway.
  if (!refused || !(delivery->changes || delivery->held_whole) || impl == nullptr ||
      impl->view != delivery->view || !impl->page_ready)
    return;
  if (delivery->held_whole) {
    // Its pieces did not come together: the payload goes again as one text, which the page
    // cannot refuse, so that it never keeps showing an older one.
    if (auto whole = impl->revisions.refused_whole(delivery->event, delivery->number)) {
      g_debug("event %s: the page could not build it from its pieces, handed over whole",
              delivery->event.c_str());
      impl->deliver(delivery->event, whole->whole, whole->number);
    }
  } else if (auto whole = impl->revisions.refused(delivery->event, delivery->number)) {
    g_debug("event %s: the page could not apply changes, handed over whole", delivery->event.c_str());
    impl->deliver_whole(delivery->event, whole->whole, whole->held_whole, whole->number);
  }
}

// The text of held elements [from, to) of `held`, joined by commas.
std::shared_ptr<const std::string> held_text(const HeldPayload& held, std::size_t from,
                                             std::size_t to) {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < to; ++i) bytes += held.held[i].size() + 1;
  auto text = std::make_shared<std::string>();
  text->reserve(bytes);
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) *text += ',';
    *text += held.held[i];
  }
  return text;
}

}  // namespace

void GtkToolkit::Impl::deliver(std::string_view event, std::shared_ptr<const std::string> payload,
                               std::uint64_t number, std::optional<std::uint64_t> base,
                               std::size_t whole_bytes) {
  const std::size_t bytes = base ? whole_bytes : payload->size();
  outgoing.push_back(Outgoing{.event = std::string(event),
                              .payload = std::move(payload),
                              .number = number,
                              .base = base ? static_cast<double>(*base) : -1.0,
                              .whole_bytes = whole_bytes,
                              .collect_after = shrinks(event, bytes)});
  pump();
}

void GtkToolkit::Impl::deliver_whole(std::string_view event,
                                     std::shared_ptr<const std::string> whole,
                                     const std::shared_ptr<const HeldPayload>& held,
                                     std::uint64_t number) {
  if (held) {
    deliver_held(event, held, number, kAgainstNothing, whole->size());
  } else {
    deliver(event, std::move(whole), number);
  }
}

void GtkToolkit::Impl::deliver_held(std::string_view event, std::shared_ptr<const HeldPayload> held,
                                    std::uint64_t number, double base, std::size_t whole_bytes) {
  auto head = std::make_shared<const std::string>(held->head);
  outgoing.push_back(Outgoing{.event = std::string(event),
                              .payload = std::move(head),
                              .held = std::move(held),
                              .held_id = ++last_held_id,
                              .number = number,
                              .base = base,
                              .whole_bytes = whole_bytes,
                              .collect_after = shrinks(event, whole_bytes)});
  pump();
}

void GtkToolkit::Impl::pump() {
  while (!piece_in_page && !outgoing.empty()) {
    Outgoing& next = outgoing.front();
    if (next.held && next.next_held < next.held->held.size()) {
      const auto& held = next.held->held;
      if (next.next_held == 0) {
        std::size_t bytes = 0;
        for (std::string_view element : held) bytes += element.size();
        g_debug("event %s (%zu bytes) handed to the page at %.3f s as %zu bytes held in pieces",
                next.event.c_str(), next.whole_bytes, g_get_real_time() / 1e6, bytes);
      }
      // At least one element, then as many as fit the piece.
      std::size_t to = next.next_held + 1, bytes = held[next.next_held].size();
      while (to < held.size() && bytes + held[to].size() + 1 <= kHeldPieceBytes) {
        bytes += held[to].size() + 1;
        ++to;
      }
      auto text = held_text(*next.held, next.next_held, to);
      next.next_held = to;
      ++next.pieces;
      piece_in_page = true;
      call(next, kPieceFunction, std::move(text));
      return;
    }
    Outgoing last = std::move(next);
    outgoing.pop_front();
    call(last, kDeliverFunction, last.payload);
  }
}

void GtkToolkit::Impl::piece_taken(std::uint64_t in_document) {
  if (in_document != document) return;
  piece_in_page = false;
  pump();
}

void GtkToolkit::Impl::call(const Outgoing& call, const char* function,
                            std::shared_ptr<const std::string> text) {
  const bool piece = function == kPieceFunction;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "event",
                              g_variant_new_take_string(g_utf8_make_valid(
                                  call.event.data(), static_cast<gssize>(call.event.size()))));
  const std::size_t bytes = text->size();
  g_variant_dict_insert_value(&arguments, "payload", ascii_variant(as_ascii(std::move(text))));
  g_variant_dict_insert_value(&arguments, "held",
                              g_variant_new_double(static_cast<double>(call.held_id)));
  if (piece) {
    g_variant_dict_insert_value(&arguments, "index",
                                g_variant_new_double(static_cast<double>(call.pieces - 1)));
  } else {
    g_variant_dict_insert_value(&arguments, "number",
                                g_variant_new_double(static_cast<double>(call.number)));
    g_variant_dict_insert_value(&arguments, "base", g_variant_new_double(call.base));
    g_variant_dict_insert_value(&arguments, "pieces",
                                g_variant_new_double(static_cast<double>(call.pieces)));
    if (!call.held) {
      // The size logged is the whole payload's, what the page has once it has applied the
      // changes.
      const bool changes = call.base >= 0;
      const std::string as_changes =
          changes ? " as " + std::to_string(bytes) + " bytes of changes" : "";
      g_debug("event %s (%zu bytes) handed to the page at %.3f s%s", call.event.c_str(),
              changes ? call.whole_bytes : bytes, g_get_real_time() / 1e6, as_changes.c_str());
    }
  }
  // Calls made one after the other run in the page in that order.
  webkit_web_view_call_async_javascript_function(
      view, function, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      on_event_delivered,
      new Delivery{.impl = self,
                   .view = view,
                   .event = call.event,
                   .number = call.number,
                   .changes = call.base >= 0,
                   .held_whole = call.base == kAgainstNothing,
                   .piece = piece,
                   .document = document,
                   .collect_after = !piece && call.collect_after});
}

void GtkToolkit::Impl::queue(std::string_view event, std::shared_ptr<const std::string> payload,
                             std::uint64_t number, std::shared_ptr<const HeldPayload> held) {
  for (auto& entry : waiting) {
    if (entry.event == event) {
      entry.payload = std::move(payload);
      entry.number = number;
      entry.held = std::move(held);
      return;
    }
  }
  waiting.push_back(Waiting{std::string(event), std::move(payload), number, std::move(held)});
}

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
  if (event == WEBKIT_LOAD_STARTED) impl->page_reset();
  if (event == WEBKIT_LOAD_COMMITTED) impl->page_committed = true;
  if (event == WEBKIT_LOAD_FINISHED) g_debug("page loaded at %.3f s", g_get_real_time() / 1e6);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The page is gone with its process; load it again so the window is not left blank (the
  // page asks for the current view itself when it starts). Unless the program ended it itself,
  // on its way out (`end_web_process`).
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->page_reset();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  webkit_web_view_load_uri(view, std::string(kPageUri).c_str());
}

// The window is going, or the program: its web process goes now. Left to end by itself, it
// would end only once its main thread came round to it, which a long page task (a long list
// being drawn) can put off for minutes while it holds gigabytes; a process that outlives the
// program is ended by its watchdog (shell/process_watchdog.h).
void end_web_process(GtkToolkit::Impl& impl) {
  if (impl.view == nullptr) return;
  g_debug("the web process is ended with the window");
  webkit_web_view_terminate_web_process(impl.view);
}

void on_application_shutdown(GApplication*, gpointer data) {
  if (GtkToolkit::Impl* impl = **static_cast<std::shared_ptr<GtkToolkit::Impl*>*>(data)) {
    end_web_process(*impl);
  }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  const bool may_close = impl->options.may_close ? impl->options.may_close() : true;
  g_debug("close request %s", may_close ? "accepted" : "refused while busy");
  return may_close ? FALSE : TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->iconified = (event->new_window_state &
                     (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
  impl->update_hidden();
  return FALSE;
}

gboolean on_map_changed(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->unmapped = event->type == GDK_UNMAP;
  if (impl->unmapped) impl->obscured = false;  // told again when it is mapped
  impl->update_hidden();
  return FALSE;
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  impl->obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  impl->update_hidden();
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<GtkToolkit::Impl*>(data);
  end_web_process(*impl);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->page_reset();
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
  if (app != nullptr) {
    g_signal_connect_data(
        app, "shutdown", G_CALLBACK(on_application_shutdown),
        new std::shared_ptr<Impl*>(impl_->self),
        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Impl*>*>(data); },
        static_cast<GConnectFlags>(0));
  }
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
  if (!impl->options.web_process_modules.empty() &&
      g_file_test(impl->options.web_process_modules.c_str(), G_FILE_TEST_IS_DIR)) {
    webkit_web_context_set_web_extensions_directory(context,
                                                    impl->options.web_process_modules.c_str());
  }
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
  // A minimized or hidden window is sent nothing to paint (see MainWindowOptions::on_hidden).
  gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), impl);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_changed), impl);
  g_signal_connect(window, "unmap-event", G_CALLBACK(on_map_changed), impl);
  g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility), impl);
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
  auto payload = std::make_shared<const std::string>(payload_json);
  if (impl_->page_ready) {
    impl_->deliver(event, std::move(payload));
  } else {
    impl_->queue(event, std::move(payload), 0);
  }
}

void GtkToolkit::emit_revision(std::string_view event, const Revision& revision) {
  if (impl_->view == nullptr || !revision.whole) return;
  if (!impl_->page_ready) {
    impl_->queue(event, revision.whole, revision.number, revision.held_whole);
    return;
  }
  if (!impl_->revisions.hand_over(event, revision)) {
    impl_->deliver_whole(event, revision.whole, revision.held_whole, revision.number);
  } else if (revision.held_changes) {
    impl_->deliver_held(event, revision.held_changes, revision.number,
                        static_cast<double>(*revision.base), revision.whole->size());
  } else {
    impl_->deliver(event, std::make_shared<const std::string>(revision.changes), revision.number,
                   revision.base, revision.whole->size());
  }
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
