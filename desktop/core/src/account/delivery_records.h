// The central service's records of deliveries and upload authorizations, and their readers.
// Each reader reads the record the pull reader is at (read_reply: a whole reply's text) and
// returns the whole record or fails; a failure's message is for diagnostics only (the client
// reports every one as "invalid_response").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace reelhaul {

// The kind of package a delivery or authorization accepts.
enum class DcpKind : std::uint8_t { Trailer = 0, Short = 1, Feature = 2, Any = 3 };

// The largest package, in bytes, that a kind accepts; none for Any.
std::optional<std::uint64_t> dcp_kind_limit(DcpKind kind);

struct Partner {
  std::string id;
  std::string name;
  std::optional<std::string> logo_url;
  bool operator==(const Partner&) const = default;
};

struct OrganizationRef {
  std::string id;
  std::string name;
  bool operator==(const OrganizationRef&) const = default;
};

// The fields that every View reads of every delivery come first, together, so that a long
// list's passes over its deliveries read few cache lines of each (designated initialisers
// follow this order).
struct Delivery {
  std::string id;
  std::string state;
  OrganizationRef organization;
  std::optional<std::string> authorization_id;
  std::optional<std::string> film;
  std::optional<std::string> dcp_title;
  Partner partner;
  std::optional<std::string> distributor;
  std::optional<std::string> poster_url;
  std::optional<std::string> distributor_logo_url;
  std::optional<std::string> instructions;
  Json expires_at;  // kept as received; read with parse_timestamp when used
  std::optional<OrganizationRef> suggested_organization;
  std::optional<std::string> sender_note;
  DcpKind dcp_kind = DcpKind::Any;
  std::optional<std::uint64_t> max_bytes;
  bool operator==(const Delivery&) const = default;

  // max_bytes when present, else the kind's limit.
  std::optional<std::uint64_t> size_limit() const;
};

struct Authorization {
  std::string id;
  Partner partner;
  std::optional<std::string> label;
  std::optional<std::string> instructions;
  std::uint32_t dcp_limit = 0;
  std::uint32_t used = 0;
  std::uint32_t remaining = 0;
  std::uint32_t in_progress = 0;
  Json expires_at;
  std::string state;
  OrganizationRef organization;
  std::optional<OrganizationRef> suggested_organization;
  DcpKind dcp_kind = DcpKind::Any;
  std::optional<std::uint64_t> max_bytes;
  bool operator==(const Authorization&) const = default;

  std::optional<std::uint64_t> size_limit() const;
};

// The reply of GET /v1/deliveries.
struct DeliveryList {
  std::vector<Delivery> deliveries;
  bool operator==(const DeliveryList&) const = default;
};

// The reply of GET /v1/authorizations.
struct AuthorizationList {
  std::vector<Authorization> authorizations;
  bool operator==(const AuthorizationList&) const = default;
};

// The longest list of a reply that is read; a longer one fails as a whole, before any of its
// entries is built. A large distributor's account holds about 100,000 deliveries, an
// organisation about as many members; two and a half times that leaves room to grow, and bounds
// what the records of the shortest entries can cost (about 650 bytes each for a delivery, which
// a reply of about 45 bytes can ask for: 250,000 of them, about 160 MB).
inline constexpr std::size_t kMaxListLength = 250'000;

// A whole reply's text as one record of `reader` (any reader here or in account_records.h):
// only white space may follow the record.
template <class T>
Result<T> read_reply(Result<T> (*reader)(JsonReader&), std::string_view text) {
  JsonReader r(text);
  auto record = reader(r);
  if (!record) return record;
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return record;
}

Result<DcpKind> read_dcp_kind(JsonReader& reader);
Result<Partner> read_partner(JsonReader& reader);
Result<OrganizationRef> read_organization_ref(JsonReader& reader);
Result<Delivery> read_delivery(JsonReader& reader);
Result<Authorization> read_authorization(JsonReader& reader);
Result<DeliveryList> read_delivery_list(JsonReader& reader);
Result<AuthorizationList> read_authorization_list(JsonReader& reader);

}  // namespace reelhaul
