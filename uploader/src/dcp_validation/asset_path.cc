/*
 * Checks that DCP asset paths are relative, NFC-normalized and portable to Windows, and splits
 * filesystem paths into NFC components. check_asset_path tests normalization first, then bytes,
 * then each slash-separated component. package_path_components normalizes each element of a
 * std::filesystem path and keeps the root as "/".
 */
#include "dcp_validation/asset_path.h"

#include <array>

#include "lib/unicode.h"

namespace reelhaul::dcp {
namespace {

constexpr std::string_view kUnsafe = "Unsafe DCP asset path";

bool is_reserved_stem(std::string_view component) {
  // Takes the stem before the first dot and upper-cases ASCII. For example, "con.txt" gives "CON",
  // which is reserved, and "com10" has five characters, so it is not.
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 4> kNames = {"CON", "PRN", "AUX", "NUL"};
  for (auto name : kNames) {
    if (stem == name) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

Status check_asset_path(std::string_view path) {
  auto normalized = to_nfc(path);
  // The path must equal its own NFC form, and a path that cannot be normalized is refused too.
  if (!normalized || *normalized != path) return fail("DCP paths must use NFC normalization");
  // The limit is counted in bytes, not code points.
  if (path.empty() || path.size() > kMaxAssetPathBytes) return fail(std::string(kUnsafe));
  // Every refused character is ASCII, so a byte test sees exactly the refused code points
  // (bytes of multi-byte UTF-8 sequences are all 0x80 or above).
  for (unsigned char c : path) {
    if (c < 0x20) return fail(std::string(kUnsafe));
    switch (c) {
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return fail(std::string(kUnsafe));
      default:
        break;
    }
  }
  // An empty component is refused, so a leading slash (absolute path), "a//b" and a trailing slash
  // all fail.
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view component = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Runs before the empty and dot checks, so "CON/x" gets the Windows message.
    if (is_reserved_stem(component)) return fail("DCP path is not portable to Windows");
    if (component.empty() || component == "." || component == "..") {
      return fail(std::string(kUnsafe));
    }
    // Covers names like "a." and "b ", which Windows does not keep as written.
    if (component.back() == ' ' || component.back() == '.') return fail(std::string(kUnsafe));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

std::optional<std::vector<std::string>> package_path_components(
    const std::filesystem::path& relative) {
  std::vector<std::string> out;
  for (const auto& part : relative) {
    const std::string& text = part.native();
    if (text == "/") {  // only the root directory is spelled this way
      out.emplace_back("/");
      continue;
    }
    if (text.empty()) continue;  // the empty element std::filesystem gives for a trailing "/"
    auto nfc = to_nfc(text);
    // Returns nullopt as soon as any element cannot be normalized.
    if (!nfc) return std::nullopt;
    out.push_back(std::move(*nfc));
  }
  return out;
}

}  // namespace reelhaul::dcp
