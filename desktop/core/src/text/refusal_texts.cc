#include "text/refusal_texts.h"

#include <algorithm>

#include "i18n/translate.h"
#include "text/format.h"

namespace reelhaul {
namespace {

struct Recognised {
  std::string_view message;
  std::string_view key;
};

// Tried in this order; the first one that begins the message wins, and the rest of the message
// is the path.
constexpr Recognised kPrefixes[] = {
    {"DCP hash mismatch: ", "refusal.hash_mismatch"},
    {"DCP size mismatch: ", "refusal.size_mismatch"},
    {"Uploaded file size mismatch: ", "refusal.uploaded_size_mismatch"},
    {"Missing DCP file: ", "refusal.missing_file"},
    {"Fichier manquant : ", "refusal.missing_file"},
    {"Missing PKL hash: ", "refusal.missing_hash"},
    {"Invalid VOLINDEX: ", "refusal.invalid_volindex"},
    {"No VOLINDEX next to ", "refusal.no_volindex"},
};

// Compared whole, byte for byte.
constexpr Recognised kWholeMessages[] = {
    {"Invalid PKL hash", "refusal.invalid_hash"},
    {"VOLINDEX must have Index 1", "refusal.volindex_index"},
    {"No PKL declared in ASSETMAP", "refusal.no_pkl"},
    {"Unsupported PKL hash algorithm", "refusal.unsupported_hash"},
    {"No ASSETMAP or ASSETMAP.xml found", "refusal.no_assetmap"},
    {"Aucun ASSETMAP ou ASSETMAP.xml trouv\u00e9.", "refusal.no_assetmap"},
};

constexpr std::string_view kHashMismatch = "DCP hash mismatch: ";
constexpr std::string_view kSha1 = " (sha1 ";
constexpr std::string_view kInsteadOf = " instead of ";

}  // namespace

std::string refusal_text(std::string_view message) {
  for (const Recognised& prefix : kPrefixes) {
    if (message.starts_with(prefix.message)) {
      return translate_current(prefix.key, {{"path", message.substr(prefix.message.size())}});
    }
  }
  for (const Recognised& whole : kWholeMessages) {
    if (message == whole.message) return translate_current(whole.key);
  }
  return std::string(message);
}

std::optional<std::string> technical_refusal_text(std::string_view message) {
  if (!message.starts_with(kHashMismatch)) return std::nullopt;
  std::string_view rest = message.substr(kHashMismatch.size());
  if (rest.ends_with(')')) {
    std::string_view inner = rest.substr(0, rest.size() - 1);
    // A file name may itself hold " (sha1 ": the digests follow the last one.
    std::size_t sha1 = inner.rfind(kSha1);
    if (sha1 != std::string_view::npos) {
      std::string_view file = path_file_name(inner.substr(0, sha1));
      std::string_view hashes = inner.substr(sha1 + kSha1.size());
      std::size_t instead = hashes.find(kInsteadOf);
      if (instead != std::string_view::npos) {
        return translate_current("refusal.technical",
                                 {{"file", file},
                                  {"actual", hashes.substr(0, instead)},
                                  {"expected", hashes.substr(instead + kInsteadOf.size())}});
      }
      return translate_current("refusal.technical_file", {{"file", file}});
    }
  }
  return translate_current("refusal.technical_file", {{"file", path_file_name(rest)}});
}

std::string ignored_files_text(std::span<const std::string> paths, std::uint64_t count) {
  std::size_t shown = std::min<std::size_t>(paths.size(), 3);
  std::string names;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) names += ", ";
    names += paths[i];
  }
  if (count > shown) names += ", \u2026";
  return translate_plural("ignored.files", count, {{"names", names}});
}

}  // namespace reelhaul
