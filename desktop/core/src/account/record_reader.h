// The one way the account client reads the central service's records from a JSON value:
// an object by its keys (unknown keys skipped), or an array by the declared field order.
// A malformed value anywhere fails the whole record; nothing is defaulted in its place.
#pragma once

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
  Status (*read)(Json&& value, R& record);
};

template <class R>
Result<R> read_record(Json&& value, std::span<const Field<R>> fields, std::string_view name) {
  R record{};
  std::vector<bool> seen(fields.size(), false);
  if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto& [key, member] : members) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (auto ok = fields[i].read(std::move(member), record); !ok) {
          return std::unexpected(ok.error().context(std::string(name) + "." + key));
        }
        seen[i] = true;
        break;
      }
    }
  } else if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    if (elements.size() > fields.size()) {
      return fail(std::string(name) + ": array has too many elements");
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (auto ok = fields[i].read(std::move(elements[i]), record); !ok) {
        return std::unexpected(
            ok.error().context(std::string(name) + "." + std::string(fields[i].key)));
      }
      seen[i] = true;
    }
  } else {
    return fail(std::string(name) + ": not an object or array");
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return fail(std::string(name) + ": missing " + std::string(fields[i].key));
    }
  }
  return record;
}

// Field rules.

inline Status read_text(Json&& v, std::string& out) {
  if (!v.is_string()) return fail("expected a string");
  out = std::move(v.get_ref<std::string&>());
  return {};
}

inline Status read_optional_text(Json&& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return fail("expected a string or null");
  out = std::move(v.get_ref<std::string&>());
  return {};
}

// A non-negative JSON integer (never a number held as floating point).
inline std::optional<std::uint64_t> json_unsigned(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

inline Status read_u32(Json&& v, std::uint32_t& out) {
  const auto u = json_unsigned(v);
  if (!u || *u > std::numeric_limits<std::uint32_t>::max()) {
    return fail("expected an integer from 0 to 4294967295");
  }
  out = static_cast<std::uint32_t>(*u);
  return {};
}

inline Status read_optional_u64(Json&& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  const auto u = json_unsigned(v);
  if (!u) return fail("expected a non-negative integer or null");
  out = *u;
  return {};
}

inline Status read_value(Json&& v, Json& out) {
  out = std::move(v);
  return {};
}

template <class T, Result<T> (*Reader)(Json&&)>
Status read_nested(Json&& v, T& out) {
  auto r = Reader(std::move(v));
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <class T, Result<T> (*Reader)(Json&&)>
Status read_optional_nested(Json&& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = Reader(std::move(v));
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <class T, Result<T> (*Reader)(Json&&)>
Status read_list(Json&& v, std::vector<T>& out) {
  if (!v.is_array()) return fail("expected an array");
  auto& elements = v.get_ref<Json::array_t&>();
  out.clear();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto r = Reader(std::move(elements[i]));
    if (!r) return std::unexpected(r.error().context("element " + std::to_string(i)));
    out.push_back(std::move(*r));
  }
  return {};
}

}  // namespace reelhaul::record_reader
