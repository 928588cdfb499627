// Outside texts as the page shows them: control characters replaced, long texts cut on a
// character boundary with an ellipsis, and only a bounded prefix of any text read.
#include "text/shown_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "workspace/account_commands.h"

namespace reelhaul {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ShownTextTest, ControlCharactersAreReplacedAndLineBreaksKeptOnlyInParagraphs) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string input;
    ShownKind kind = ShownKind::Name;
    std::string expected;
  };
  const std::string r(kReplacement);
  const Case cases[] = {
      {.name = "plain", .input = "Cin\u00e9ma Lumi\u00e8re", .expected = "Cin\u00e9ma Lumi\u00e8re"},
      {.name = "NUL", .input = "Grand\0Rex"s, .expected = "Grand" + r + "Rex"},
      {.name = "NUL in a paragraph", .input = "a\0b"s, .kind = ShownKind::Paragraph,
       .expected = "a" + r + "b"},
      {.name = "other C0", .input = "\x01x\x1b[31m\x1f", .expected = r + "x" + r + "[31m" + r},
      {.name = "DEL", .input = "a\x7f", .expected = "a" + r},
      {.name = "C1", .input = "a\u0080b\u009bc\u009f", .expected = "a" + r + "b" + r + "c" + r},
      {.name = "tab", .input = "a\tb", .kind = ShownKind::Paragraph, .expected = "a b"},
      {.name = "LF in a name", .input = "a\nb", .expected = "a b"},
      {.name = "CR LF in a title", .input = "a\r\nb", .kind = ShownKind::Title,
       .expected = "a b"},
      {.name = "line breaks in a paragraph", .input = "a\nb\r\nc\rd\ve\ff\u0085g\n\nh",
       .kind = ShownKind::Paragraph, .expected = "a\nb\nc\nd\ne\nf\ng\n\nh"},
      {.name = "malformed bytes", .input = "a\xff" "b\xc3", .expected = "a" + r + "b" + r},
      {.name = "format characters are not controls",
       .input = "\u202eabc\u202c\u200b\u00a0\u2028", .expected = "\u202eabc\u202c\u200b\u00a0\u2028"},
      {.name = "empty", .input = "", .expected = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_text(c.input, c.kind), c.expected);
  }
}

TEST(ShownTextTest, LongTextsAreCutOnACharacterBoundaryWithAnEllipsis) {
  struct Case {
    const char* name;
    ShownKind kind;
    std::string input;
    std::string kept;  // what comes before the ellipsis; the input itself when not cut
    bool cut = true;
  };
  const std::size_t name = kShownNameChars;
  const Case cases[] = {
      {.name = "a name of the limit's length", .kind = ShownKind::Name,
       .input = repeat("a", name), .kept = repeat("a", name), .cut = false},
      {.name = "a name one longer", .kind = ShownKind::Name, .input = repeat("a", name + 1),
       .kept = repeat("a", name - 1)},
      {.name = "two-byte letters", .kind = ShownKind::Name, .input = repeat("\u00e9", name + 1),
       .kept = repeat("\u00e9", name - 1)},
      {.name = "two-byte letters of the limit's length", .kind = ShownKind::Name,
       .input = repeat("\u00e9", name), .kept = repeat("\u00e9", name), .cut = false},
      // 'e' and a combining acute accent: the cut never parts a letter from its accent.
      {.name = "letters with combining accents", .kind = ShownKind::Name,
       .input = repeat("e\u0301", name), .kept = repeat("e\u0301", (name - 1) / 2)},
      // A flag is a pair of regional indicators: never half of one.
      {.name = "flags", .kind = ShownKind::Name,
       .input = "x" + repeat("\U0001F1EB\U0001F1F7", name), .kept = "x" + repeat("\U0001F1EB\U0001F1F7", (name - 2) / 2)},
      // A family emoji is five characters joined into one.
      {.name = "joined emoji", .kind = ShownKind::Name,
       .input = repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", name),
       .kept = repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", (name - 1) / 5)},
      // One letter with nothing but accents after it: one character to a reader, cut where
      // the limit falls all the same.
      {.name = "one letter and a run of accents", .kind = ShownKind::Name,
       .input = "a" + repeat("\u0301", 10 * name), .kept = "a" + repeat("\u0301", name - 2)},
      {.name = "a title", .kind = ShownKind::Title, .input = repeat("T", kShownTitleChars + 7),
       .kept = repeat("T", kShownTitleChars - 1)},
      {.name = "an address of the longest deliverable length", .kind = ShownKind::Email,
       .input = repeat("m", kShownEmailChars - 12) + "@example.org",
       .kept = repeat("m", kShownEmailChars - 12) + "@example.org", .cut = false},
      {.name = "an address too long to deliver", .kind = ShownKind::Email,
       .input = repeat("m", kShownEmailChars) + "@example.org",
       .kept = repeat("m", kShownEmailChars - 1)},
      // Controls are replaced in what is kept; a CR LF counts as two characters and is never
      // parted.
      {.name = "a paragraph with line breaks", .kind = ShownKind::Paragraph,
       .input = repeat("ab\r\n", kShownParagraphChars),
       .kept = repeat("ab\n", (kShownParagraphChars - 1) / 4) + "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = shown_text(c.input, c.kind);
    EXPECT_EQ(shown, c.cut ? c.kept + std::string(kEllipsis) : c.kept);
    EXPECT_LE(scalar_count(shown), shown_limit(c.kind));
  }
}

TEST(ShownTextTest, BlankTextsAndTextsThatShowOnlyWhiteSpaceAreNotShown) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {.name = "none", .input = std::nullopt, .expected = std::nullopt},
      {.name = "empty", .input = "", .expected = std::nullopt},
      {.name = "white space", .input = " \t\u00a0\u3000\n", .expected = std::nullopt},
      {.name = "a word after white space", .input = "  \tFilm", .expected = "   Film"},
      {.name = "a NUL is not white space", .input = std::string(1, '\0'),
       .expected = std::string(kReplacement)},
      {.name = "white space up to the limit, then a word",
       .input = repeat(" ", kShownNameChars) + "Film",
       .expected = repeat(" ", kShownNameChars - 1) + std::string(kEllipsis)},
      {.name = "more white space than the limit, then a word",
       .input = repeat(" ", kShownNameChars + 1) + "Film", .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_non_blank(c.input, ShownKind::Name), c.expected);
  }
}

// A text whose bytes after its first `readable` cannot be read at all: a call that reads past
// them stops the test.
class GuardedText {
 public:
  GuardedText(std::size_t size, std::size_t readable) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page;
    void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    readable_ = (readable + page - 1) / page * page;
    if (mprotect(base_, readable_, PROT_READ | PROT_WRITE) != 0) readable_ = 0;
  }
  ~GuardedText() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  bool ok() const { return base_ != nullptr && readable_ > 0; }
  // Fills the readable bytes with copies of `piece` (whole ones only; the rest with 'x').
  void fill(std::string_view piece) {
    std::size_t at = 0;
    for (; at + piece.size() <= readable_; at += piece.size()) {
      std::memcpy(base_ + at, piece.data(), piece.size());
    }
    std::memset(base_ + at, 'x', readable_ - at);
  }
  std::string_view text() const { return {base_, size_}; }
  std::string_view readable() const { return {base_, readable_}; }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  std::size_t readable_ = 0;
  char* base_ = nullptr;
};

TEST(ShownTextTest, AnyLengthCostsABoundedPrefix) {
  using namespace std::string_view_literals;
  constexpr std::size_t kMiB = 1024 * 1024;
  // More than any kind's limit needs: four bytes a character, and the character after.
  constexpr std::size_t kReadable = 64 * 1024;
  struct Piece {
    const char* name;
    std::string_view text;
  };
  // One word; a name with an override and combining accents; controls and line breaks;
  // white space (a blank-looking prefix).
  const Piece pieces[] = {
      {"one word", "a"sv},
      {"override and accents", "\u202eA\u0301\u0308b\u0327"sv},
      {"controls", "a\0\r\n\u0085\x01"sv},
      {"white space", " \u3000"sv},
  };
  for (const std::size_t size : {1 * kMiB, 16 * kMiB, 200 * kMiB}) {
    GuardedText guarded(size, kReadable);
    ASSERT_TRUE(guarded.ok());
    for (const Piece& piece : pieces) {
      guarded.fill(piece.text);
      for (const ShownKind kind :
           {ShownKind::Name, ShownKind::Title, ShownKind::Email, ShownKind::Paragraph}) {
        SCOPED_TRACE(std::to_string(size / kMiB) + " MiB, " + piece.name + ", limit " +
                     std::to_string(shown_limit(kind)));
        // What is shown is what the readable prefix alone gives.
        const std::string shown = shown_text(guarded.text(), kind);
        EXPECT_EQ(shown, shown_text(guarded.readable(), kind));
        EXPECT_TRUE(shown.ends_with(kEllipsis));
        EXPECT_LE(scalar_count(shown), shown_limit(kind));
        EXPECT_EQ(shown_non_blank(guarded.text(), kind),
                  shown_non_blank(guarded.readable(), kind));
      }
    }
  }
}

}  // namespace
}  // namespace reelhaul
