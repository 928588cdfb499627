// Small pure functions that turn numbers, sizes, rates, dates and durations into translated
// texts, for the texts, the workspace and the view alike. Every text is built in the current
// language (a value above 3 reads as English) unless a language is passed; sizes use decimal
// units (1 kB = 1000 bytes) and the language's decimal separator; dates are shown in UTC. None
// of these keeps state, takes a lock or fails; any thread may call them. Counts and sizes are
// written as the language writes numbers (`format_count`, `format_grouped_decimal`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/language.h"
#include "transfer/saved_status.h"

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

// A package's running time: "time.minutes" (minutes and two-digit seconds) below an hour,
// else "time.hours" (hours and two-digit minutes, rounded to the nearest minute).
std::string format_duration(std::uint64_t seconds);

// "role.admin" for exactly "admin", "role.member" for any other role.
std::string role_text(std::string_view role);

// Nothing for nothing and for a text of Unicode white space only; any other text unchanged.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);
bool is_blank(std::string_view text);

// The context's recipient name when not blank, else the company's name (even when empty).
std::string recipient_text(const SessionSummary& session);

// min(done, total) x 100 / total rounded down, without overflow for any 64-bit counts; 0 for
// a total of 0.
std::uint8_t whole_percent(std::uint64_t done, std::uint64_t total);
// min(1, done / total) computed in doubles and stored as a float; 0 for a total of 0.
float progress_fraction(std::uint64_t done, std::uint64_t total);
// The part of a package path after its last "/" (the whole path without one).
std::string_view path_file_name(std::string_view path);

}  // namespace reelhaul
