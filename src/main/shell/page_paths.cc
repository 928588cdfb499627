/*
 * Maps a request path from the web view to a built-in resource path, and a file name to a MIME
 * type, using plain string checks with no decoding and no file access.
 */
#include "shell/page_paths.h"

#include <array>
#include <utility>

namespace reelhaul {

namespace {

constexpr std::string_view kResourceRoot = "/org/reelhaul/desktop/page";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view page_content_type(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  // The first extension the name ends with wins: "index.html" gives "text/html", and a name with
  // no listed extension, such as "a.tar.gz", gives octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(file_name, extension)) return type;
  }
  return "application/octet-stream";
}

std::string page_resource_path(std::string_view request_path) {
  // WebKit hands the path still percent-encoded, with ".." already resolved. The page's own
  // files have plain names, so anything encoded, hidden or empty is not one of them.
  if (request_path.empty() || request_path.front() != '/' || ends_with(request_path, "/"))
    return {};
  for (char c : request_path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '-' || c == '_';
    if (!plain) return {};
  }
  // Rejects hidden names and ".." segments, as in "/.env" or "/a/../b". The "//" check below
  // rejects empty segments.
  if (request_path.find("/.") != std::string_view::npos) return {};
  if (request_path.find("//") != std::string_view::npos) return {};
  // The path already starts with '/', so "/index.html" joins the root directly.
  return std::string(kResourceRoot) + std::string(request_path);
}

}  // namespace reelhaul
