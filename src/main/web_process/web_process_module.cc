// Loaded by WebKit into the window's web process (the program names this module's folder as
// its web context's extensions folder): it only slows the allocator's returns of memory there
// (gtk/heap_scavenger.h). WebKit calls the entry point below with its extension object, which
// this module does not use.
#include "gtk/heap_scavenger.h"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  (void)reelhaul::gtk::relax_heap_scavenger();
}
