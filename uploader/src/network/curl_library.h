// libcurl, opened when the first request needs it instead of linked into the program. Linked,
// it made every start pay the dynamic loader's symbol lookups for the dozen libraries libcurl
// brings (TLS, LDAP, SASL, SSH, ...), though the window paints long before it talks to any
// service.
//
// `curl_library` opens "libcurl.so.4" once per process, on its first call from any thread, and
// resolves every function the HTTP layer calls. When the library or one of its functions
// cannot be loaded, it gives the same error to every call: a transport failure (a
// `NetworkError`) whose text says the HTTP library could not be loaded, so a request fails like
// one the network did not answer. Nothing is ever closed. The types and constants come from
// the installed <curl/curl.h>.
#pragma once

#include <curl/curl.h>

#include <string>

#include "lib/error.h"

namespace reelhaul {

// The functions in use, each with the exact type libcurl declares it with (the variadic
// setopt and getinfo ones included).
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};

// The library, loaded on the first call (thread-safe); the same answer for the whole process.
[[nodiscard]] const Result<const CurlLibrary*>& curl_library();

// For tests only: the file the first `curl_library` call opens instead of "libcurl.so.4".
// Takes effect only before that call.
void set_curl_library_file_for_testing(std::string file);

}  // namespace reelhaul
