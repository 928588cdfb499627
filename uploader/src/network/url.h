// A URL reader for the checks the program makes on service and storage URLs. Follows the
// WHATWG URL standard where those checks depend on it: surrounding spaces and controls are
// dropped, tabs and line breaks removed, the scheme lower-cased, and an empty query ("?") or
// fragment ("#") counts as present. Ids placed in a request path are encoded here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace reelhaul {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::string host;  // as written (IPv6 with its brackets)
  std::optional<std::uint16_t> port;
  std::string path;
  bool has_query = false;
  bool has_fragment = false;

  bool has_credentials() const { return !username.empty() || !password.empty(); }
};

// An absolute URL, or the parser's error ("relative URL without a base", "empty host",
// "invalid port number", "invalid domain character", "invalid IPv6 address").
Result<ParsedUrl> parse_url(std::string_view text);

// A URL received from a peer (a signed storage URL), made sendable: the spaces and controls
// around it dropped (as parse_url drops them), and every byte that the HTTP library refuses
// in a URL (space, control characters, bytes above 0x7E) percent-encoded in its path, query
// and fragment. Nothing else changes (no dot segments resolved, no escape rewritten, no
// host or port touched), since any other change could void a signature made over it.
std::string sendable_url(std::string_view url);

// One path segment with every byte other than ASCII letters, digits, "-", "_", "." and "~"
// percent-encoded; a segment of dots only ("." or "..") has its dots encoded as well, so that
// no id can climb out of the path it is placed in.
std::string encode_path_segment(std::string_view segment);

}  // namespace reelhaul
