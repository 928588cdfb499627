#include "account/account_records.h"

#include <array>

#include "account/record_reader.h"

namespace reelhaul {
namespace rr = record_reader;

namespace {

template <class R>
using F = rr::Field<R>;

constexpr std::array<F<Attempt>, 1> kAttempt{{
    {"attempt_id", true,
     [](Json&& v, Attempt& r) { return rr::read_text(std::move(v), r.attempt_id); }},
}};

using P = Profile;
constexpr std::array<F<P>, 4> kProfile{{
    {"id", true, [](Json&& v, P& r) { return rr::read_text(std::move(v), r.id); }},
    {"email", true, [](Json&& v, P& r) { return rr::read_text(std::move(v), r.email); }},
    {"name", false, [](Json&& v, P& r) { return rr::read_optional_text(std::move(v), r.name); }},
    {"locale", false,
     [](Json&& v, P& r) { return rr::read_optional_text(std::move(v), r.locale); }},
}};

using T = Tokens;
constexpr std::array<F<T>, 4> kTokens{{
    {"access_token", true,
     [](Json&& v, T& r) { return rr::read_text(std::move(v), r.access_token); }},
    {"access_expires_at", false,
     [](Json&& v, T& r) { return rr::read_value(std::move(v), r.access_expires_at); }},
    {"refresh_token", true,
     [](Json&& v, T& r) { return rr::read_text(std::move(v), r.refresh_token); }},
    {"account", true,
     [](Json&& v, T& r) {
       return rr::read_nested<Profile, read_profile>(std::move(v), r.account);
     }},
}};

using O = Organization;
constexpr std::array<F<O>, 4> kOrganization{{
    {"id", true, [](Json&& v, O& r) { return rr::read_text(std::move(v), r.id); }},
    {"name", true, [](Json&& v, O& r) { return rr::read_text(std::move(v), r.name); }},
    {"kind", true, [](Json&& v, O& r) { return rr::read_text(std::move(v), r.kind); }},
    {"role", true, [](Json&& v, O& r) { return rr::read_text(std::move(v), r.role); }},
}};

using PMI = PendingMemberInvitation;
constexpr std::array<F<PMI>, 3> kPendingInvitation{{
    {"id", true, [](Json&& v, PMI& r) { return rr::read_text(std::move(v), r.id); }},
    {"organization", true,
     [](Json&& v, PMI& r) {
       return rr::read_nested<OrganizationRef, read_organization_ref>(std::move(v), r.organization);
     }},
    {"invited_by", false,
     [](Json&& v, PMI& r) { return rr::read_value(std::move(v), r.invited_by); }},
}};

constexpr std::array<F<Me>, 3> kMe{{
    {"account", true,
     [](Json&& v, Me& r) {
       return rr::read_nested<Profile, read_profile>(std::move(v), r.account);
     }},
    {"organizations", false,
     [](Json&& v, Me& r) {
       return rr::read_list<Organization, read_organization>(std::move(v), r.organizations);
     }},
    {"pending_member_invitations", false,
     [](Json&& v, Me& r) {
       return rr::read_list<PendingMemberInvitation, read_pending_member_invitation>(
           std::move(v), r.pending_member_invitations);
     }},
}};

constexpr std::array<F<Member>, 3> kMember{{
    {"account_id", true,
     [](Json&& v, Member& r) { return rr::read_text(std::move(v), r.account_id); }},
    {"email", true, [](Json&& v, Member& r) { return rr::read_text(std::move(v), r.email); }},
    {"role", true, [](Json&& v, Member& r) { return rr::read_text(std::move(v), r.role); }},
}};

using MI = MemberInvitation;
constexpr std::array<F<MI>, 4> kMemberInvitation{{
    {"id", true, [](Json&& v, MI& r) { return rr::read_text(std::move(v), r.id); }},
    {"email", true, [](Json&& v, MI& r) { return rr::read_text(std::move(v), r.email); }},
    {"role", true, [](Json&& v, MI& r) { return rr::read_text(std::move(v), r.role); }},
    {"expires_at", false,
     [](Json&& v, MI& r) { return rr::read_value(std::move(v), r.expires_at); }},
}};

constexpr std::array<F<Members>, 2> kMembers{{
    {"members", false,
     [](Json&& v, Members& r) {
       return rr::read_list<Member, read_member>(std::move(v), r.members);
     }},
    {"invitations", false,
     [](Json&& v, Members& r) {
       return rr::read_list<MemberInvitation, read_member_invitation>(std::move(v), r.invitations);
     }},
}};

}  // namespace

Result<Attempt> read_attempt(Json&& value) {
  return rr::read_record<Attempt>(std::move(value), kAttempt, "Attempt");
}
Result<Tokens> read_tokens(Json&& value) {
  return rr::read_record<Tokens>(std::move(value), kTokens, "Tokens");
}
Result<Profile> read_profile(Json&& value) {
  return rr::read_record<Profile>(std::move(value), kProfile, "Profile");
}
Result<Me> read_me(Json&& value) {
  return rr::read_record<Me>(std::move(value), kMe, "Me");
}
Result<Organization> read_organization(Json&& value) {
  return rr::read_record<Organization>(std::move(value), kOrganization, "Organization");
}
Result<PendingMemberInvitation> read_pending_member_invitation(Json&& value) {
  return rr::read_record<PendingMemberInvitation>(std::move(value), kPendingInvitation,
                                                  "PendingMemberInvitation");
}
Result<Members> read_members(Json&& value) {
  return rr::read_record<Members>(std::move(value), kMembers, "Members");
}
Result<Member> read_member(Json&& value) {
  return rr::read_record<Member>(std::move(value), kMember, "Member");
}
Result<MemberInvitation> read_member_invitation(Json&& value) {
  return rr::read_record<MemberInvitation>(std::move(value), kMemberInvitation, "MemberInvitation");
}

std::optional<std::string> person_label(const PendingMemberInvitation& invitation) {
  const Json& v = invitation.invited_by;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    if (const auto it = v.find("name"); it != v.end() && it->is_string()) {
      return it->get<std::string>();
    }
    if (const auto it = v.find("email"); it != v.end() && it->is_string()) {
      return it->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace reelhaul
