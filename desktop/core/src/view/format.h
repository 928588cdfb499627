// Small pure functions that turn numbers, dates, states and package facts into the translated
// texts and tags of the view records. Every text is built in the current language (a value
// above 3 reads as English) unless a language is passed; sizes use decimal units (1 kB = 1000
// bytes) and the language's decimal separator; dates are shown in UTC. None of these keeps
// state, takes a lock or fails; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/language.h"
#include "lib/transfer_contract.h"
#include "transfer/saved_status.h"
#include "view/view_records.h"
#include "workspace/status_file.h"

namespace reelhaul {

// "unit.size" with `value` = the number text and `unit` = the translation of `unit_key`.
std::string unit_size_text(std::string_view number, std::string_view unit_key);

// A byte count for sizes of files and transfers: from 10^9 bytes gigabytes with two decimals,
// from 10^6 megabytes with one, from 1000 kilobytes with one, below that the plain count in
// bytes. A value is never moved to the next unit after rounding (999,999 gives "1000.0 kB").
std::string format_size(std::uint64_t bytes);

// A byte count for tags and sentences: from 10^9 bytes gigabytes with one decimal, from 10^6
// megabytes without decimals, from 1000 kilobytes without decimals, below that the plain
// count in bytes.
std::string format_size_short(std::uint64_t bytes, Language language);
std::string format_size_short(std::uint64_t bytes);

// "unit.rate" with `value` = megabytes per second with one decimal; nothing for a rate that is
// not a finite number.
std::optional<std::string> format_rate(double bytes_per_second);

// "transfer.sending": files done of the count, and both byte counts in GB with two decimals.
std::string format_sending_progress(std::uint64_t files_done, std::uint64_t file_count,
                                    std::uint64_t sent_bytes, std::uint64_t total_bytes);

// "format.date" for the UTC day that holds the Unix time `seconds` (negative times included),
// in the proleptic Gregorian calendar, with the month's translated name.
std::string format_date(std::int64_t seconds);

// "role.admin" for exactly "admin", "role.member" for any other role.
std::string role_text(std::string_view role);

// Nothing for nothing and for a text of Unicode white space only; any other text unchanged.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);
bool is_blank(std::string_view text);

// The context's recipient name when not blank, else the company's name (even when empty).
std::string recipient_text(const SessionSummary& session);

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
// min(done, total) x 100 / total rounded down, without overflow for any 64-bit counts; 0 for
// a total of 0.
std::uint8_t whole_percent(std::uint64_t done, std::uint64_t total);
// min(1, done / total) computed in doubles and stored as a float; 0 for a total of 0.
float progress_fraction(std::uint64_t done, std::uint64_t total);
// Only for running, waiting_network, paused and interrupted with a total above 0.
std::optional<RowProgress> row_progress(SavedTransferStatus status, std::uint64_t done,
                                        std::uint64_t total);

// The count lines of the list screen from the entries' status classes (0 to 7 as
// SavedTransferStatus, 8 for an entry that is not counted): six lines, zero counts included,
// or none when no entry is counted.
inline constexpr std::uint8_t kUncountedStatusClass = 8;
std::vector<std::string> list_summary_of_classes(std::span<const std::uint8_t> status_classes);

// The tags of a package in their order: kind, versions, audio languages, subtitles, longest
// duration, size (the facts' size, else `fallback_bytes`, none when both are 0).
std::vector<Tag> dcp_facts_tags(const DcpFacts& facts, std::uint64_t fallback_bytes);

// Appends the tag unless its text is blank or already the text of a tag of the list.
void push_unique_tag(std::vector<Tag>& tags, std::string text, TagTone tone);

// The thirteen fixed texts of the list screen.
ListTexts build_list_texts();

// The part of a package path after its last "/" (the whole path without one).
std::string_view path_file_name(std::string_view path);

}  // namespace reelhaul
