/*
 * Gathers descriptive facts about a package from its composition playlists: title, content kinds,
 * audio and subtitle languages, durations, version kinds and a content-type code.
 * inspect_compositions first reads every ASSETMAP for its annotation, folder name and asset ids.
 * It then parses every other .xml file with read_composition and skips any file that fails.
 * Reading is lenient throughout: malformed values are dropped rather than reported. DistinctTexts
 * keeps the kind and language lists free of duplicates in the order they were first seen.
 */
#include "dcp_validation/package_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "dcp_validation/assetmap.h"
#include "dcp_validation/codes.h"
#include "dcp_validation/package_xml.h"
#include "lib/text_index.h"
#include "lib/unicode.h"

namespace reelhaul::dcp {
namespace {

// Values kept once each in first-seen order. A hostile playlist can hold hundreds of
// thousands of distinct language tokens, so membership goes through an index rather than a
// scan of the list.
class DistinctTexts {
  // This lets the index read a stored text by its position, so the texts themselves live only in
  // list_.
  auto text_at() const {
    return [this](std::size_t i) -> std::string_view { return list_[i]; };
  }

 public:
  void add(std::string value) {
    // The index is given the position the value would take. A true result means an equal text is
    // already stored, so the value is dropped.
    if (index_.find_or_add(value, list_.size(), text_at())) return;
    list_.push_back(std::move(value));
  }
  // Adds every value of `other` in its order; into an empty list, simply takes them.
  void add_all(DistinctTexts&& other) {
    // Moving the whole object keeps list_ and index_ in step with no re-indexing.
    if (list_.empty()) {
      *this = std::move(other);
      return;
    }
    for (auto& value : other.list_) add(std::move(value));
  }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
  TextIndex index_;
};

// For short lists whose length the package cannot drive up (the two version kinds).
template <class T>
void add_unique(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The match ignores case: "CPL.XML" counts, while ".xml", "cpl.xmls" and a name without a dot do
// not.
bool has_xml_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".xml" alone has no extension
  const std::string_view ext = name.substr(dot + 1);
  // OR-ing with 0x20 turns each of the ASCII capitals X, M and L into its lower-case letter and
  // leaves lower-case letters unchanged.
  return ext.size() == 3 && (ext[0] | 0x20) == 'x' && (ext[1] | 0x20) == 'm' &&
         (ext[2] | 0x20) == 'l';
}

// This gives nothing when the child is absent or its text does not parse; the error is dropped.
std::optional<std::uint64_t> declared_number(const XmlElement& element, std::string_view name) {
  auto text = optional_child_text(element, name);
  if (!text || !*text) return std::nullopt;
  auto value = parse_declared_number(**text);
  if (!value) return std::nullopt;
  return *value;
}

// An unsigned decimal with an optional leading "+".
std::optional<std::uint64_t> rate_number(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars into an unsigned type rejects a '-' sign, and the whole token must be consumed, so
  // "24x" gives nothing.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Frames per second as (first, second): the edit rate "24 1" gives 24 frames per 1 second.
std::optional<std::pair<std::uint64_t, std::uint64_t>> edit_rate(const XmlElement& picture) {
  auto text = optional_child_text(picture, "EditRate");
  if (!text || !*text) return std::nullopt;
  const auto tokens = split_white_space(**text);
  if (tokens.size() != 2) return std::nullopt;
  const auto first = rate_number(tokens[0]);
  const auto second = rate_number(tokens[1]);
  // Zero on either side is refused, so the division in read_composition never divides by zero.
  if (!first || !second || *first == 0 || *second == 0) return std::nullopt;
  return std::make_pair(*first, *second);
}

// Duration wins when present. Otherwise the count is IntrinsicDuration minus EntryPoint: 1000 and
// 24 give 976 frames.
std::optional<std::uint64_t> picture_frames(const XmlElement& picture) {
  if (auto duration = declared_number(picture, "Duration")) return duration;
  const auto intrinsic = declared_number(picture, "IntrinsicDuration");
  if (!intrinsic) return std::nullopt;
  const std::uint64_t entry = declared_number(picture, "EntryPoint").value_or(0);
  // A hostile entry point past the end counts as no frames, never as a huge unsigned value.
  return *intrinsic > entry ? *intrinsic - entry : 0;
}

// Seconds rounded half away from zero and clamped into the unsigned 64-bit range.
std::uint64_t whole_seconds(double seconds) {
  // For example, 2.5 rounds to 3, and -0.4 rounds to -0.0, which is not above zero and so gives 0.
  const double rounded = std::round(seconds);
  if (!(rounded > 0)) return 0;  // also NaN
  // 2^64 is exactly representable; anything at or above it saturates.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// The facts of one playlist. duration stays unset when no reel had both a usable picture duration
// and an edit rate.
struct Composition {
  std::string title;
  std::optional<std::string> kind;
  DistinctTexts audio;
  DistinctTexts subtitles;
  std::set<std::string> referenced_ids;
  std::optional<std::uint64_t> duration;
};

bool is_subtitle_element(std::string_view name) {
  return name == "MainSubtitle" || name == "MainCaption" || name == "MainOpenCaption" ||
         name == "ClosedCaption" || name == "MainClosedCaption";
}

std::optional<Composition> read_composition(const std::filesystem::path& location) {
  auto doc = read_package_xml(location, "CompositionPlaylist");
  if (!doc) return std::nullopt;
  const XmlElement root = doc->root();
  Composition cpl;
  if (auto titles = children_named(root, "ContentTitleText"); !titles.empty()) {
    // This takes the raw text of the first ContentTitleText and stays empty when there is none.
    cpl.title = std::string(titles.front().raw_text());
  }
  // A missing, unreadable or empty ContentKind leaves kind unset.
  if (auto kind = child_text(root, "ContentKind"); kind) {
    std::string lower = to_lower(*kind);
    if (!lower.empty()) cpl.kind = std::move(lower);
  }

  double seconds = 0;
  bool timed = false;
  for (const XmlElement& reel_list : children_named(root, "ReelList")) {
    for (const XmlElement& reel : children_named(reel_list, "Reel")) {
      auto assets = unique_child(reel, "AssetList");
      // A reel whose AssetList cannot be taken is skipped rather than failing the playlist.
      if (!assets) continue;
      // Only the first picture asset of each reel adds to the duration.
      bool picture_taken = false;
      for (const XmlElement& asset : assets->child_elements()) {
        const std::string_view name = asset.local_name();
        // MainMarkers are ignored entirely, ids included.
        if (name == "MainMarkers") continue;
        // Here subtitle languages come as a list separated by white space, and each token is
        // normalized on its own. This asset's own Id is not recorded.
        if (name == "CompositionMetadataAsset") {
          for (const XmlElement& list : children_named(asset, "MainSubtitleLanguageList")) {
            for_each_white_space_piece(list.text(), [&cpl](std::string_view token) {
              if (auto code = normalize_language(token)) cpl.subtitles.add(std::move(*code));
            });
          }
          continue;
        }
        // Ids are normalized like the ASSETMAP ids, so "urn:uuid:ABC" matches "abc".
        if (auto id = optional_child_text(asset, "Id"); id && *id && !(*id)->empty()) {
          cpl.referenced_ids.insert(normalize_asset_id(**id));
        }
        std::optional<std::string> language;
        if (auto text = optional_child_text(asset, "Language"); text && *text) {
          language = normalize_language(**text);
        }
        if (name == "MainSound") {
          if (language) cpl.audio.add(std::move(*language));
        } else if (is_subtitle_element(name)) {
          if (language) cpl.subtitles.add(std::move(*language));
        } else if ((name == "MainPicture" || name == "MainStereoscopicPicture") && !picture_taken) {
          picture_taken = true;
          const auto frames = picture_frames(asset);
          const auto rate = edit_rate(asset);
          if (frames && rate) {
            // The seconds are frames times the second number divided by the first. 2400 frames at
            // "24 1" give 100, and 48000 frames at "24000 1001" give 2002.
            seconds += static_cast<double>(*frames) * static_cast<double>(rate->second) /
                       static_cast<double>(rate->first);
            timed = true;
          }
        }
      }
    }
  }
  // The seconds are summed over all reels in floating point and rounded once at the end.
  if (timed) cpl.duration = whole_seconds(seconds);
  return cpl;
}

}  // namespace

DcpFacts inspect_compositions(const std::vector<ManifestFile>& files,
                              const ScannedLocations& locations, std::string_view folder_name) {
  std::vector<std::string> annotations;
  std::vector<std::string> folder_names;
  std::vector<AssetmapContents> contents;
  std::set<std::string> all_ids;
  // The first pass looks only at ASSETMAPs and reads each one through its location.
  for (const auto& file : files) {
    if (!is_assetmap_name(file.path)) continue;
    if (auto annotation = assetmap_annotation(locations, file.path)) {
      annotations.push_back(std::move(*annotation));
    }
    if (auto name = dcp::folder_name(file.path)) folder_names.push_back(std::move(*name));
    if (auto c = assetmap_contents(locations, file.path)) {
      all_ids.insert(c->ids.begin(), c->ids.end());
      contents.push_back(std::move(*c));
    }
  }
  // The caller's folder name is tried last, after the folder names of the ASSETMAPs.
  folder_names.emplace_back(folder_name);

  DcpFacts facts;
  DistinctTexts content_kinds;
  DistinctTexts audio;
  DistinctTexts subtitles;
  std::vector<std::string> titles;
  bool first = true;
  std::uint64_t longest = 0;
  for (const auto& file : files) {
    // Every other .xml file with a location is tried as a playlist, and any file that does not
    // read as a CompositionPlaylist is skipped.
    if (!has_xml_extension(file.path) || is_assetmap_name(file.path)) continue;
    const auto location = locations.find(file.path);
    if (location == locations.end()) continue;
    auto cpl = read_composition(location->second);
    if (!cpl) continue;

    if (cpl->kind) content_kinds.add(*cpl->kind);
    titles.push_back(cpl->title);
    const std::uint64_t duration = cpl->duration.value_or(0);
    // The title is the first playlist's, replaced only by a strictly longer one. A playlist
    // without a duration counts as 0 s, and ties keep the earlier title.
    if (first || duration > longest) {
      facts.title = cpl->title;
      longest = duration;
    }
    first = false;
    audio.add_all(std::move(cpl->audio));
    subtitles.add_all(std::move(cpl->subtitles));
    if (cpl->duration) facts.durations.push_back(*cpl->duration);

    // The ids come from the ASSETMAP that lists this playlist, or from all ASSETMAPs together when
    // none does.
    const std::set<std::string>* ids = &all_ids;
    for (const auto& c : contents) {
      if (c.paths.contains(file.path)) {
        ids = &c.ids;
        break;
      }
    }
    // With no ids to compare, no version is recorded. A playlist whose referenced ids are all in
    // the package is Ov, otherwise Vf, and each kind is recorded once.
    if (!ids->empty()) {
      const bool complete = std::all_of(cpl->referenced_ids.begin(), cpl->referenced_ids.end(),
                                        [ids](const std::string& id) { return ids->contains(id); });
      add_unique(facts.versions, complete ? VersionKind::Ov : VersionKind::Vf);
    }
  }

  facts.content_kinds = content_kinds.take();
  facts.audio_languages = audio.take();
  facts.subtitle_languages = subtitles.take();

  std::optional<std::string> kind;
  // The code comes from the first name that carries one, trying annotations, then titles, then
  // folder names, each list in order.
  for (const auto* names : {&annotations, &titles, &folder_names}) {
    for (const auto& name : *names) {
      if ((kind = kind_code_in_name(name))) break;
    }
    if (kind) break;
  }
  // Otherwise the first content kind gives the code, and with neither, kind is empty.
  if (!kind && !facts.content_kinds.empty()) kind = content_kind_code(facts.content_kinds.front());
  facts.kind = kind.value_or("");
  return facts;
}

}  // namespace reelhaul::dcp
