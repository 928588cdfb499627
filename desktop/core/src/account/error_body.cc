/*
 * Turns a service's error reply into an ApiError. The service code and attempts_left are taken
 * from a parsed JSON body or scanned from the raw reply text. Both paths then go through error_of,
 * which checks named codes before any HTTP status rule, so a parsed body and a scanned one are
 * classified alike.
 */
#include "account/error_body.h"

#include <string>
#include <utility>

#include "network/error_body.h"

namespace reelhaul {
namespace {

// Named service codes that map to one kind each, tested before any status rule.
struct NamedCode {
  std::string_view code;
  ApiError::Kind kind;
};
// Two codes, "node_unavailable" and "agent_unavailable", map to the same kind, NodeUnavailable.
constexpr NamedCode kNamedCodes[] = {
    {"account_disabled", ApiError::Kind::AccountDisabled},
    {"no_access", ApiError::Kind::NoAccess},
    {"delivery_unavailable", ApiError::Kind::DeliveryUnavailable},
    {"authorization_unavailable", ApiError::Kind::AuthorizationUnavailable},
    {"too_many_in_progress", ApiError::Kind::TooManyInProgress},
    {"node_unavailable", ApiError::Kind::NodeUnavailable},
    {"agent_unavailable", ApiError::Kind::NodeUnavailable},
    {"last_admin", ApiError::Kind::LastAdmin},
    {"not_admin", ApiError::Kind::NotAdmin},
    {"personal_organization", ApiError::Kind::PersonalOrganization},
    {"already_member", ApiError::Kind::AlreadyMember},
    {"invitation_expired", ApiError::Kind::InvitationExpired},
};

// What an error body says: its service code (empty when none) and the attempts left of a
// refused code.
struct ErrorFacts {
  std::string code;
  std::uint32_t attempts_left = 0;
};

// A non-negative JSON integer's low 32 bits; 0 for anything else.
std::uint32_t attempts_count(const Json& v) {
  // Values wider than 32 bits are cut, not clamped: 4294967297 gives 1. Negative numbers and
  // non-integers give 0.
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(i));
  }
  return 0;
}

ErrorFacts error_facts(const Json& body) {
  ErrorFacts facts;
  if (!body.is_object()) return facts;
  // The code comes from a string "detail", or from a detail object's inner "detail", falling back
  // to its "code". An inner "detail" that is not a string gives no code even when "code" is there.
  const auto detail = body.find("detail");
  if (detail != body.end()) {
    if (detail->is_string()) {
      facts.code = detail->get<std::string>();
    } else if (detail->is_object()) {
      const Json* found = nullptr;
      if (const auto inner = detail->find("detail"); inner != detail->end()) {
        found = &*inner;
      } else if (const auto code = detail->find("code"); code != detail->end()) {
        found = &*code;
      }
      if (found != nullptr && found->is_string()) facts.code = found->get<std::string>();
    }
  }
  // Kept no longer than a code read from a reply's text.
  if (facts.code.size() > kDetailMaxBytes) facts.code = cut_text(facts.code, kDetailMaxBytes);
  // A top-level attempts_left wins over one inside the detail object.
  if (const auto top = body.find("attempts_left"); top != body.end()) {
    facts.attempts_left = attempts_count(*top);
  } else if (detail != body.end() && detail->is_object()) {
    if (const auto inner = detail->find("attempts_left"); inner != detail->end()) {
      facts.attempts_left = attempts_count(*inner);
    }
  }
  return facts;
}

ApiError error_of(std::uint16_t status, const ErrorFacts& facts) {
  const std::string& code = facts.code;
  // Checked before the table because this kind also carries the count of attempts left.
  if (code == "invalid_code") return ApiError::invalid_code(facts.attempts_left);
  for (const auto& named : kNamedCodes) {
    if (code == named.code) return ApiError::of(named.kind);
  }
  // Named codes win over the status, so a 410 whose code is "no_access" gives NoAccess. Otherwise
  // a 410 or "code_expired" gives CodeExpired.
  if (status == 410 || code == "code_expired") return ApiError::of(ApiError::Kind::CodeExpired);
  if (code == "too_many_requests" || status == 429) {
    return ApiError::of(ApiError::Kind::TooManyRequests);
  }
  if (status == 401) return ApiError::of(ApiError::Kind::SessionExpired);
  if (status == 422) return ApiError::of(ApiError::Kind::InvalidEmail);
  // Gateway statuses are reported as the service being unreachable, not as an HTTP error.
  if (status == 502 || status == 503 || status == 504) {
    return ApiError::network(NetworkIssue::Unreachable);
  }
  // Anything unmatched keeps its code, which may be empty, together with the status.
  return ApiError::http(code, status);
}

}  // namespace

ApiError parse_error_body(std::uint16_t status, const Json& body) {
  return error_of(status, error_facts(body));
}

ApiError parse_error_reply(std::uint16_t status, std::string_view text) {
  ErrorBody scanned = scan_error_body(text);
  return error_of(status, ErrorFacts{.code = std::move(scanned.code),
                                     .attempts_left = scanned.attempts_left.value_or(0)});
}

}  // namespace reelhaul
