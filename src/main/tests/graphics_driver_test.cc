#include "shell/graphics_driver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <set>
#include <string>

namespace reelhaul {
namespace {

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

std::size_t libraries_added(const std::set<std::string>& before) {
  std::size_t added = 0;
  for (const std::string& name : loaded_libraries()) added += before.contains(name) ? 0 : 1;
  return added;
}

// The point of loading the driver early is that it is still there when the web context needs
// it: the display stays initialised (ending it would unload the driver), and a second load
// finds everything loaded.
TEST(GraphicsDriver, StaysLoadedForTheWebContext) {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (egl == nullptr) GTEST_SKIP() << "no EGL library on this machine";
  const auto get_platform_display = reinterpret_cast<void* (*)(unsigned int, void*, const void*)>(
      dlsym(egl, "eglGetPlatformDisplay"));
  const auto query_string =
      reinterpret_cast<const char* (*)(void*, std::int32_t)>(dlsym(egl, "eglQueryString"));
  ASSERT_NE(get_platform_display, nullptr);
  ASSERT_NE(query_string, nullptr);
  constexpr unsigned int kPlatformSurfaceless = 0x31DD;
  constexpr std::int32_t kVendor = 0x3053;

  const std::set<std::string> before = loaded_libraries();
  const std::size_t loaded = load_graphics_driver();
  ASSERT_GT(loaded, 0u) << "the surfaceless platform brought no driver";
  EXPECT_EQ(libraries_added(before), loaded);
  // The process's surfaceless display, the one the load used, answers only while initialised.
  void* display = get_platform_display(kPlatformSurfaceless, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_NE(query_string(display, kVendor), nullptr);

  const std::set<std::string> after = loaded_libraries();
  EXPECT_EQ(load_graphics_driver(), 0u);
  EXPECT_EQ(libraries_added(after), 0u);
}

TEST(GraphicsDriver, NothingWithoutTheEglLibrary) {
  const std::set<std::string> before = loaded_libraries();
  EXPECT_EQ(load_graphics_driver("libreelhaul-no-such-egl.so.1"), 0u);
  EXPECT_EQ(libraries_added(before), 0u);
}

}  // namespace
}  // namespace reelhaul
