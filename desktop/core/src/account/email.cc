/*
 * Normalises and checks e-mail addresses. normalize_email trims the text and lower-cases ASCII
 * letters. is_valid_email splits at the first '@' and checks the local part and each dot-separated
 * domain label against a printable-ASCII rule.
 */
#include "account/email.h"

#include "lib/unicode.h"

namespace reelhaul {

std::string normalize_email(std::string_view text) {
  std::string out(trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

bool allowed_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Rejects control bytes, space, DEL and every byte of 128 or more, so an address with non-ASCII
  // characters never passes.
  if (u < 33 || u > 126) return false;
  switch (c) {
    case '"':
    case ',':
    case ';':
    case '<':
    case '>':
    case '@':
      return false;
    default:
      return true;
  }
}

bool all_allowed(std::string_view s) {
  for (char c : s) {
    if (!allowed_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_valid_email(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return false;
  if (text.size() > 320) return false;
  const auto local = text.substr(0, at);
  const auto domain = text.substr(at + 1);
  if (local.empty() || !all_allowed(local)) return false;
  if (domain.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = domain.find('.', start);
    // The last label runs to the end of the domain, so "a.b." fails on its empty trailing label. A
    // second '@' fails in all_allowed.
    const auto label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || !all_allowed(label)) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace reelhaul
