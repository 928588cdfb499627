/*
 * Readers for the account service's JSON replies, plus person_label. Each record type has a
 * constexpr table of fields, and rr::read_record walks the reply object with that table. A table
 * entry pairs a key, a flag and a lambda that reads the value into the record's member. The flag
 * is clear exactly for members that are optional, lists or raw JSON. Nested records and lists
 * reuse this file's public read_* functions: Tokens and Me read their account with read_profile,
 * and Me's lists use read_organization and read_pending_member_invitation. read_invited_by is the
 * one hand-written reader; it keeps only what person_label later looks at.
 */
#include "account/account_records.h"

#include <array>

#include "account/record_reader.h"

namespace reelhaul {
namespace rr = record_reader;

namespace {

template <class R>
using F = rr::Field<R>;

// Who sent an invitation, as far as person_label reads it: a text is kept; of an object only
// its "name" and "email" texts (the last of a repeated key decides); anything else is null.
Status read_invited_by(JsonReader& r, Json& out) {
  // The kind is peeked before anything is consumed, so the reader can still hand the whole value
  // to read_scalar or skip_value.
  const auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::String) return rr::read_scalar(r, out);
  // Numbers, booleans, arrays and null are skipped rather than left unread, so the caller's reader
  // stays positioned at the next key; the stored value becomes null.
  if (*kind != JsonKind::Object) {
    out = Json();
    return r.skip_value();
  }
  if (auto s = r.begin_object("an object"); !s) return s;
  std::optional<std::string> name;
  std::optional<std::string> email;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    // A key that is present but empty signals the end of the object.
    if (!*key) break;
    // Only "name" and "email" get a slot; any other key reaches the skip below with a null slot.
    std::optional<std::string>* slot = **key == "name"    ? &name
                                       : **key == "email" ? &email
                                                          : nullptr;
    const auto next = r.peek();
    if (!next) return std::unexpected(next.error());
    // A non-text value for a kept key clears what an earlier copy of that key stored. For example,
    // {"name":"Ana","name":5} ends with no name, so the last occurrence decides.
    if (slot == nullptr || *next != JsonKind::String) {
      if (slot != nullptr) slot->reset();
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    *slot = std::move(*text);
  }
  // The result is an object even when neither key survived. For example, {"role":"x"} becomes {},
  // for which person_label returns none.
  out = Json::object();
  if (name) out["name"] = std::move(*name);
  if (email) out["email"] = std::move(*email);
  return {};
}

// Like the other tables below, the array size must match the number of entries, or the aggregate
// fails to compile.
constexpr std::array<F<Attempt>, 1> kAttempt{{
    {"attempt_id", true, [](JsonReader& v, Attempt& r) { return rr::read_text(v, r.attempt_id); }},
}};

using P = Profile;
constexpr std::array<F<P>, 4> kProfile{{
    {"id", true, [](JsonReader& v, P& r) { return rr::read_text(v, r.id); }},
    {"email", true, [](JsonReader& v, P& r) { return rr::read_text(v, r.email); }},
    {"name", false, [](JsonReader& v, P& r) { return rr::read_optional_text(v, r.name); }},
    {"locale", false, [](JsonReader& v, P& r) { return rr::read_optional_text(v, r.locale); }},
}};

using T = Tokens;
// access_expires_at is read as a raw JSON scalar, so a number and a timestamp text are both
// accepted here; its meaning is decided by the code that reads Tokens.
constexpr std::array<F<T>, 4> kTokens{{
    {"access_token", true, [](JsonReader& v, T& r) { return rr::read_text(v, r.access_token); }},
    {"access_expires_at", false,
     [](JsonReader& v, T& r) { return rr::read_scalar(v, r.access_expires_at); }},
    {"refresh_token", true, [](JsonReader& v, T& r) { return rr::read_text(v, r.refresh_token); }},
    {"account", true,
     [](JsonReader& v, T& r) { return rr::read_nested<Profile, read_profile>(v, r.account); }},
}};

using O = Organization;
constexpr std::array<F<O>, 4> kOrganization{{
    {"id", true, [](JsonReader& v, O& r) { return rr::read_text(v, r.id); }},
    {"name", true, [](JsonReader& v, O& r) { return rr::read_text(v, r.name); }},
    {"kind", true, [](JsonReader& v, O& r) { return rr::read_text(v, r.kind); }},
    {"role", true, [](JsonReader& v, O& r) { return rr::read_text(v, r.role); }},
}};

using PMI = PendingMemberInvitation;
constexpr std::array<F<PMI>, 3> kPendingInvitation{{
    {"id", true, [](JsonReader& v, PMI& r) { return rr::read_text(v, r.id); }},
    {"organization", true,
     [](JsonReader& v, PMI& r) {
       // The organization member is an OrganizationRef, read by read_organization_ref rather than
       // by this file's read_organization.
       return rr::read_nested<OrganizationRef, read_organization_ref>(v, r.organization);
     }},
    {"invited_by", false, [](JsonReader& v, PMI& r) { return read_invited_by(v, r.invited_by); }},
}};

constexpr std::array<F<Me>, 3> kMe{{
    {"account", true,
     [](JsonReader& v, Me& r) { return rr::read_nested<Profile, read_profile>(v, r.account); }},
    {"organizations", false,
     [](JsonReader& v, Me& r) {
       // kMaxListLength is handed to read_list as the bound for this list; the same bound serves
       // every list in this file.
       return rr::read_list<Organization, read_organization, kMaxListLength>(v, r.organizations);
     }},
    {"pending_member_invitations", false,
     [](JsonReader& v, Me& r) {
       return rr::read_list<PendingMemberInvitation, read_pending_member_invitation,
                            kMaxListLength>(v, r.pending_member_invitations);
     }},
}};

constexpr std::array<F<Member>, 3> kMember{{
    {"account_id", true, [](JsonReader& v, Member& r) { return rr::read_text(v, r.account_id); }},
    {"email", true, [](JsonReader& v, Member& r) { return rr::read_text(v, r.email); }},
    {"role", true, [](JsonReader& v, Member& r) { return rr::read_text(v, r.role); }},
}};

using MI = MemberInvitation;
constexpr std::array<F<MI>, 4> kMemberInvitation{{
    {"id", true, [](JsonReader& v, MI& r) { return rr::read_text(v, r.id); }},
    {"email", true, [](JsonReader& v, MI& r) { return rr::read_text(v, r.email); }},
    {"role", true, [](JsonReader& v, MI& r) { return rr::read_text(v, r.role); }},
    {"expires_at", false, [](JsonReader& v, MI& r) { return rr::read_scalar(v, r.expires_at); }},
}};

constexpr std::array<F<Members>, 2> kMembers{{
    {"members", false,
     [](JsonReader& v, Members& r) {
       return rr::read_list<Member, read_member, kMaxListLength>(v, r.members);
     }},
    {"invitations", false,
     [](JsonReader& v, Members& r) {
       return rr::read_list<MemberInvitation, read_member_invitation, kMaxListLength>(
           v, r.invitations);
     }},
}};

}  // namespace

Result<Attempt> read_attempt(JsonReader& r) {
  // The last argument names the record for read_record.
  return rr::read_record<Attempt>(r, kAttempt, "Attempt");
}
Result<Tokens> read_tokens(JsonReader& r) {
  return rr::read_record<Tokens>(r, kTokens, "Tokens");
}
Result<Profile> read_profile(JsonReader& r) {
  return rr::read_record<Profile>(r, kProfile, "Profile");
}
Result<Me> read_me(JsonReader& r) {
  return rr::read_record<Me>(r, kMe, "Me");
}
Result<Organization> read_organization(JsonReader& r) {
  return rr::read_record<Organization>(r, kOrganization, "Organization");
}
Result<PendingMemberInvitation> read_pending_member_invitation(JsonReader& r) {
  return rr::read_record<PendingMemberInvitation>(r, kPendingInvitation, "PendingMemberInvitation");
}
Result<Members> read_members(JsonReader& r) {
  return rr::read_record<Members>(r, kMembers, "Members");
}
Result<Member> read_member(JsonReader& r) {
  return rr::read_record<Member>(r, kMember, "Member");
}
Result<MemberInvitation> read_member_invitation(JsonReader& r) {
  return rr::read_record<MemberInvitation>(r, kMemberInvitation, "MemberInvitation");
}

std::optional<std::string_view> person_label(const PendingMemberInvitation& invitation) {
  const Json& v = invitation.invited_by;
  // The result views text owned by the invitation, so it stays valid only while the invitation
  // lives unchanged. An empty text is still returned as a label.
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_object()) {
    if (const auto it = v.find("name"); it != v.end() && it->is_string()) {
      return it->get_ref<const std::string&>();
    }
    if (const auto it = v.find("email"); it != v.end() && it->is_string()) {
      return it->get_ref<const std::string&>();
    }
  }
  // Reached for a null invited_by and for an object with neither text.
  return std::nullopt;
}

}  // namespace reelhaul
