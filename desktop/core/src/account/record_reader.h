// The one way the account client reads the central service's records: straight from the
// reply's text with the strict pull reader, an object by its keys (unknown keys skipped
// without being built), or an array by the declared field order. A malformed value anywhere
// fails the whole record; nothing is defaulted in its place.
//
// Nothing is built but the records: a reply costs its records and little else, whatever its
// shape. The few fields kept as received (timestamps, who sent an invitation) keep only the
// scalars their readers use. Lists are counted before they are read, so that a list longer
// than its limit costs nothing, and a list's storage is taken once, at its exact size.
//
// Keys repeated within one object: the last occurrence gives the value, as the service's
// records have always been read (each occurrence must still be well-formed for its field).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace reelhaul::record_reader {

// One field of a record: its key, whether the record needs it, and how to read its value
// into the record. A field that does not occur keeps the record's default-constructed value.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  Status (*read)(JsonReader& reader, R& record);
};

template <class R>
Result<R> read_record(JsonReader& reader, std::span<const Field<R>> fields, std::string_view name) {
  R record{};
  std::uint32_t seen = 0;  // one bit per field: no record has more than 32
  // A key longer than every field's is none of them: it is cut (and marked) as it is read, so
  // that a long unknown key costs no copy of it.
  std::size_t longest_key = 0;
  for (const Field<R>& field : fields) longest_key = std::max(longest_key, field.key.size());
  const auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Object) {
    if (auto s = reader.begin_object(name); !s) return std::unexpected(s.error());
    for (;;) {
      auto key = reader.next_key(longest_key);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      std::size_t i = 0;
      while (i < fields.size() && fields[i].key != **key) ++i;
      if (i == fields.size()) {
        if (auto s = reader.skip_value(); !s) return std::unexpected(s.error());
        continue;
      }
      if (auto ok = fields[i].read(reader, record); !ok) {
        return std::unexpected(ok.error().context(std::string(name) + "." + **key));
      }
      seen |= 1u << i;
    }
  } else if (*kind == JsonKind::Array) {
    if (auto s = reader.begin_array(name); !s) return std::unexpected(s.error());
    for (std::size_t i = 0;; ++i) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (i >= fields.size()) return fail(std::string(name) + ": array has too many elements");
      if (auto ok = fields[i].read(reader, record); !ok) {
        return std::unexpected(
            ok.error().context(std::string(name) + "." + std::string(fields[i].key)));
      }
      seen |= 1u << i;
    }
  } else {
    return fail(std::string(name) + ": not an object or array");
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && (seen & (1u << i)) == 0) {
      return fail(std::string(name) + ": missing " + std::string(fields[i].key));
    }
  }
  return record;
}

// Field rules.

inline Status read_text(JsonReader& r, std::string& out) {
  auto text = r.read_string("a string");
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

inline Status read_optional_text(JsonReader& r, std::optional<std::string>& out) {
  auto null = r.take_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  auto text = r.read_string("a string or null");
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

// A non-negative JSON integer (never a number written with a fraction or an exponent).
inline Status read_u32(JsonReader& r, std::uint32_t& out) {
  auto u = r.read_u64("an integer from 0 to 4294967295");
  if (!u) return std::unexpected(u.error());
  if (*u > std::numeric_limits<std::uint32_t>::max()) {
    return fail("expected an integer from 0 to 4294967295");
  }
  out = static_cast<std::uint32_t>(*u);
  return {};
}

inline Status read_optional_u64(JsonReader& r, std::optional<std::uint64_t>& out) {
  auto null = r.take_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  auto u = r.read_u64("a non-negative integer or null");
  if (!u) return std::unexpected(u.error());
  out = *u;
  return {};
}

// A value kept as received for a reader that uses only a number or a text (a timestamp): a
// scalar is kept, an array or an object is skipped and kept as null, which every such reader
// takes as it took the container.
inline Status read_scalar(JsonReader& r, Json& out) {
  const auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Array || *kind == JsonKind::Object) {
    if (auto s = r.skip_value(); !s) return s;
    out = Json();
    return {};
  }
  auto value = r.read_value();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

template <class T, Result<T> (*Reader)(JsonReader&)>
Status read_nested(JsonReader& r, T& out) {
  auto v = Reader(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

template <class T, Result<T> (*Reader)(JsonReader&)>
Status read_optional_nested(JsonReader& r, std::optional<T>& out) {
  auto null = r.take_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  auto v = Reader(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

// How many elements the array that comes next holds, read on a copy of the reader (the
// reader itself does not move). Fails on anything that is not a well-formed array.
inline Result<std::size_t> count_elements(const JsonReader& reader) {
  JsonReader probe = reader;
  if (auto s = probe.begin_array("an array"); !s) return std::unexpected(s.error());
  std::size_t count = 0;
  for (;;) {
    auto more = probe.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return count;
    if (auto s = probe.skip_value(); !s) return std::unexpected(s.error());
    ++count;
  }
}

// The start of read_list's refusal of a list longer than its limit.
inline constexpr std::string_view kOverLongList = "a list longer than ";

// Whether `error` (with any context) is read_list's refusal of a list over its limit.
inline bool is_over_long_list(const Error& error) {
  return error.own_message().starts_with(kOverLongList);
}

// A list of at most `max_count` elements (more fails before any is read).
template <class T, Result<T> (*Reader)(JsonReader&), std::size_t max_count>
Status read_list(JsonReader& r, std::vector<T>& out) {
  auto count = count_elements(r);
  if (!count) return std::unexpected(count.error());
  if (*count > max_count) {
    return fail(std::string(kOverLongList) + std::to_string(max_count) + " elements (" +
                std::to_string(*count) + ")");
  }
  if (auto s = r.begin_array("an array"); !s) return s;
  out.clear();
  out.reserve(*count);
  for (std::size_t i = 0;; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto v = Reader(r);
    if (!v) return std::unexpected(v.error().context("element " + std::to_string(i)));
    out.push_back(std::move(*v));
  }
}

}  // namespace reelhaul::record_reader
