/*
 * Loads libcurl at run time with dlopen and fills one static table of its function pointers,
 * looked up by name. curl_library runs the load once through a function-local static, so every
 * caller shares the same success or error. set_curl_library_file_for_testing changes the file name
 * only until that first call.
 */
#include "network/curl_library.h"

#include <dlfcn.h>

#include <utility>

#include "network/network_failure.h"

namespace reelhaul {

namespace {

std::string& library_file() {
  static std::string file = "libcurl.so.4";
  return file;
}

Error not_loaded(std::string cause) {
  return classify_transport_error({"HTTP library could not be loaded", {std::move(cause)}});
}

Result<const CurlLibrary*> load() {
  // RTLD_LOCAL: libcurl's symbols stay out of the global scope, so nothing loaded later binds
  // to them by accident.
  void* handle = dlopen(library_file().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror can return null; the file name then stands as the cause.
    const char* why = dlerror();
    return std::unexpected(not_loaded(why ? why : library_file()));
  }
  // Static, so the returned pointer outlives load; it is filled only once because load runs once.
  static CurlLibrary lib;
  bool complete = true;
  std::string missing;
  // Records only the first missing name; later misses still assign null but leave `missing`
  // unchanged.
  auto resolve = [&]<class F>(F& to, const char* name) {
    to = reinterpret_cast<F>(dlsym(handle, name));
    if (!to && complete) {
      complete = false;
      missing = name;
    }
  };
  resolve(lib.global_init, "curl_global_init");
  resolve(lib.easy_init, "curl_easy_init");
  resolve(lib.easy_cleanup, "curl_easy_cleanup");
  resolve(lib.easy_reset, "curl_easy_reset");
  resolve(lib.easy_setopt, "curl_easy_setopt");
  resolve(lib.easy_getinfo, "curl_easy_getinfo");
  resolve(lib.easy_perform, "curl_easy_perform");
  resolve(lib.easy_strerror, "curl_easy_strerror");
  resolve(lib.slist_append, "curl_slist_append");
  resolve(lib.slist_free_all, "curl_slist_free_all");
  resolve(lib.share_init, "curl_share_init");
  resolve(lib.share_setopt, "curl_share_setopt");
  resolve(lib.share_cleanup, "curl_share_cleanup");
  if (!complete) return std::unexpected(not_loaded(library_file() + " has no " + missing));
  return &lib;
}

}  // namespace

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

void set_curl_library_file_for_testing(std::string file) {
  library_file() = std::move(file);
}

}  // namespace reelhaul
