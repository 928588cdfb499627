#include "network/error_body.h"

#include <utility>

#include "lib/json.h"

namespace reelhaul {
namespace {

// Keys are kept up to this length: every key looked at ("attempts_left") is shorter.
constexpr std::size_t kKeyBytes = 16;

std::unexpected<Error> err(Error e) {
  return std::unexpected(std::move(e));
}

// `text` cut to kDetailMaxBytes; a text already cut before gets its ellipsis here.
std::string bounded(std::string text, bool cut_before) {
  if (text.size() > kDetailMaxBytes) return cut_text(text, kDetailMaxBytes);
  if (cut_before) text += kEllipsis;
  return text;
}

// The text of a string value (cut), or empty (the value skipped) for any other value.
Result<std::string> scan_text(JsonReader& r) {
  const auto kind = r.peek();
  if (!kind) return err(kind.error());
  if (*kind != JsonKind::String) {
    if (auto s = r.skip_value(); !s) return err(s.error());
    return std::string();
  }
  auto t = r.read_string_prefix(kDetailMaxBytes);
  if (!t) return err(t.error());
  return bounded(std::move(t->text), t->cut);
}

// The low 32 bits of a non-negative integer, 0 for any other value, which the reader passes.
Result<std::uint32_t> scan_count(JsonReader& r) {
  JsonReader probe = r;  // a value that is no u64 leaves the probe unusable, not `r`
  if (auto n = probe.read_u64()) {
    r = std::move(probe);
    return static_cast<std::uint32_t>(*n);
  }
  if (auto s = r.skip_value(); !s) return err(s.error());
  return 0;
}

// The compact form of a value's text, which is well-formed JSON: white space outside strings
// dropped, nothing else changed. Stops once it holds more than `limit` bytes; `whole` tells
// whether it reached the end.
std::string compact_text(std::string_view value, std::size_t limit, bool& whole) {
  std::string out;
  bool in_string = false;
  bool escaped = false;
  for (const char c : value) {
    if (out.size() > limit) {
      whole = false;
      return out;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    } else if (c == '"') {
      in_string = true;
    }
    out += c;
  }
  whole = true;
  return out;
}

// The last "detail" as the scan saw it.
struct Detail {
  std::size_t begin = 0;  // its text in the body
  std::size_t end = 0;
  JsonKind kind = JsonKind::Null;
  std::string text;  // a string's first kDetailMaxBytes bytes
  bool cut = false;
  // An object's entries.
  std::optional<std::string> inner_detail;  // the text, or empty for another value
  std::optional<std::string> inner_code;
  std::optional<std::uint32_t> inner_attempts;
};

Result<Detail> scan_detail(JsonReader& r) {
  Detail d;
  const auto kind = r.peek();
  if (!kind) return err(kind.error());
  d.kind = *kind;
  d.begin = r.offset();
  if (*kind == JsonKind::String) {
    auto t = r.read_string_prefix(kDetailMaxBytes);
    if (!t) return err(t.error());
    d.text = std::move(t->text);
    d.cut = t->cut;
  } else if (*kind == JsonKind::Object) {
    if (auto s = r.begin_object("an object"); !s) return err(s.error());
    for (;;) {
      auto key = r.next_key(kKeyBytes);
      if (!key) return err(key.error());
      if (!*key) break;
      if (**key == "detail" || **key == "code") {
        auto t = scan_text(r);
        if (!t) return err(t.error());
        (**key == "detail" ? d.inner_detail : d.inner_code) = std::move(*t);
      } else if (**key == "attempts_left") {
        auto n = scan_count(r);
        if (!n) return err(n.error());
        d.inner_attempts = *n;
      } else if (auto s = r.skip_value(); !s) {
        return err(s.error());
      }
    }
  } else if (auto s = r.skip_value(); !s) {
    return err(s.error());
  }
  d.end = r.offset();
  return d;
}

// The detail written as compact JSON, as the whole value would be written, cut.
std::string detail_json(std::string_view body, const Detail& d) {
  if (d.kind == JsonKind::String) {
    std::string quoted;
    append_json_string(quoted, d.text);
    if (d.cut) quoted.pop_back();  // no closing quote: the text goes on
    return bounded(std::move(quoted), d.cut);
  }
  bool whole = false;
  std::string compact = compact_text(body.substr(d.begin, d.end - d.begin), kDetailMaxBytes, whole);
  if (!whole) return cut_text(compact, kDetailMaxBytes);
  // Short enough to build: written exactly as the value is (keys sorted, numbers in their
  // shortest form). A value the strict reader refuses (a repeated key) gives no detail.
  auto value = parse_json(compact);
  if (!value) return {};
  return cut_text(write_json(*value), kDetailMaxBytes);
}

}  // namespace

ErrorBody scan_error_body(std::string_view body) {
  JsonReader r(body);
  const auto kind = r.peek();
  if (!kind || *kind != JsonKind::Object) return {};
  std::size_t details = 0;
  std::optional<Detail> last;
  std::optional<std::uint32_t> attempts;
  const auto scan = [&]() -> Status {
    if (auto s = r.begin_object("an object"); !s) return s;
    for (;;) {
      auto key = r.next_key(kKeyBytes);
      if (!key) return err(key.error());
      if (!*key) return r.finish();
      if (**key == "detail") {
        auto d = scan_detail(r);
        if (!d) return err(d.error());
        ++details;
        last = std::move(*d);
      } else if (**key == "attempts_left") {
        auto n = scan_count(r);
        if (!n) return err(n.error());
        attempts = *n;
      } else if (auto s = r.skip_value(); !s) {
        return s;
      }
    }
  };
  if (!scan()) return {};
  ErrorBody out;
  out.details = details;
  out.attempts_left = attempts;
  if (!last) return out;
  out.detail = detail_json(body, *last);
  if (last->kind == JsonKind::String) {
    out.code = bounded(std::move(last->text), last->cut);
  } else if (last->kind == JsonKind::Object) {
    out.code = last->inner_detail ? std::move(*last->inner_detail)
                                  : last->inner_code.value_or(std::string());
    if (!out.attempts_left) out.attempts_left = last->inner_attempts;
  }
  return out;
}

}  // namespace reelhaul
