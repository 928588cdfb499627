#include "shell/graphics_driver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace reelhaul {
namespace {

// EGL's types and values, declared here so that the program needs neither EGL's headers nor its
// library when it is built: the library is opened at run time, and its absence is no error.
using EglDisplay = void*;
using EglBoolean = unsigned int;
using EglInt = std::int32_t;
using EglAttrib = std::intptr_t;
constexpr unsigned int kPlatformSurfaceless = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA
using GetPlatformDisplay = EglDisplay (*)(unsigned int, void*, const EglAttrib*);
using Initialize = EglBoolean (*)(EglDisplay, EglInt*, EglInt*);
using ReleaseThread = EglBoolean (*)();

std::set<std::string> loaded_libraries() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

}  // namespace

std::size_t load_graphics_driver(const char* egl_library) {
  const std::set<std::string> before = loaded_libraries();
  // Never closed: the web context opens the same library a moment later.
  void* egl = dlopen(egl_library, RTLD_NOW | RTLD_LOCAL);
  if (egl == nullptr) return 0;
  const auto get_platform_display =
      reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
  const auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
  const auto release_thread = reinterpret_cast<ReleaseThread>(dlsym(egl, "eglReleaseThread"));
  if (get_platform_display == nullptr || initialize == nullptr || release_thread == nullptr)
    return 0;
  EglDisplay display = get_platform_display(kPlatformSurfaceless, nullptr, nullptr);
  if (display == nullptr) {
    release_thread();
    return 0;
  }
  // The display is never terminated: ending it would unload the driver, and since displays are
  // shared by the whole process, the web context may be using the same one by then.
  EglInt major = 0, minor = 0;
  const bool initialised = initialize(display, &major, &minor) != 0;
  release_thread();
  if (!initialised) return 0;
  std::size_t added = 0;
  for (const std::string& name : loaded_libraries()) added += before.contains(name) ? 0 : 1;
  return added;
}

void start_loading_graphics_driver() {
  try {
    std::thread([] { (void)load_graphics_driver(); }).detach();
  } catch (const std::system_error&) {
    // Without the thread the web context loads the driver itself, as it always could.
  }
}

}  // namespace reelhaul
