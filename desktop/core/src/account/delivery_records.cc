/*
 * Reads deliveries, authorizations and their lists from a pull reader by table. Each record type
 * has a constant array of fields, each holding a key, a flag and a lambda that reads one value
 * into the record's member; the public readers hand that table and a record name to
 * rr::read_record. Partners and organizations nested in a record are read by the same functions as
 * standalone ones, through read_nested. A package kind is read from a short string or from a
 * one-member object whose value is null, and size limits come from max_bytes or else from the
 * kind's fixed ceiling.
 */
#include "account/delivery_records.h"

#include <array>

#include "account/record_reader.h"

namespace reelhaul {
namespace rr = record_reader;

// Each ceiling is ten times the one below: 4 GB for a trailer, 40 GB for a short, 400 GB for a
// feature; Any leaves the switch and has no limit.
std::optional<std::uint64_t> dcp_kind_limit(DcpKind kind) {
  switch (kind) {
    case DcpKind::Trailer:
      return 4'000'000'000ULL;
    case DcpKind::Short:
      return 40'000'000'000ULL;
    case DcpKind::Feature:
      return 400'000'000'000ULL;
    case DcpKind::Any:
      break;
  }
  return std::nullopt;
}

// An explicit max_bytes wins over the kind: a Feature delivery with max_bytes of 10 GB is limited
// to 10 GB, one without it to 400 GB, and an Any without it has no limit at all.
std::optional<std::uint64_t> Delivery::size_limit() const {
  return max_bytes ? max_bytes : dcp_kind_limit(dcp_kind);
}

std::optional<std::uint64_t> Authorization::size_limit() const {
  return max_bytes ? max_bytes : dcp_kind_limit(dcp_kind);
}

namespace {

// Only these three lower-case names are recognised; any other text, including "Trailer", becomes
// Any, so an unknown kind never fails a read.
DcpKind kind_from_text(std::string_view text) {
  if (text == "trailer") return DcpKind::Trailer;
  if (text == "short") return DcpKind::Short;
  if (text == "feature") return DcpKind::Feature;
  return DcpKind::Any;
}

template <class R>
using F = rr::Field<R>;

// The std::array's size must equal the number of entries listed.
constexpr std::array<F<Partner>, 3> kPartner{{
    {"id", false, [](JsonReader& v, Partner& r) { return rr::read_text(v, r.id); }},
    {"name", false, [](JsonReader& v, Partner& r) { return rr::read_text(v, r.name); }},
    {"logo_url", false,
     [](JsonReader& v, Partner& r) { return rr::read_optional_text(v, r.logo_url); }},
}};

constexpr std::array<F<OrganizationRef>, 2> kOrganizationRef{{
    {"id", true, [](JsonReader& v, OrganizationRef& r) { return rr::read_text(v, r.id); }},
    {"name", true, [](JsonReader& v, OrganizationRef& r) { return rr::read_text(v, r.name); }},
}};

// Adapts read_dcp_kind's Result to the Status shape the field tables use, and writes into the
// record only on success.
Status read_kind_field(JsonReader& v, DcpKind& out) {
  auto k = read_dcp_kind(v);
  if (!k) return std::unexpected(std::move(k.error()));
  out = *k;
  return {};
}

constexpr auto read_partner_field = rr::read_nested<Partner, read_partner>;
constexpr auto read_org_field = rr::read_nested<OrganizationRef, read_organization_ref>;
constexpr auto read_optional_org_field =
    rr::read_optional_nested<OrganizationRef, read_organization_ref>;

using D = Delivery;
constexpr std::array<F<D>, 16> kDelivery{{
    {"id", true, [](JsonReader& v, D& r) { return rr::read_text(v, r.id); }},
    {"partner", true, [](JsonReader& v, D& r) { return read_partner_field(v, r.partner); }},
    {"film", false, [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.film); }},
    {"distributor", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.distributor); }},
    {"poster_url", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.poster_url); }},
    {"distributor_logo_url", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.distributor_logo_url); }},
    {"instructions", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.instructions); }},
    {"expires_at", false, [](JsonReader& v, D& r) { return rr::read_scalar(v, r.expires_at); }},
    {"state", true, [](JsonReader& v, D& r) { return rr::read_text(v, r.state); }},
    {"organization", true, [](JsonReader& v, D& r) { return read_org_field(v, r.organization); }},
    {"suggested_organization", false,
     [](JsonReader& v, D& r) { return read_optional_org_field(v, r.suggested_organization); }},
    {"authorization_id", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.authorization_id); }},
    {"sender_note", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.sender_note); }},
    {"dcp_title", false,
     [](JsonReader& v, D& r) { return rr::read_optional_text(v, r.dcp_title); }},
    {"dcp_kind", false, [](JsonReader& v, D& r) { return read_kind_field(v, r.dcp_kind); }},
    {"max_bytes", false, [](JsonReader& v, D& r) { return rr::read_optional_u64(v, r.max_bytes); }},
}};

using A = Authorization;
constexpr std::array<F<A>, 14> kAuthorization{{
    {"id", true, [](JsonReader& v, A& r) { return rr::read_text(v, r.id); }},
    {"partner", true, [](JsonReader& v, A& r) { return read_partner_field(v, r.partner); }},
    {"label", false, [](JsonReader& v, A& r) { return rr::read_optional_text(v, r.label); }},
    {"instructions", false,
     [](JsonReader& v, A& r) { return rr::read_optional_text(v, r.instructions); }},
    {"dcp_limit", false, [](JsonReader& v, A& r) { return rr::read_u32(v, r.dcp_limit); }},
    {"used", false, [](JsonReader& v, A& r) { return rr::read_u32(v, r.used); }},
    {"remaining", false, [](JsonReader& v, A& r) { return rr::read_u32(v, r.remaining); }},
    {"in_progress", false, [](JsonReader& v, A& r) { return rr::read_u32(v, r.in_progress); }},
    {"expires_at", false, [](JsonReader& v, A& r) { return rr::read_scalar(v, r.expires_at); }},
    {"state", true, [](JsonReader& v, A& r) { return rr::read_text(v, r.state); }},
    {"organization", true, [](JsonReader& v, A& r) { return read_org_field(v, r.organization); }},
    {"suggested_organization", false,
     [](JsonReader& v, A& r) { return read_optional_org_field(v, r.suggested_organization); }},
    {"dcp_kind", false, [](JsonReader& v, A& r) { return read_kind_field(v, r.dcp_kind); }},
    {"max_bytes", false, [](JsonReader& v, A& r) { return rr::read_optional_u64(v, r.max_bytes); }},
}};

constexpr std::array<F<DeliveryList>, 1> kDeliveryList{{
    {"deliveries", true,
     [](JsonReader& v, DeliveryList& r) {
       // A list longer than kMaxListLength fails as a whole; each element is read with
       // read_delivery.
       return rr::read_list<Delivery, read_delivery, kMaxListLength>(v, r.deliveries);
     }},
}};

constexpr std::array<F<AuthorizationList>, 1> kAuthorizationList{{
    {"authorizations", true,
     [](JsonReader& v, AuthorizationList& r) {
       return rr::read_list<Authorization, read_authorization, kMaxListLength>(v, r.authorizations);
     }},
}};

}  // namespace

// Peeks first so that two shapes can be accepted: a string that names the kind, or an object whose
// only key names it with a null value.
Result<DcpKind> read_dcp_kind(JsonReader& r) {
  const auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::String) {
    // Only a short text can name a kind: a longer one is checked, not kept.
    auto text = r.read_string_prefix(16);
    if (!text) return std::unexpected(text.error());
    return text->cut ? DcpKind::Any : kind_from_text(text->text);
  }
  if (*kind != JsonKind::Object) {
    return fail("DcpKind: expected a string or an object with one member");
  }
  // One member (repeated keys count once, the last value stands) whose value is null.
  if (auto s = r.begin_object("DcpKind"); !s) return std::unexpected(s.error());
  std::optional<std::string> name;
  bool one_key = true;
  bool last_null = false;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // A second, different key clears one_key, but the loop still reads to the end of the object;
    // repeating the same key leaves one_key set.
    if (name && *name != **key) one_key = false;
    name = std::move(**key);
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    last_null = *null;
    // A non-null value is skipped here instead of failing at once, so the error comes only after
    // the whole object has been read. Only the last value's nullness counts: {"short": 1, "short":
    // null} gives Short.
    if (!last_null) {
      if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
    }
  }
  // An empty object fails here, because name is never set.
  if (!name || !one_key) return fail("DcpKind: expected a string or an object with one member");
  if (!last_null) return fail("DcpKind: the member's value must be null");
  // A single null member with an unknown name gives Any, as an unknown string does.
  return kind_from_text(*name);
}

Result<Partner> read_partner(JsonReader& r) {
  return rr::read_record<Partner>(r, kPartner, "Partner");
}

Result<OrganizationRef> read_organization_ref(JsonReader& r) {
  return rr::read_record<OrganizationRef>(r, kOrganizationRef, "OrganizationRef");
}

Result<Delivery> read_delivery(JsonReader& r) {
  return rr::read_record<Delivery>(r, kDelivery, "Delivery");
}

Result<Authorization> read_authorization(JsonReader& r) {
  return rr::read_record<Authorization>(r, kAuthorization, "Authorization");
}

Result<DeliveryList> read_delivery_list(JsonReader& r) {
  return rr::read_record<DeliveryList>(r, kDeliveryList, "List");
}

Result<AuthorizationList> read_authorization_list(JsonReader& r) {
  return rr::read_record<AuthorizationList>(r, kAuthorizationList, "List");
}

}  // namespace reelhaul
