// The graphics driver loaded ahead of the web view. Making the web context initialises EGL in
// the program's process, and the first initialisation loads the driver and its libraries (with
// Mesa's software renderer about 30 ms of dynamic linking, LLVM's mostly) on the window's thread,
// before the page can be requested. Loaded on a thread of its own while GTK's application
// starts, they are there when the web context asks for them.
//
// Threads: `load_graphics_driver` on any thread; `start_loading_graphics_driver` returns at once
// and loads on a detached thread, which uses no GTK and no WebKit.
#pragma once

#include <cstddef>

namespace reelhaul {

// Initialises the default display of the surfaceless platform through `egl_library` (the EGL
// dispatch library) and leaves it initialised for the life of the process, so the driver stays
// loaded (WebKit keeps its own displays the same way). Gives how many libraries that loaded: 0
// when the library, the platform or a driver is missing, or everything was loaded already.
std::size_t load_graphics_driver(const char* egl_library = "libEGL.so.1");

// `load_graphics_driver` on a detached thread; nothing when the thread cannot be made.
void start_loading_graphics_driver();

}  // namespace reelhaul
