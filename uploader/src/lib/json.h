// The project's JSON value type, its strict reader and its exact writer.
//
// Reading: `parse_json` reads one whole document into a `Json` value; `JsonReader` is the
// pull reader underneath it, used directly by record decoders that need the position of an
// error or want to skip unknown members without building them. Both are strict: exactly one
// document (whitespace around it only), valid UTF-8, no duplicate keys in a value that is
// built, arrays and objects nested at most `kJsonMaxDepth` deep (the outermost counted).
// Every error message ends with " at line L column C" (line from 1, column = bytes of that
// line read so far). Nothing here throws.
//
// Writing: compact (no whitespace), floats in their shortest round-trip form, non-ASCII
// text kept as UTF-8 (invalid bytes replaced by U+FFFD, so writing cannot fail). A generic
// value's objects are written in ascending byte order of their keys unless the caller asks
// for insertion order; `JsonWriter` assembles records whose members have a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace reelhaul {

// Objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that the reader descends into.
inline constexpr std::size_t kJsonMaxDepth = 127;

// Outside text that a message quotes (a value of the wrong type, a repeated key) is cut to
// this many bytes, so that an error never holds a copy of a long text it was given.
inline constexpr std::size_t kQuotedTextBytes = 64;
// What marks a text as cut: U+2026, an ellipsis.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// `text` itself when it has at most `max_bytes` bytes; else its longest prefix of at most
// `max_bytes` bytes that ends on a whole UTF-8 character, followed by an ellipsis ("…").
std::string cut_text(std::string_view text, std::size_t max_bytes = kQuotedTextBytes);

// Reads one whole document. Duplicate keys anywhere are refused.
Result<Json> parse_json(std::string_view text);

enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// A pull reader over one document. Every call that fails leaves the reader unusable (the
// caller returns the error). `expected` texts name what the caller wanted, for the
// "invalid type: <found>, expected <expected>" messages ("u64", "a string", "struct X").
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

  // Kind of the next value, without consuming it. Fails on end of input or a byte that
  // cannot start a value.
  Result<JsonKind> peek();
  // True (and consumed) when the next value is null.
  Result<bool> take_null();

  // Objects: begin_object consumes "{" (a type error naming `expected` for anything else);
  // next_key gives each key in turn and consumes its ":", or nothing once "}" is consumed.
  Status begin_object(std::string_view expected);
  // A key longer than `max_bytes` is given cut as cut_text() cuts it, so that it equals no
  // key shorter than `max_bytes` and costs no more than that; by default keys are whole.
  Result<std::optional<std::string>> next_key(std::size_t max_bytes = std::string_view::npos);
  // Arrays: begin_array consumes "["; next_element is true while another element follows,
  // false once "]" is consumed.
  Status begin_array(std::string_view expected);
  Result<bool> next_element();

  Result<std::string> read_string(std::string_view expected = "a string");
  // The first bytes of a string, at most `max_bytes` (whole characters); the rest is checked
  // and dropped, and `cut` says whether anything was.
  struct TextPrefix {
    std::string text;
    bool cut = false;
  };
  Result<TextPrefix> read_string_prefix(std::size_t max_bytes,
                                        std::string_view expected = "a string");
  Result<bool> read_bool(std::string_view expected = "a boolean");
  // Integers written without fraction or exponent, within the type's range.
  Result<std::uint64_t> read_u64(std::string_view expected = "u64");
  Result<std::uint8_t> read_u8(std::string_view expected = "u8");
  Result<std::int64_t> read_i64(std::string_view expected = "i64");
  // Any value, built; counts towards the nesting limit and refuses duplicate keys.
  Result<Json> read_value();
  // Any value, as read_value() reads it (the same errors at the same places: nesting limit,
  // duplicate keys, numbers out of range), appended to `out` as write_json(value, Sorted)
  // would write it, without building it: a container's text is written as it is read, and an
  // object's members are put in order once it closes (moved only when they are not already).
  // Costs the text written, a copy of an object's text while its members are put in order,
  // and a position per member of the objects open.
  Status read_canonical(std::string& out);
  // Any value, checked for well-formedness and dropped; no duplicate check, and no nesting
  // limit unless `max_depth` gives one (counted as depth() counts, the containers this reader
  // is in included). Costs one bit per open container, whatever the value holds.
  Status skip_value(std::size_t max_depth = std::string_view::npos);
  // Only whitespace may follow the document.
  Status finish();

  // An error whose message ends with the current position.
  Error error_here(std::string_view message) const;
  // "invalid type: <description of the next value>, expected <expected>" at the current place;
  // a text or number found there is quoted cut to kQuotedTextBytes.
  Error type_error(std::string_view expected);

  std::size_t depth() const { return open_.size(); }
  // Offset in the text of the next byte to read (after peek(): the next value's first byte).
  std::size_t offset() const { return pos_; }

 private:
  struct Number {
    std::string_view text;  // within the document
    bool negative = false;
    bool integral = true;  // no fraction, no exponent
  };
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char cur() const { return text_[pos_]; }
  void advance(std::size_t n = 1);
  Status expect_literal(std::string_view lit);
  // The string at the opening quote, of which at most `keep` bytes are kept (whole
  // characters; none: only checked); `cut` (when given) tells whether any were dropped.
  // With `escaped`, the text is appended there as append_json_string writes it (without the
  // quotes) instead of being kept.
  Result<std::string> scan_string(std::size_t keep = std::string_view::npos, bool* cut = nullptr,
                                  std::string* escaped = nullptr);
  Result<Number> scan_number();
  Result<std::string> describe_next();
  Result<bool> step_container(bool object, bool has_member);
  Result<std::string> scan_key(std::size_t keep = std::string_view::npos);
  Result<Number> scan_integer(std::string_view expected);
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  Status enter(char kind);
  Result<Json> read_value_at(std::size_t depth);
  Status canonical_at(std::string& out);
  // Where an object's members begin: just after its "{", at `depth` open containers.
  struct ObjectMark {
    std::size_t pos = 0;
    std::size_t line = 1;
    std::size_t col = 0;
    std::size_t depth = 0;
  };
  // The error of the repeated key written at `repeated` in `out`, among the object's members
  // written at `starts` (any order): the object is read again from `mark` up to that key, so
  // the error tells the place where it was read.
  Error repeated_key_error(const ObjectMark& mark, const std::string& out,
                           const std::vector<std::size_t>& starts, std::size_t repeated) const;

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t col_ = 0;
  // One entry per open container: 'o' or 'a', upper-cased once it holds a member (so the
  // next member needs a ",").
  std::string open_;
};

enum class KeyOrder : std::uint8_t { Sorted, AsBuilt };

// Compact text of a value; objects sorted by key bytes unless AsBuilt.
std::string write_json(const Json& value, KeyOrder order = KeyOrder::Sorted);
void append_json(std::string& out, const Json& value, KeyOrder order = KeyOrder::Sorted);
void append_json_string(std::string& out, std::string_view text);
// Shortest text that reads back as the same double ("1.0" keeps a fraction, NaN and
// infinities become null).
void append_json_double(std::string& out, double value);
// Shortest text that reads back as the same 32-bit float, as std::to_chars writes it: "1" and
// "0" carry no fraction, "0.1" stays "0.1" rather than the double's 0.10000000149011612; NaN
// and infinities become null.
void append_json_float(std::string& out, float value);

// Assembles a document token by token, inserting the commas and colons; for records written
// member by member in their declared order.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);
  JsonWriter& string(std::string_view s);
  JsonWriter& optional_string(const std::optional<std::string>& s);  // null when absent
  JsonWriter& number(std::uint64_t n);
  JsonWriter& number(std::int64_t n);
  JsonWriter& float32(float f);  // shortest round-trip form; null when not finite
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  JsonWriter& value(const Json& v, KeyOrder order = KeyOrder::Sorted);
  // A value already written as JSON (a whole value, by another writer), appended unchanged.
  JsonWriter& raw(std::string_view json);
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  // Writes from now on into `buffer`'s memory, its text cleared: a caller that writes a large
  // document over and over spares the kernel clearing fresh pages for each one.
  void reuse(std::string buffer) {
    buffer.clear();
    out_ = std::move(buffer);
    need_comma_ = false;
  }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace reelhaul
