// The translated texts, tags and tones that the view records carry for transfer rows, package
// facts and the list screen, built from the formatting helpers. Every text is in the current
// language. None of these keeps state, takes a lock or fails; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/transfer_contract.h"
#include "view/view_records.h"
#include "workspace/status_file.h"

namespace reelhaul {

// The label and tone of a transfer row's status; `pausing` is tested before the percent.
struct StatusLabel {
  std::string label;
  RowTone tone = RowTone::Neutral;
  bool operator==(const StatusLabel&) const = default;
};
StatusLabel status_text(SavedTransferStatus status, std::optional<std::uint8_t> percent,
                        bool pausing);

// Whole percent (rounded down, 0 to 100) and fraction (0 to 1) of a part done.
struct RowProgress {
  std::uint8_t percent = 0;
  float fraction = 0.0F;
  bool operator==(const RowProgress&) const = default;
};
// Only for running, waiting_network, paused and interrupted with a total above 0.
std::optional<RowProgress> row_progress(SavedTransferStatus status, std::uint64_t done,
                                        std::uint64_t total);

// The count lines of the list screen from the entries' status classes (0 to 7 as
// SavedTransferStatus, 8 for an entry that is not counted): six lines, zero counts included,
// or none when no entry is counted.
inline constexpr std::uint8_t kUncountedStatusClass = 8;
std::vector<std::string> list_summary_of_classes(std::span<const std::uint8_t> status_classes);

// The tags of a package in their order: kind, versions, audio languages, subtitles, longest
// duration, size (the facts' size, else `fallback_bytes`, none when both are 0). The package's
// own texts (its kind, its languages) are cut and cleaned for the page (text/shown_text.h).
std::vector<Tag> dcp_facts_tags(const DcpFacts& facts, std::uint64_t fallback_bytes);

// Appends the tag unless its text is blank or already the text of a tag of the list.
void push_unique_tag(std::vector<Tag>& tags, std::string text, TagTone tone);

// The thirteen fixed texts of the list screen.
ListTexts build_list_texts();

}  // namespace reelhaul
