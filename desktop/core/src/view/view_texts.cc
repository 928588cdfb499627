/*
 * Turns transfer and package state into the translated strings and tones that the view shows: a
 * row's status label, its progress when one applies, the list screen's count lines, a package's
 * fact tags and the list screen's fixed texts. Each text goes through translate_current, so it
 * follows the language that is current at call time. The tag builder passes every tag through
 * push_unique_tag, which drops blank and repeated texts and keeps the first one added.
 */
#include "view/view_texts.h"

#include <algorithm>
#include <array>

#include "dcp_validation/codes.h"
#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/format.h"
#include "text/shown_text.h"

namespace reelhaul {

// Each status maps to one key and one tone. The pausing flag overrides only Running and
// WaitingNetwork, and a percent is shown only while Running.
StatusLabel status_text(SavedTransferStatus status, std::optional<std::uint8_t> percent,
                        bool pausing) {
  switch (status) {
    case SavedTransferStatus::NotStarted:
      return {translate_current("status.not_started"), RowTone::Neutral};
    case SavedTransferStatus::Running:
      if (pausing) return {translate_current("status.pausing"), RowTone::Active};
      if (percent) {
        return {translate_current("status.running_percent", {{"percent", *percent}}),
                RowTone::Active};
      }
      return {translate_current("status.running"), RowTone::Active};
    case SavedTransferStatus::WaitingNetwork:
      if (pausing) return {translate_current("status.pausing"), RowTone::Active};
      return {translate_current("status.waiting_network"), RowTone::Warning};
    case SavedTransferStatus::Verifying:
      return {translate_current("status.verifying"), RowTone::Active};
    case SavedTransferStatus::Paused:
      return {translate_current("status.paused"), RowTone::Neutral};
    case SavedTransferStatus::Interrupted:
      return {translate_current("status.interrupted"), RowTone::Warning};
    case SavedTransferStatus::Received:
      return {translate_current("status.received"), RowTone::Success};
    case SavedTransferStatus::Refused:
      return {translate_current("status.refused"), RowTone::Error};
  }
  // Reached only for a value outside the enumerators, which falls back to the not-started text.
  return {translate_current("status.not_started"), RowTone::Neutral};
}

std::optional<RowProgress> row_progress(SavedTransferStatus status, std::uint64_t done,
                                        std::uint64_t total) {
  switch (status) {
    case SavedTransferStatus::Running:
    case SavedTransferStatus::WaitingNetwork:
    case SavedTransferStatus::Paused:
    case SavedTransferStatus::Interrupted:
      break;
    default:
      return std::nullopt;
  }
  // A zero total gives no progress, so the two helpers are never called with it.
  if (total == 0) return std::nullopt;
  return RowProgress{whole_percent(done, total), progress_fraction(done, total)};
}

std::vector<std::string> list_summary_of_classes(std::span<const std::uint8_t> status_classes) {
  // Groups: running (1, 2, 3), paused (4), not started (0), interrupted (5), received (6),
  // refused (7).
  static constexpr std::size_t kGroupOfClass[8] = {2, 0, 0, 0, 1, 3, 4, 5};
  // For example, classes {1, 3, 4, 8} map 1 and 3 to group 0 and 4 to group 1, and 8 is skipped.
  // That gives running 2, paused 1 and the other four groups 0.
  static constexpr std::string_view kKeys[6] = {"summary.running",     "summary.paused",
                                                "summary.not_started", "summary.interrupted",
                                                "summary.received",    "summary.refused"};
  std::array<std::uint64_t, 6> counts{};
  bool counted = false;
  for (std::uint8_t c : status_classes) {
    // Skipping every class from 8 up keeps the index inside the eight-entry table.
    if (c >= kUncountedStatusClass) continue;
    ++counts[kGroupOfClass[c]];
    counted = true;
  }
  std::vector<std::string> lines;
  // An empty span, or one whose entries are all uncounted, gives no lines rather than six zero
  // lines.
  if (!counted) return lines;
  lines.reserve(6);
  for (std::size_t i = 0; i < 6; ++i) {
    lines.push_back(translate_current(kKeys[i], {{"count", format_count(counts[i])}}));
  }
  return lines;
}

void push_unique_tag(std::vector<Tag>& tags, std::string text, TagTone tone) {
  // Texts are compared alone. A repeated text with a different tone is dropped, and the first tone
  // is kept.
  if (is_blank(text)) return;
  for (const Tag& tag : tags) {
    if (tag.text == text) return;
  }
  tags.push_back(Tag{std::move(text), tone});
}

std::vector<Tag> dcp_facts_tags(const DcpFacts& facts, std::uint64_t fallback_bytes) {
  std::vector<Tag> tags;
  // A declared kind wins. Otherwise the first content kind that maps to a non-empty code gives the
  // only kind tag.
  if (!facts.kind.empty()) {
    push_unique_tag(tags, shown_text(facts.kind, ShownKind::Name), TagTone::Kind);
  } else {
    for (const std::string& kind : facts.content_kinds) {
      std::string code = dcp::content_kind_code(kind);
      if (!code.empty()) {
        push_unique_tag(tags, std::move(code), TagTone::Kind);
        break;
      }
    }
  }
  for (VersionKind version : facts.versions) {
    // Several versions of the same kind collapse into one tag through the duplicate check.
    push_unique_tag(tags, version == VersionKind::Vf ? "VF" : "OV", TagTone::Kind);
  }
  for (const std::string& language : facts.audio_languages) {
    push_unique_tag(tags, to_upper(shown_text(language, ShownKind::Name)), TagTone::Detail);
  }
  for (const std::string& language : facts.subtitle_languages) {
    push_unique_tag(
        tags,
        translate_current("tag.subtitles",
                          {{"language", to_upper(shown_text(language, ShownKind::Name))}}),
        TagTone::Detail);
  }
  if (!facts.durations.empty()) {
    // Only the longest duration becomes a tag.
    std::uint64_t longest = *std::max_element(facts.durations.begin(), facts.durations.end());
    push_unique_tag(tags, format_duration(longest), TagTone::Detail);
  }
  // A fact size of 0 falls back to the caller's bytes. For example, dcp_bytes 0 and fallback 5000
  // tag 5000, while both 0 add no size tag.
  std::uint64_t size = facts.dcp_bytes != 0 ? facts.dcp_bytes : fallback_bytes;
  if (size != 0) push_unique_tag(tags, format_size_short(size), TagTone::Detail);
  return tags;
}

ListTexts build_list_texts() {
  return ListTexts{
      .title = translate_current("list.title"),
      .account = translate_current("account.title"),
      .all_organizations = translate_current("list.all_organizations"),
      .back = translate_current("list.back"),
      .empty = translate_current("list.empty"),
      .remove = translate_current("list.remove"),
      .confirm_title = translate_current("list.confirm_remove_title"),
      .confirm_message = translate_current("list.confirm_remove_message"),
      .cancel = translate_current("list.cancel"),
      .new_upload = translate_current("list.new_upload"),
      .confirm_abandon_title = translate_current("list.confirm_abandon_title"),
      .confirm_abandon_message = translate_current("list.confirm_abandon_message"),
      .confirm_abandon = translate_current("list.confirm_abandon"),
  };
}

}  // namespace reelhaul
