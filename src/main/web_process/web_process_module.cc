// Loaded by WebKit into the window's web process (the program names this module's folder as
// its web context's extensions folder). It slows the allocator's returns of memory there
// (gtk/heap_scavenger.h), and answers the program's word that the page let go of a long list
// (kCollectMessage): the script engine collects only when the page allocates, so a page that
// went quiet after showing 100,000 rows kept their hundreds of megabytes for minutes.
#define G_LOG_DOMAIN "reelhaul"
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include "gtk/heap_scavenger.h"
#include "gtk/web_process_messages.h"

namespace {

// The engine's full collection, done now. It is exported by the engine's library without being
// part of its interface, so it is looked up: where it is missing, the public call that only
// brings the next full collection forward takes its place.
// That call frees nothing by itself, and no collection may come for minutes in a quiet page:
// said once, so that memory held long after a long list was let go has its reason in the log.
using CollectNow = void (*)(JSContextRef);
CollectNow collect_now() {
  static const CollectNow found = [] {
    auto now =
        reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (now == nullptr) {
      g_message("the script engine offers no full collection on demand: what a page lets go is "
                "collected only at its next collection");
    }
    return now;
  }();
  return found != nullptr ? found : &JSGarbageCollect;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), reelhaul::gtk::kCollectMessage) != 0) {
    return FALSE;
  }
  // The only way to the page's script context that this WebKit still offers to a module.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context =
      frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  // What is left after a long list is let go is little to mark: tens of milliseconds, once.
  if (context != nullptr) collect_now()(context);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  (void)reelhaul::gtk::relax_heap_scavenger();
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
