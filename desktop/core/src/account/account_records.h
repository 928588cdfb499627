// The central service's records of sign-in, tokens, the profile, organisations, members and
// invitations, and their readers (same reading rules as the delivery records).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/delivery_records.h"
#include "lib/error.h"
#include "lib/json.h"

namespace reelhaul {

// Reply of POST /v1/auth/login.
struct Attempt {
  std::string attempt_id;
  bool operator==(const Attempt&) const = default;
};

struct Profile {
  std::string id;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> locale;
  bool operator==(const Profile&) const = default;
};

// Reply of POST /v1/auth/verify and POST /v1/auth/refresh.
struct Tokens {
  std::string access_token;
  Json access_expires_at;  // number or timestamp text; anything else means "840 s from now"
  std::string refresh_token;
  Profile account;
  bool operator==(const Tokens&) const = default;
};

struct Organization {
  std::string id;
  std::string name;
  std::string kind;  // "shared", or anything else for the account's personal organisation
  std::string role;  // "admin", or anything else for a member
  bool operator==(const Organization&) const = default;
};

struct PendingMemberInvitation {
  std::string id;
  OrganizationRef organization;
  Json
      invited_by;  // shown through person_label: a text, an object of "name"/"email" texts, or null
  bool operator==(const PendingMemberInvitation&) const = default;
};

// Reply of GET /v1/me.
struct Me {
  Profile account;
  std::vector<Organization> organizations;
  std::vector<PendingMemberInvitation> pending_member_invitations;
  bool operator==(const Me&) const = default;
};

struct Member {
  std::string account_id;
  std::string email;
  std::string role;
  bool operator==(const Member&) const = default;
};

struct MemberInvitation {
  std::string id;
  std::string email;
  std::string role;
  Json expires_at;
  bool operator==(const MemberInvitation&) const = default;
};

// Reply of GET /v1/organizations/{id}/members.
struct Members {
  std::vector<Member> members;
  std::vector<MemberInvitation> invitations;
  bool operator==(const Members&) const = default;
};

Result<Attempt> read_attempt(JsonReader& reader);
Result<Tokens> read_tokens(JsonReader& reader);
Result<Profile> read_profile(JsonReader& reader);
Result<Me> read_me(JsonReader& reader);
Result<Organization> read_organization(JsonReader& reader);
Result<PendingMemberInvitation> read_pending_member_invitation(JsonReader& reader);
Result<Members> read_members(JsonReader& reader);
Result<Member> read_member(JsonReader& reader);
Result<MemberInvitation> read_member_invitation(JsonReader& reader);

// Who sent an invitation: `invited_by` itself when it is text (even empty); for an object its
// "name" when that is text, else its "email" when that is text; none otherwise. The text stays
// in the invitation: a view of it, so that a label of any length is not copied whole.
std::optional<std::string_view> person_label(const PendingMemberInvitation& invitation);

}  // namespace reelhaul
