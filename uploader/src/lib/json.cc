#include "lib/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "lib/text_index.h"

namespace reelhaul {

namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::unexpected<Error> err(Error e) {
  return std::unexpected(std::move(e));
}

// The text of a JSON string as append_json_string writes it, without its quotes.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the start of the character that would be split (at most three continuation
  // bytes back in valid UTF-8).
  for (std::size_t k = 0;
       k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k) {
    --end;
  }
  std::string out(text.substr(0, end));
  out += kEllipsis;
  return out;
}

JsonReader::JsonReader(std::string_view text, std::size_t max_depth)
    : text_(text), max_depth_(max_depth) {}

void JsonReader::advance(std::size_t n) {
  for (std::size_t k = 0; k < n && pos_ < text_.size(); ++k) {
    if (text_[pos_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++pos_;
  }
}

void JsonReader::skip_ws() {
  while (!at_end() && is_ws(cur())) advance();
}

Error JsonReader::error_here(std::string_view message) const {
  return Error::msg(std::string(message) + " at line " + std::to_string(line_) + " column " +
                    std::to_string(col_));
}

Result<JsonKind> JsonReader::peek() {
  skip_ws();
  if (at_end()) return err(error_here("EOF while parsing a value"));
  switch (cur()) {
    case 'n':
      return JsonKind::Null;
    case 't':
    case 'f':
      return JsonKind::Boolean;
    case '"':
      return JsonKind::String;
    case '[':
      return JsonKind::Array;
    case '{':
      return JsonKind::Object;
    default:
      if (cur() == '-' || (cur() >= '0' && cur() <= '9')) return JsonKind::Number;
      advance();
      return err(error_here("expected value"));
  }
}

Status JsonReader::expect_literal(std::string_view lit) {
  for (char c : lit) {
    if (at_end()) return err(error_here("EOF while parsing a value"));
    if (cur() != c) {
      advance();
      return err(error_here("expected ident"));
    }
    advance();
  }
  return {};
}

Result<bool> JsonReader::take_null() {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::Null) return false;
  if (auto s = expect_literal("null"); !s) return err(s.error());
  return true;
}

Result<std::string> JsonReader::scan_string(std::size_t keep, bool* cut, std::string* escaped) {
  // At the opening quote.
  advance();
  std::string out;
  bool dropped = false;
  // Keeps `bytes` (whole characters) while they fit; once one does not, nothing more is kept,
  // so that what is kept is a prefix. A divisible run of valid UTF-8 keeps the whole
  // characters that fit.
  const auto take = [&](std::string_view bytes, bool divisible) {
    if (escaped != nullptr) {
      append_json_escaped(*escaped, bytes);
      return;
    }
    if (dropped) return;
    const std::size_t room = keep - out.size();
    if (bytes.size() <= room) {
      out.append(bytes);
      return;
    }
    if (divisible) {
      std::size_t end = room;
      while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
      out.append(bytes.substr(0, end));
    }
    dropped = true;
  };
  if (keep == std::string_view::npos && escaped == nullptr) {
    // Kept whole: its storage is taken once, at the length of its text (which the value,
    // escapes resolved, never exceeds). Its end is the first quote that no backslash escapes,
    // found with one search per escape (a search per byte would cost more than the reading).
    std::size_t quote = text_.find('"', pos_);
    std::size_t from = pos_;
    while (quote != std::string_view::npos) {
      const std::size_t backslash = text_.substr(0, quote).find('\\', from);
      if (backslash == std::string_view::npos) break;
      from = backslash + 2;
      if (quote < from) quote = text_.find('"', from);
    }
    out.reserve(std::min(quote, text_.size()) - pos_);
  }
  while (true) {
    if (at_end()) return err(error_here("EOF while parsing a string"));
    char c = cur();
    if (c == '"') {
      advance();
      if (cut != nullptr) *cut = dropped;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      advance();
      return err(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      // A run of plain characters, ASCII or any valid UTF-8, at once: a text of any length and
      // any script costs one pass, not a call per character. No line feed is in it (control
      // characters end it), so the column moves by its bytes.
      std::size_t end = pos_;
      while (end < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[end]);
        if (b < 0x80) {
          if (b < 0x20 || b == '"' || b == '\\') break;
          ++end;
          continue;
        }
        const std::size_t n = utf8_sequence(text_, end);
        if (n == 0) break;
        end += n;
      }
      if (end == pos_) {  // a byte that starts no valid UTF-8 sequence
        advance();
        return err(error_here("invalid unicode code point"));
      }
      take(text_.substr(pos_, end - pos_), true);
      col_ += end - pos_;
      pos_ = end;
      continue;
    }
    advance();
    if (at_end()) return err(error_here("EOF while parsing a string"));
    char e = cur();
    advance();
    char single = 0;
    switch (e) {
      case '"':
        single = '"';
        break;
      case '\\':
        single = '\\';
        break;
      case '/':
        single = '/';
        break;
      case 'b':
        single = '\b';
        break;
      case 'f':
        single = '\f';
        break;
      case 'n':
        single = '\n';
        break;
      case 'r':
        single = '\r';
        break;
      case 't':
        single = '\t';
        break;
      case 'u': {
        auto read4 = [&]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (at_end()) return err(error_here("EOF while parsing a string"));
            int h = hex_value(cur());
            advance();
            if (h < 0) return err(error_here("invalid escape"));
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          return v;
        };
        auto first = read4();
        if (!first) return err(first.error());
        std::uint32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return err(error_here("lone leading surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return err(error_here("unexpected end of hex escape"));
          }
          advance(2);
          auto second = read4();
          if (!second) return err(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF) {
            return err(error_here("lone leading surrogate in hex escape"));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        std::string utf8;
        append_utf8(utf8, cp);
        take(utf8, false);
        continue;
      }
      default:
        return err(error_here("invalid escape"));
    }
    take(std::string_view(&single, 1), true);
  }
}

Result<JsonReader::Number> JsonReader::scan_number() {
  Number n;
  std::size_t start = pos_;
  auto digit = [&] { return !at_end() && cur() >= '0' && cur() <= '9'; };
  if (cur() == '-') {
    n.negative = true;
    advance();
  }
  if (!digit()) {
    if (!at_end()) advance();
    return err(error_here("invalid number"));
  }
  if (cur() == '0') {
    advance();
    if (digit()) return err(error_here("invalid number"));
  } else {
    while (digit()) advance();
  }
  if (!at_end() && cur() == '.') {
    n.integral = false;
    advance();
    if (!digit()) {
      if (!at_end()) advance();
      return err(error_here("invalid number"));
    }
    while (digit()) advance();
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    n.integral = false;
    advance();
    if (!at_end() && (cur() == '+' || cur() == '-')) advance();
    if (!digit()) {
      if (!at_end()) advance();
      return err(error_here("invalid number"));
    }
    while (digit()) advance();
  }
  n.text = text_.substr(start, pos_ - start);
  return n;
}

Result<std::string> JsonReader::describe_next() {
  auto kind = peek();
  if (!kind) return err(kind.error());
  switch (*kind) {
    case JsonKind::Null:
      if (auto s = expect_literal("null"); !s) return err(s.error());
      return std::string("null");
    case JsonKind::Boolean: {
      bool t = cur() == 't';
      if (auto s = expect_literal(t ? "true" : "false"); !s) return err(s.error());
      return std::string(t ? "boolean `true`" : "boolean `false`");
    }
    case JsonKind::Number: {
      auto n = scan_number();
      if (!n) return err(n.error());
      return (n->integral ? "integer `" : "floating point `") + cut_text(n->text) + "`";
    }
    case JsonKind::String: {
      bool cut = false;
      auto s = scan_string(kQuotedTextBytes, &cut);
      if (!s) return err(s.error());
      std::string quoted = "string \"" + *s;
      if (cut) quoted += kEllipsis;
      return quoted + "\"";
    }
    case JsonKind::Array:
      advance();
      return std::string("sequence");
    case JsonKind::Object:
      advance();
      return std::string("map");
  }
  return std::string("value");
}

Error JsonReader::type_error(std::string_view expected) {
  auto found = describe_next();
  if (!found) return found.error();
  return error_here("invalid type: " + *found + ", expected " + std::string(expected));
}

Status JsonReader::enter(char kind) {
  if (open_.size() + 1 > max_depth_) return err(error_here("recursion limit exceeded"));
  advance();
  open_ += kind;
  return {};
}

Status JsonReader::begin_object(std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::Object) return err(type_error(expected));
  return enter('o');
}

Status JsonReader::begin_array(std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::Array) return err(type_error(expected));
  return enter('a');
}

Result<bool> JsonReader::step_container(bool object, bool has_member) {
  const char* eof = object ? "EOF while parsing an object" : "EOF while parsing a list";
  const char close = object ? '}' : ']';
  skip_ws();
  if (at_end()) return err(error_here(eof));
  if (cur() == close) {
    advance();
    return false;
  }
  if (has_member) {
    if (cur() != ',') {
      advance();
      return err(error_here(object ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
    advance();
    skip_ws();
    if (at_end()) return err(error_here(eof));
    if (cur() == close) {
      advance();
      return err(error_here("trailing comma"));
    }
  }
  return true;
}

Result<std::string> JsonReader::scan_key(std::size_t keep) {
  if (cur() != '"') {
    advance();
    return err(error_here("key must be a string"));
  }
  bool cut = false;
  auto key = scan_string(keep, &cut);
  if (!key) return key;
  if (cut) *key += kEllipsis;
  skip_ws();
  if (at_end()) return err(error_here("EOF while parsing an object"));
  if (cur() != ':') {
    advance();
    return err(error_here("expected `:`"));
  }
  advance();
  return key;
}

Result<std::optional<std::string>> JsonReader::next_key(std::size_t max_bytes) {
  auto more = step_container(true, open_.back() == 'O');
  if (!more) return err(more.error());
  if (!*more) {
    open_.pop_back();
    return std::optional<std::string>();
  }
  auto key = scan_key(max_bytes);
  if (!key) return err(key.error());
  open_.back() = 'O';
  return std::optional<std::string>(std::move(*key));
}

Result<bool> JsonReader::next_element() {
  auto more = step_container(false, open_.back() == 'A');
  if (!more) return err(more.error());
  if (!*more) {
    open_.pop_back();
    return false;
  }
  open_.back() = 'A';
  return true;
}

Result<std::string> JsonReader::read_string(std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::String) return err(type_error(expected));
  return scan_string();
}

Result<JsonReader::TextPrefix> JsonReader::read_string_prefix(std::size_t max_bytes,
                                                              std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::String) return err(type_error(expected));
  TextPrefix prefix;
  auto s = scan_string(max_bytes, &prefix.cut);
  if (!s) return err(s.error());
  prefix.text = std::move(*s);
  return prefix;
}

Result<bool> JsonReader::read_bool(std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::Boolean) return err(type_error(expected));
  bool t = cur() == 't';
  if (auto s = expect_literal(t ? "true" : "false"); !s) return err(s.error());
  return t;
}

Result<JsonReader::Number> JsonReader::scan_integer(std::string_view expected) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::Number) return err(type_error(expected));
  auto n = scan_number();
  if (!n) return err(n.error());
  if (!n->integral) {
    return err(error_here("invalid type: floating point `" + cut_text(n->text) + "`, expected " +
                          std::string(expected)));
  }
  return n;
}

Result<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto n = scan_integer(expected);
  if (!n) return err(n.error());
  std::string_view digits = n->text;
  if (n->negative) digits.remove_prefix(1);
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || (n->negative && v != 0) ||
      v > max) {
    return err(error_here("invalid value: integer `" + cut_text(n->text) + "`, expected " +
                          std::string(expected)));
  }
  return v;
}

Result<std::uint64_t> JsonReader::read_u64(std::string_view expected) {
  return read_unsigned(std::numeric_limits<std::uint64_t>::max(), expected);
}

Result<std::uint8_t> JsonReader::read_u8(std::string_view expected) {
  auto v = read_unsigned(255, expected);
  if (!v) return err(v.error());
  return static_cast<std::uint8_t>(*v);
}

Result<std::int64_t> JsonReader::read_i64(std::string_view expected) {
  auto n = scan_integer(expected);
  if (!n) return err(n.error());
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  if (ec != std::errc() || ptr != n->text.data() + n->text.size()) {
    return err(error_here("invalid value: integer `" + cut_text(n->text) + "`, expected " +
                          std::string(expected)));
  }
  return v;
}

namespace {

// A number's value as a built value holds it: a signed or unsigned integer when it is written
// as one and fits, else a double; none when it is out of a double's range.
std::optional<std::variant<std::int64_t, std::uint64_t, double>> number_value(
    std::string_view text, bool negative, bool integral) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (integral) {
    if (negative) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(b, e, v);
      if (ec == std::errc() && p == e) return v;
    } else {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(b, e, v);
      if (ec == std::errc() && p == e) return v;
    }
  }
  double d = 0;
  auto [p, ec] = std::from_chars(b, e, d);
  if (ec != std::errc() || p != e || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

Result<Json> JsonReader::read_value() {
  auto kind = peek();
  if (!kind) return err(kind.error());
  switch (*kind) {
    case JsonKind::Null:
      if (auto s = expect_literal("null"); !s) return err(s.error());
      return Json(nullptr);
    case JsonKind::Boolean: {
      bool t = cur() == 't';
      if (auto s = expect_literal(t ? "true" : "false"); !s) return err(s.error());
      return Json(t);
    }
    case JsonKind::String: {
      auto s = scan_string();
      if (!s) return err(s.error());
      return Json(std::move(*s));
    }
    case JsonKind::Number: {
      auto n = scan_number();
      if (!n) return err(n.error());
      auto v = number_value(n->text, n->negative, n->integral);
      if (!v) return err(error_here("number out of range"));
      return std::visit([](auto x) { return Json(x); }, *v);
    }
    case JsonKind::Array: {
      if (auto s = enter('a'); !s) return err(s.error());
      Json arr = Json::array();
      while (true) {
        auto more = next_element();
        if (!more) return err(more.error());
        if (!*more) break;
        auto v = read_value();
        if (!v) return err(v.error());
        arr.push_back(std::move(*v));
      }
      return arr;
    }
    case JsonKind::Object: {
      if (auto s = enter('o'); !s) return err(s.error());
      Json obj = Json::object();
      // The ordered object is a vector of members underneath: a key known to be new is
      // appended to it directly, without the member-by-member search of inserting through
      // the object.
      Json::object_t::Container& members = obj.get_ref<Json::object_t&>();
      auto key_at = [&members](std::size_t i) -> std::string_view { return members[i].first; };
      TextIndex keys;
      while (true) {
        auto key = next_key();
        if (!key) return err(key.error());
        if (!*key) break;
        if (keys.find(**key, members.size(), key_at)) {
          return err(error_here("duplicate key `" + cut_text(**key) + "`"));
        }
        auto v = read_value();
        if (!v) return err(v.error());
        members.emplace_back(std::move(**key), std::move(*v));
        keys.add(members.size() - 1, key_at);
      }
      return obj;
    }
  }
  return Json();
}

Status JsonReader::skip_value(std::size_t max_depth) {
  // Iterative, so that a deeply nested value under an unknown key cannot exhaust the stack.
  // One bit per open container (set for an object); every container but the innermost holds
  // a member already (the one being read), so only the innermost needs that said.
  std::vector<bool> objects;
  bool has_member = false;
  while (true) {
    // Read one value (a scalar, or the opening of a container).
    auto kind = peek();
    if (!kind) return err(kind.error());
    switch (*kind) {
      case JsonKind::Null:
        if (auto s = expect_literal("null"); !s) return err(s.error());
        break;
      case JsonKind::Boolean:
        if (auto s = expect_literal(cur() == 't' ? "true" : "false"); !s) return err(s.error());
        break;
      case JsonKind::Number:
        if (auto n = scan_number(); !n) return err(n.error());
        break;
      case JsonKind::String:
        if (auto s = scan_string(0); !s) return err(s.error());
        break;
      case JsonKind::Array:
      case JsonKind::Object:
        if (max_depth != std::string_view::npos && open_.size() + objects.size() + 1 > max_depth) {
          return err(error_here("recursion limit exceeded"));
        }
        advance();
        objects.push_back(*kind == JsonKind::Object);
        has_member = false;
        break;
    }
    // Close containers and find the next value to read.
    while (!objects.empty()) {
      const bool object = objects.back();
      auto more = step_container(object, has_member);
      if (!more) return err(more.error());
      if (!*more) {
        objects.pop_back();
        has_member = true;
        continue;
      }
      has_member = true;
      if (object) {
        if (auto k = scan_key(0); !k) return err(k.error());
      }
      break;  // read the member's value
    }
    if (objects.empty()) return {};
  }
}

Status JsonReader::finish() {
  skip_ws();
  if (!at_end()) {
    advance();
    return err(error_here("trailing characters"));
  }
  return {};
}

Result<Json> parse_json(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto s = reader.finish(); !s) return err(s.error());
  return value;
}

// ---- writing ----

namespace {

// Whether an ASCII byte is written as it is inside a JSON string.
constexpr bool plain_ascii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

}  // namespace

namespace {

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // The longest run that is written unchanged: plain ASCII and valid UTF-8 sequences.
    const std::size_t run = i;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (plain_ascii(c)) {
        ++i;
      } else if (c >= 0x80) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) break;
        i += n;
      } else {
        break;
      }
    }
    out.append(text.data() + run, i - run);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x80) {
          out += "\xEF\xBF\xBD";  // a byte that starts no valid UTF-8 sequence
        } else {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escape, sizeof escape);
        }
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view s(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  out += s;
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc()) out.append(buf, end);
}

namespace {
template <class T>
void append_integer(std::string& out, T v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}
}  // namespace

void append_json(std::string& out, const Json& value, KeyOrder order) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_json_double(out, value.get<double>());
      return;
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, item, order);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      std::vector<const Json::object_t::value_type*> members;
      members.reserve(value.size());
      for (const auto& m : value.get_ref<const Json::object_t&>()) members.push_back(&m);
      if (order == KeyOrder::Sorted) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const auto* m : members) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, m->first);
        out += ':';
        append_json(out, m->second, order);
      }
      out += '}';
      return;
    }
  }
}

std::string write_json(const Json& value, KeyOrder order) {
  std::string out;
  append_json(out, value, order);
  return out;
}

void JsonWriter::before_value() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += ':';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}
JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& s) {
  return s ? string(*s) : null();
}
JsonWriter& JsonWriter::number(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}
JsonWriter& JsonWriter::number(std::int64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}
JsonWriter& JsonWriter::float32(float f) {
  before_value();
  append_json_float(out_, f);
  return *this;
}
JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_.append(json);
  return *this;
}
JsonWriter& JsonWriter::value(const Json& v, KeyOrder order) {
  before_value();
  append_json(out_, v, order);
  return *this;
}

// ---- canonical text without a tree ----

namespace {

// Canonical text is what append_json writes: a key's escapes are only \" \\ \b \f \n \r \t
// and \u00XX (lower-case hex), so the next byte of a key is read back simply. -1 at the
// key's closing quote; `i` moves past what was read.
int next_key_byte(std::string_view text, std::size_t& i) {
  const char c = text[i];
  if (c == '"') return -1;
  if (c != '\\') {
    ++i;
    return static_cast<unsigned char>(c);
  }
  const char e = text[i + 1];
  i += 2;
  switch (e) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      const int v = hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]);
      i += 4;
      return v;
    }
    default:
      return static_cast<unsigned char>(e);
  }
}

// Whether the key written at `a` (its opening quote) comes before the one at `b` in the byte
// order of the keys themselves (escapes resolved), as a built object's keys are sorted.
bool key_before(std::string_view text, std::size_t a, std::size_t b) {
  ++a;
  ++b;
  while (true) {
    const int x = next_key_byte(text, a);
    const int y = next_key_byte(text, b);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

// The key written at `start` (its opening quote) as written, without its quotes.
std::string_view written_key(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return text.substr(start + 1, i - start - 1);
}

// The end of the member written at `start` in an object's canonical members: the "," after
// it or the end of `members`.
std::size_t member_end(std::string_view members, std::size_t start) {
  std::size_t depth = 0;
  bool in_text = false;
  for (std::size_t i = start; i < members.size(); ++i) {
    const char c = members[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return members.size();
}

// Puts the members' places in ascending order of their keys, a repeated key's places in the
// order read.
void sort_by_key(const std::string& out, std::vector<std::size_t>& starts) {
  std::sort(starts.begin(), starts.end(), [&out](std::size_t a, std::size_t b) {
    if (key_before(out, a, b)) return true;
    return !key_before(out, b, a) && a < b;
  });
}

// Of the members at `sorted` (sorted by sort_by_key), the place of the first one read whose
// key an earlier member has, or none.
std::optional<std::size_t> first_repeated(const std::string& out,
                                          const std::vector<std::size_t>& sorted) {
  std::optional<std::size_t> first;
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    if (key_before(out, sorted[k - 1], sorted[k])) continue;
    if (!first || sorted[k] < *first) first = sorted[k];
  }
  return first;
}

// Puts the members written from `first` to the end of `out` in the order of `sorted` (their
// places, sorted by sort_by_key), in place; one copy of them is made on the way.
void place_members(std::string& out, std::size_t first, const std::vector<std::size_t>& sorted) {
  const std::string members = out.substr(first);
  std::size_t w = first;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (k > 0) out[w++] = ',';
    const std::size_t from = sorted[k] - first;
    const std::size_t size = member_end(members, from) - from;
    out.replace(w, size, members, from, size);
    w += size;
  }
}

}  // namespace

Error JsonReader::repeated_key_error(const ObjectMark& mark, const std::string& out,
                                     const std::vector<std::size_t>& starts,
                                     std::size_t repeated) const {
  // Which member it was, in the order read: the places grow as the members are read.
  const auto index = static_cast<std::size_t>(std::count_if(
      starts.begin(), starts.end(), [repeated](std::size_t s) { return s < repeated; }));
  // The object read again from its start up to that key, its members only checked.
  JsonReader again = *this;
  again.pos_ = mark.pos;
  again.line_ = mark.line;
  again.col_ = mark.col;
  again.open_.resize(mark.depth);
  again.open_.back() = 'o';
  for (std::size_t i = 0;; ++i) {
    auto key = again.next_key();
    if (!key || !*key) break;
    if (i == index) return again.error_here("duplicate key `" + cut_text(**key) + "`");
    if (!again.skip_value()) break;
  }
  // Not reached: the members before it were read once already.
  return Error::msg("duplicate key `" + cut_text(written_key(out, repeated)) + "`");
}

Status JsonReader::read_canonical(std::string& out) {
  // The text is taken once at the size of the value as written, which its canonical text
  // rarely exceeds, rather than doubled on the way (a value at a reply's cap would otherwise
  // hold twice its size while the text moves).
  JsonReader probe = *this;
  const std::size_t from = probe.pos_;
  if (probe.skip_value()) out.reserve(out.size() + (probe.pos_ - from));
  return canonical_at(out);
}

Status JsonReader::canonical_at(std::string& out) {
  auto kind = peek();
  if (!kind) return err(kind.error());
  switch (*kind) {
    case JsonKind::Null:
      if (auto s = expect_literal("null"); !s) return s;
      out += "null";
      return {};
    case JsonKind::Boolean: {
      const bool t = cur() == 't';
      if (auto s = expect_literal(t ? "true" : "false"); !s) return s;
      out += t ? "true" : "false";
      return {};
    }
    case JsonKind::String: {
      out += '"';
      if (auto s = scan_string(std::string_view::npos, nullptr, &out); !s) return err(s.error());
      out += '"';
      return {};
    }
    case JsonKind::Number: {
      auto n = scan_number();
      if (!n) return err(n.error());
      auto v = number_value(n->text, n->negative, n->integral);
      if (!v) return err(error_here("number out of range"));
      std::visit(
          [&out](auto x) {
            if constexpr (std::is_same_v<decltype(x), double>) {
              append_json_double(out, x);
            } else {
              append_integer(out, x);
            }
          },
          *v);
      return {};
    }
    case JsonKind::Array: {
      if (auto s = enter('a'); !s) return s;
      out += '[';
      bool first = true;
      while (true) {
        auto more = next_element();
        if (!more) return err(more.error());
        if (!*more) break;
        if (!first) out += ',';
        first = false;
        if (auto s = canonical_at(out); !s) return s;
      }
      out += ']';
      return {};
    }
    case JsonKind::Object: {
      if (auto s = enter('o'); !s) return s;
      const ObjectMark mark{pos_, line_, col_, open_.size()};
      out += '{';
      const std::size_t first = out.size();
      // Where each member's key is written, in the order read. While the keys come in
      // ascending order a repeated key can only be the previous one. From the first key out of
      // order on, a repeated key is found once the members are sorted (a key's copies are then
      // side by side), and told where the reading of it would have stopped: before any later
      // failure, inside this object or after, as read_value() tells it.
      std::vector<std::size_t> starts;
      bool ordered = true;
      const auto failure = [&](Error error) -> Status {
        if (ordered) return err(std::move(error));
        sort_by_key(out, starts);
        if (auto repeated = first_repeated(out, starts)) {
          return err(repeated_key_error(mark, out, starts, *repeated));
        }
        return err(std::move(error));
      };
      while (true) {
        auto key = next_key();
        if (!key) return failure(key.error());
        if (!*key) break;
        if (!starts.empty()) out += ',';
        const std::size_t start = out.size();
        append_json_string(out, **key);
        if (ordered && !starts.empty() && !key_before(out, starts.back(), start)) {
          if (!key_before(out, start, starts.back())) {
            return err(error_here("duplicate key `" + cut_text(**key) + "`"));
          }
          ordered = false;
        }
        starts.push_back(start);
        out += ':';
        if (auto s = canonical_at(out); !s) return failure(s.error());
      }
      if (!ordered) {
        sort_by_key(out, starts);
        if (auto repeated = first_repeated(out, starts)) {
          return err(repeated_key_error(mark, out, starts, *repeated));
        }
        // The places' spare room goes before the members' copy is made: with short members
        // it is as large as their text.
        starts.shrink_to_fit();
        place_members(out, first, starts);
      }
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace reelhaul
