/*
 * Turns free text from composition playlists and package names into short codes. A content kind is
 * matched against a fixed word table and otherwise falls back to its first three characters. A
 * package name is split on "_", and the leading letters of each field are compared with a fixed
 * list of name codes. A language is lower-cased and cut at its first separator. It is then looked
 * up in a sorted name table, and otherwise reduced to its first three letters or digits.
 */
#include "dcp_validation/codes.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "lib/unicode.h"

namespace reelhaul::dcp {
namespace {

// These are lower-case ContentKind words and their codes. The whole trimmed, lower-cased text must
// equal a word to match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kContentKinds = {{
    {"feature", "FTR"},
    {"trailer", "TLR"},
    {"teaser", "TSR"},
    {"test", "TST"},
    {"transitional", "XSN"},
    {"rating", "RTG"},
    {"advertisement", "ADV"},
    {"short", "SHR"},
    {"psa", "PSA"},
    {"policy", "POL"},
    {"promo", "PRO"},
    {"clip", "CLP"},
    {"episode", "EPS"},
    {"highlights", "HSL"},
    {"event", "EVT"},
    {"stereocard", "STR"},
}};

// These are the codes accepted inside a package name. "HLT" is accepted but reported as "HSL".
constexpr std::array<std::string_view, 16> kNameCodes = {"FTR", "TLR", "TSR", "TST", "XSN", "RTG",
                                                         "ADV", "SHR", "PSA", "POL", "PRO", "CLP",
                                                         "EPS", "HSL", "HLT", "EVT"};

// Accepted language names (after lower-casing and cutting at the first separator).
constexpr std::pair<std::string_view, std::string_view> kLanguageNames[] = {
    {"fre", "fr"},
    {"fra", "fr"},
    {"french", "fr"},
    {"francais", "fr"},
    {"fran\xc3\xa7"
     "ais",
     "fr"},
    {"eng", "en"},
    {"english", "en"},
    {"ger", "de"},
    {"deu", "de"},
    {"german", "de"},
    {"deutsch", "de"},
    {"spa", "es"},
    {"spanish", "es"},
    {"espanol", "es"},
    {"espa\xc3\xb1"
     "ol",
     "es"},
    {"ita", "it"},
    {"italian", "it"},
    {"italiano", "it"},
    {"dut", "nl"},
    {"nld", "nl"},
    {"dutch", "nl"},
    {"flemish", "nl"},
    {"nederlands", "nl"},
    {"por", "pt"},
    {"portuguese", "pt"},
    {"cat", "ca"},
    {"catalan", "ca"},
    {"baq", "eu"},
    {"eus", "eu"},
    {"basque", "eu"},
    {"bre", "br"},
    {"breton", "br"},
    {"dan", "da"},
    {"danish", "da"},
    {"swe", "sv"},
    {"swedish", "sv"},
    {"nor", "no"},
    {"nob", "no"},
    {"norwegian", "no"},
    {"fin", "fi"},
    {"finnish", "fi"},
    {"pol", "pl"},
    {"polish", "pl"},
    {"cze", "cs"},
    {"ces", "cs"},
    {"czech", "cs"},
    {"hun", "hu"},
    {"hungarian", "hu"},
    {"rum", "ro"},
    {"ron", "ro"},
    {"romanian", "ro"},
    {"gre", "el"},
    {"ell", "el"},
    {"greek", "el"},
    {"tur", "tr"},
    {"turkish", "tr"},
    {"rus", "ru"},
    {"russian", "ru"},
    {"ukr", "uk"},
    {"ukrainian", "uk"},
    {"ara", "ar"},
    {"arabic", "ar"},
    {"heb", "he"},
    {"hebrew", "he"},
    {"per", "fa"},
    {"fas", "fa"},
    {"persian", "fa"},
    {"hin", "hi"},
    {"hindi", "hi"},
    {"chi", "zh"},
    {"zho", "zh"},
    {"cmn", "zh"},
    {"chinese", "zh"},
    {"jpn", "ja"},
    {"japanese", "ja"},
    {"kor", "ko"},
    {"korean", "ko"},
};

// The code of an accepted language name. Every token of a language list is looked up, so
// the names are searched in byte order rather than one by one.
std::optional<std::string_view> language_name_code(std::string_view name) {
  using Entry = std::pair<std::string_view, std::string_view>;
  // The table is copied and sorted once, on the first call, so each lookup after that is a binary
  // search by name.
  static const std::vector<Entry> sorted = [] {
    std::vector<Entry> entries(std::begin(kLanguageNames), std::end(kLanguageNames));
    std::sort(entries.begin(), entries.end());
    return entries;
  }();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.first < n; });
  // lower_bound gives the first entry not below `name`, and it counts as a hit only when its name
  // is equal.
  if (it == sorted.end() || it->first != name) return std::nullopt;
  return it->second;
}

// The first `count` code points of `text` (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) {
    if (!next_code_point(text, pos)) ++pos;  // keep an ill-formed byte as one character
  }
  return text.substr(0, pos);
}

}  // namespace

std::string content_kind_code(std::string_view content_kind) {
  // Example: " Feature " becomes "feature" and gives "FTR".
  const std::string lower = to_lower(trim_white_space(content_kind));
  for (const auto& [word, code] : kContentKinds) {
    if (lower == word) return std::string(code);
  }
  // For an unknown kind, "documentary" gives "DOC". A kind shorter than three code points is used
  // whole, and an empty kind gives an empty code.
  return to_upper(first_code_points(lower, 3));
}

std::optional<std::string> kind_code_in_name(std::string_view name) {
  // Fields are tried left to right between underscores, and the first field whose code matches
  // wins.
  const std::string_view trimmed = trim_white_space(name);
  std::size_t start = 0;
  while (true) {
    const std::size_t underscore = trimmed.find('_', start);
    const std::string_view piece = trimmed.substr(
        start, underscore == std::string_view::npos ? std::string_view::npos : underscore - start);
    std::string letters;
    // This collects the field's leading ASCII letters, upper-cased, up to the first other
    // character: "FTR-1" gives "FTR" and "Ftr" gives "FTR".
    for (char c : piece) {
      if (c >= 'a' && c <= 'z') {
        letters.push_back(static_cast<char>(c - 'a' + 'A'));
      } else if (c >= 'A' && c <= 'Z') {
        letters.push_back(c);
      } else {
        break;
      }
    }
    // Exactly three letters are needed, so "FTRX" or "MyFilm" never match even though they start
    // with letters.
    if (letters.size() == 3) {
      for (auto code : kNameCodes) {
        if (letters == code) return letters == "HLT" ? "HSL" : letters;
      }
    }
    // The last field has been tried and none matched.
    if (underscore == std::string_view::npos) return std::nullopt;
    start = underscore + 1;
  }
}

std::optional<std::string> normalize_language(std::string_view text) {
  std::string lower = to_lower(trim_white_space(text));
  // Cutting at '-', '_', a space or ',' keeps only the first part: "fr-FR" gives "fr", and "eng,
  // fre" gives "eng".
  const auto cut = lower.find_first_of("-_ ,");
  if (cut != std::string::npos) lower.resize(cut);
  // Empty text, and the ISO 639 tags for an undetermined language, no linguistic content, multiple
  // languages and uncoded languages, give no language.
  if (lower.empty() || lower == "und" || lower == "zxx" || lower == "mul" || lower == "mis") {
    return std::nullopt;
  }
  // Names in the table win: "French" gives "fr" and "deu" gives "de".
  if (auto code = language_name_code(lower)) return std::string(*code);
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  // As a fallback, the first three alphanumeric code points are kept, and other characters and
  // ill-formed bytes are skipped. "pt" stays "pt", and "x.y.z.w" gives "xyz".
  while (pos < lower.size() && kept < 3) {
    const std::size_t at = pos;
    auto c = next_code_point(lower, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (is_alphanumeric(*c)) {
      out.append(lower, at, pos - at);
      ++kept;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace reelhaul::dcp
