#include "account/delivery_records.h"

#include <array>

#include "account/record_reader.h"

namespace reelhaul {
namespace rr = record_reader;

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

std::optional<std::uint64_t> Delivery::size_limit() const {
  return max_bytes ? max_bytes : dcp_kind_limit(dcp_kind);
}

std::optional<std::uint64_t> Authorization::size_limit() const {
  return max_bytes ? max_bytes : dcp_kind_limit(dcp_kind);
}

namespace {

DcpKind kind_from_text(std::string_view text) {
  if (text == "trailer") return DcpKind::Trailer;
  if (text == "short") return DcpKind::Short;
  if (text == "feature") return DcpKind::Feature;
  return DcpKind::Any;
}

template <class R>
using F = rr::Field<R>;

constexpr std::array<F<Partner>, 3> kPartner{{
    {"id", false, [](Json&& v, Partner& r) { return rr::read_text(std::move(v), r.id); }},
    {"name", false, [](Json&& v, Partner& r) { return rr::read_text(std::move(v), r.name); }},
    {"logo_url", false,
     [](Json&& v, Partner& r) { return rr::read_optional_text(std::move(v), r.logo_url); }},
}};

constexpr std::array<F<OrganizationRef>, 2> kOrganizationRef{{
    {"id", true, [](Json&& v, OrganizationRef& r) { return rr::read_text(std::move(v), r.id); }},
    {"name", true,
     [](Json&& v, OrganizationRef& r) { return rr::read_text(std::move(v), r.name); }},
}};

Status read_kind_field(Json&& v, DcpKind& out) {
  auto k = read_dcp_kind(std::move(v));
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
    {"id", true, [](Json&& v, D& r) { return rr::read_text(std::move(v), r.id); }},
    {"partner", true, [](Json&& v, D& r) { return read_partner_field(std::move(v), r.partner); }},
    {"film", false, [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.film); }},
    {"distributor", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.distributor); }},
    {"poster_url", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.poster_url); }},
    {"distributor_logo_url", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.distributor_logo_url); }},
    {"instructions", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.instructions); }},
    {"expires_at", false,
     [](Json&& v, D& r) { return rr::read_value(std::move(v), r.expires_at); }},
    {"state", true, [](Json&& v, D& r) { return rr::read_text(std::move(v), r.state); }},
    {"organization", true,
     [](Json&& v, D& r) { return read_org_field(std::move(v), r.organization); }},
    {"suggested_organization", false,
     [](Json&& v, D& r) {
       return read_optional_org_field(std::move(v), r.suggested_organization);
     }},
    {"authorization_id", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.authorization_id); }},
    {"sender_note", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.sender_note); }},
    {"dcp_title", false,
     [](Json&& v, D& r) { return rr::read_optional_text(std::move(v), r.dcp_title); }},
    {"dcp_kind", false, [](Json&& v, D& r) { return read_kind_field(std::move(v), r.dcp_kind); }},
    {"max_bytes", false,
     [](Json&& v, D& r) { return rr::read_optional_u64(std::move(v), r.max_bytes); }},
}};

using A = Authorization;
constexpr std::array<F<A>, 14> kAuthorization{{
    {"id", true, [](Json&& v, A& r) { return rr::read_text(std::move(v), r.id); }},
    {"partner", true, [](Json&& v, A& r) { return read_partner_field(std::move(v), r.partner); }},
    {"label", false, [](Json&& v, A& r) { return rr::read_optional_text(std::move(v), r.label); }},
    {"instructions", false,
     [](Json&& v, A& r) { return rr::read_optional_text(std::move(v), r.instructions); }},
    {"dcp_limit", false, [](Json&& v, A& r) { return rr::read_u32(std::move(v), r.dcp_limit); }},
    {"used", false, [](Json&& v, A& r) { return rr::read_u32(std::move(v), r.used); }},
    {"remaining", false, [](Json&& v, A& r) { return rr::read_u32(std::move(v), r.remaining); }},
    {"in_progress", false,
     [](Json&& v, A& r) { return rr::read_u32(std::move(v), r.in_progress); }},
    {"expires_at", false,
     [](Json&& v, A& r) { return rr::read_value(std::move(v), r.expires_at); }},
    {"state", true, [](Json&& v, A& r) { return rr::read_text(std::move(v), r.state); }},
    {"organization", true,
     [](Json&& v, A& r) { return read_org_field(std::move(v), r.organization); }},
    {"suggested_organization", false,
     [](Json&& v, A& r) {
       return read_optional_org_field(std::move(v), r.suggested_organization);
     }},
    {"dcp_kind", false, [](Json&& v, A& r) { return read_kind_field(std::move(v), r.dcp_kind); }},
    {"max_bytes", false,
     [](Json&& v, A& r) { return rr::read_optional_u64(std::move(v), r.max_bytes); }},
}};

constexpr std::array<F<DeliveryList>, 1> kDeliveryList{{
    {"deliveries", true,
     [](Json&& v, DeliveryList& r) {
       return rr::read_list<Delivery, read_delivery>(std::move(v), r.deliveries);
     }},
}};

constexpr std::array<F<AuthorizationList>, 1> kAuthorizationList{{
    {"authorizations", true,
     [](Json&& v, AuthorizationList& r) {
       return rr::read_list<Authorization, read_authorization>(std::move(v), r.authorizations);
     }},
}};

}  // namespace

Result<DcpKind> read_dcp_kind(Json&& value) {
  if (value.is_string()) return kind_from_text(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1) {
    const auto it = value.begin();
    if (!it.value().is_null()) return fail("DcpKind: the member's value must be null");
    return kind_from_text(it.key());
  }
  return fail("DcpKind: expected a string or an object with one member");
}

Result<Partner> read_partner(Json&& value) {
  return rr::read_record<Partner>(std::move(value), kPartner, "Partner");
}

Result<OrganizationRef> read_organization_ref(Json&& value) {
  return rr::read_record<OrganizationRef>(std::move(value), kOrganizationRef, "OrganizationRef");
}

Result<Delivery> read_delivery(Json&& value) {
  return rr::read_record<Delivery>(std::move(value), kDelivery, "Delivery");
}

Result<Authorization> read_authorization(Json&& value) {
  return rr::read_record<Authorization>(std::move(value), kAuthorization, "Authorization");
}

Result<DeliveryList> read_delivery_list(Json&& value) {
  return rr::read_record<DeliveryList>(std::move(value), kDeliveryList, "List");
}

Result<AuthorizationList> read_authorization_list(Json&& value) {
  return rr::read_record<AuthorizationList>(std::move(value), kAuthorizationList, "List");
}

}  // namespace reelhaul
