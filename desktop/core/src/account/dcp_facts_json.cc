/*
 * Builds the JSON object of a package's facts, adding each member only when its field is non-empty
 * or non-zero, so facts with nothing set give an empty object.
 */
#include "account/dcp_facts_json.h"

namespace reelhaul {

Json dcp_facts_to_value(const DcpFacts& facts) {
  // Inserted in ascending byte order of the keys.
  Json out = Json::object();
  if (!facts.audio_languages.empty()) out["audio_languages"] = facts.audio_languages;
  if (!facts.content_kinds.empty()) out["content_kinds"] = facts.content_kinds;
  if (facts.dcp_bytes != 0) out["dcp_bytes"] = facts.dcp_bytes;
  if (!facts.durations.empty()) out["durations"] = facts.durations;
  if (!facts.kind.empty()) out["kind"] = facts.kind;
  if (!facts.subtitle_languages.empty()) out["subtitle_languages"] = facts.subtitle_languages;
  if (!facts.title.empty()) out["title"] = facts.title;
  if (!facts.versions.empty()) {
    Json versions = Json::array();
    // Each version is stored as the code version_kind_code returns for it, not as the enum's
    // number.
    for (VersionKind v : facts.versions) versions.push_back(version_kind_code(v));
    out["versions"] = std::move(versions);
  }
  return out;
}

}  // namespace reelhaul
