// Texts from outside (the services' records, a package's facts, a saved status) as the page
// shows them. A record can hold a text of any length up to its reply's cap, and any character:
// the page and the accessibility bus get at most a screenful of it, with nothing that could
// end or hide a text on its way there.
//
// - Control characters (C0, DEL and C1) are replaced: a tab by a space; a line break (CR LF,
//   CR, LF, VT, FF, NEL) by a line feed in a paragraph, by a space elsewhere; any other by
//   U+FFFD, so that a NUL never ends a name read through a C string. A malformed UTF-8 byte
//   becomes U+FFFD too.
// - A text longer than its kind's limit (in characters) is cut on a character boundary that a
//   reader sees as one (a letter is never parted from its accents), and marked as cut by an
//   ellipsis; the result is never longer than the limit.
//
// Each call reads at most a bounded prefix of its text (about four bytes per character of the
// limit): a 200 MiB name costs what a name of the limit's length costs. Ids and addresses are
// data, not texts to show: never pass them here.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

enum class ShownKind : std::uint8_t {
  Name,       // of a person, partner, cinema, company, organisation; a label
  Title,      // of a film or a package
  Email,      // an address shown as text
  Paragraph,  // instructions and notes: line breaks kept
};

// The longest text of each kind, in characters, far above what any real record holds:
// - names: 256; a cinema's, company's or person's name runs to a few dozen characters, and
//   256 is the usual size of a name field in the services' databases;
// - titles: 512, room for the longest film titles published (a few hundred characters) and
//   for package titles, which their naming convention keeps under a hundred;
// - e-mail addresses: 254, the longest address that mail can carry, so that no deliverable
//   address is ever cut;
// - paragraphs: 4000, several pages of instructions, and four times the longest note this
//   program lets a sender write (1000), so that a note it wrote is always shown whole.
inline constexpr std::size_t kShownNameChars = 256;
inline constexpr std::size_t kShownTitleChars = 512;
inline constexpr std::size_t kShownEmailChars = 254;
inline constexpr std::size_t kShownParagraphChars = 4000;

std::size_t shown_limit(ShownKind kind);

// The text as the page shows it (see above).
std::string shown_text(std::string_view text, ShownKind kind);
inline std::string shown_text(const std::string& text, ShownKind kind) {
  return shown_text(std::string_view(text), kind);
}
std::optional<std::string> shown_text(const std::optional<std::string>& text, ShownKind kind);
std::optional<std::string> shown_text(const std::optional<std::string_view>& text, ShownKind kind);

// Nothing for nothing, for a blank text, and for one that begins with more white space than
// the kind's limit (all the page would show of it is white space); else `shown_text` of it.
// Like `shown_text`, it reads only a bounded prefix.
std::optional<std::string> shown_non_blank(std::string_view text, ShownKind kind);
inline std::optional<std::string> shown_non_blank(const std::string& text, ShownKind kind) {
  return shown_non_blank(std::string_view(text), kind);
}
std::optional<std::string> shown_non_blank(const std::optional<std::string>& text,
                                           ShownKind kind);

}  // namespace reelhaul
