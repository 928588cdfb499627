/*
 * Parses absolute URLs into scheme, credentials, host, port and path, and prepares URL text for
 * sending. parse_url cleans the text and splits off the scheme. It then cuts off the fragment and
 * query before it looks for an authority, so "?" and "#" never reach the host, port or path.
 * check_host validates the host last. sendable_url and encode_path_segment percent-encode with the
 * shared kHex table and do not use the parser.
 */
#include "network/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace reelhaul {

namespace {

// Upper-case hex digits, indexed by a 4-bit value to write "%XX" escapes.
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Special schemes take "\\" like "/" and, file aside, always have an authority.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
         scheme == "wss" || scheme == "file";
}

std::string clean(std::string_view text) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::unexpected<Error> parse_error(std::string_view what) {
  return std::unexpected(Error::msg(std::string(what)));
}

// A bracketed host is checked with inet_pton on the text between the brackets. Any other host is
// refused for spaces, controls, DEL or the listed delimiter characters, while bytes above 0x7F
// pass.
Status check_host(std::string_view host) {
  if (host.empty()) return parse_error("empty host");
  if (host.front() == '[') {
    if (host.back() != ']') return parse_error("invalid IPv6 address");
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return parse_error("invalid IPv6 address");
    return {};
  }
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' ||
        c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
        c == '|') {
      return parse_error("invalid domain character");
    }
  }
  return {};
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  std::string input = clean(text);
  std::string_view s = input;
  ParsedUrl url;

  // Scheme.
  std::size_t colon = s.find(':');
  // The scheme must start with a letter and ends at the first ":". So "example.com:80" parses as
  // scheme "example.com" with path "80", while "/a:b" fails.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(s[0])) {
    return parse_error("relative URL without a base");
  }
  for (std::size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return parse_error("relative URL without a base");
    }
  }
  for (char c : s.substr(0, colon)) {
    url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view rest = s.substr(colon + 1);

  // Fragment and query are found first: neither may hold the authority.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.has_query = true;
    rest = rest.substr(0, q);
  }

  bool special = is_special(url.scheme);
  bool has_authority = false;
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
      rest.remove_prefix(1);
      has_authority = true;
    }
    // "https:host" is read like "https://host" by the standard.
    has_authority = has_authority || url.scheme != "file";
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    // The authority ends at the first "/" (or "\\" for special schemes); the rest, that slash
    // included, becomes the path.
    std::size_t end = rest.find_first_of(special ? "/\\" : "/");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // The last "@" splits off the userinfo, so "u:p@x@h" gives host "h". The first ":" in the
    // userinfo separates username "u" from password "p@x"; with no ":" the password stays empty.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto sep = userinfo.find(':');
      url.username = std::string(userinfo.substr(0, sep));
      if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
    }
    std::string_view host = authority;
    std::size_t port_sep = std::string_view::npos;
    // In a bracketed host the port colon may only come straight after "]". Otherwise the last ":"
    // separates the port, so "h:8080" gives port 8080.
    if (!host.empty() && host.front() == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return parse_error("invalid IPv6 address");
      if (close + 1 < host.size()) {
        if (host[close + 1] != ':') return parse_error("invalid IPv6 address");
        port_sep = close + 1;
      }
    } else {
      port_sep = host.rfind(':');
    }
    if (port_sep != std::string_view::npos) {
      std::string_view port = host.substr(port_sep + 1);
      host = host.substr(0, port_sep);
      // An empty port after ":" leaves port unset. from_chars must use every character and give at
      // most 65535, so "99999" and "80a" both fail.
      if (!port.empty()) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value > 65535) {
          return parse_error("invalid port number");
        }
        url.port = static_cast<std::uint16_t>(value);
      }
    }
    if (special || !host.empty()) {
      if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
    }
    url.host = std::string(host);
  }
  // The path excludes the query and fragment; of those only their presence is kept.
  url.path = std::string(rest);
  return url;
}

std::string sendable_url(std::string_view url) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && c0_or_space(url.back())) url.remove_suffix(1);
  const std::size_t slashes = url.find("://");
  const std::size_t authority = slashes == std::string_view::npos ? url.find(':') + 1 : slashes + 3;
  // std::min keeps the search start within the string.
  std::size_t rest = url.find_first_of("/?#", std::min(authority, url.size()));
  if (rest == std::string_view::npos) rest = url.size();
  std::string out(url.substr(0, rest));
  out.reserve(url.size());
  for (char c : url.substr(rest)) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x21 to 0x7E pass unchanged, so existing escapes such as "%2F" are copied as they are.
    if (u > 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  // An empty segment is not dots-only and returns empty; "a.b" keeps its dot, while "." gives
  // "%2E" and ".." gives "%2E%2E".
  bool dots_only = !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (char c : segment) {
    auto u = static_cast<unsigned char>(c);
    bool plain =
        is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '~' || (c == '.' && !dots_only);
    // Everything else, "/" and space included, is escaped byte by byte: "/" gives "%2F" and a
    // space gives "%20".
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace reelhaul
