// The request path of the page's own scheme, as the web view hands it: only plain names under
// the page's resource folder are served, never anything hidden, encoded or outside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shell/page_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string resource = reelhaul::page_resource_path(path);
  (void)reelhaul::page_content_type(path);
  if (resource.empty()) return 0;
  constexpr std::string_view kRoot = "/org/reelhaul/desktop/page/";
  FUZZ_CHECK(resource.starts_with(kRoot));
  FUZZ_CHECK(std::string_view(resource).substr(kRoot.size() - 1) == path);
  FUZZ_CHECK(resource.find("/.") == std::string::npos);
  FUZZ_CHECK(resource.find("//") == std::string::npos);
  FUZZ_CHECK(resource.find('%') == std::string::npos);
  FUZZ_CHECK(resource.back() != '/');
  return 0;
}
