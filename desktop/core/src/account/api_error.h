// The error of every account-service operation. Callers tell failures apart by kind only;
// the kinds' order is shared with the texts that name them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace reelhaul {

struct ApiError {
  enum class Kind : std::uint8_t {
    InvalidEmail = 0,
    InvalidCode = 1,
    CodeExpired = 2,
    TooManyRequests = 3,
    SessionExpired = 4,
    AccountDisabled = 5,
    NoAccess = 6,
    DeliveryUnavailable = 7,
    AuthorizationUnavailable = 8,
    TooManyInProgress = 9,
    NodeUnavailable = 10,
    LastAdmin = 11,
    NotAdmin = 12,
    PersonalOrganization = 13,
    AlreadyMember = 14,
    InvitationExpired = 15,
    InvalidLocale = 16,
    Network = 17,
    Http = 18,
    Vault = 19,
  };
  static constexpr std::uint32_t kMalformedCode = std::numeric_limits<std::uint32_t>::max();

  Kind kind = Kind::Http;
  std::uint32_t attempts_left = 0;             // InvalidCode only
  NetworkIssue issue = NetworkIssue::Offline;  // Network only
  std::string detail;                          // Http only
  std::uint16_t status = 0;                    // Http only

  static ApiError of(Kind k) {
    ApiError e;
    e.kind = k;
    return e;
  }
  static ApiError invalid_code(std::uint32_t attempts_left) {
    ApiError e = of(Kind::InvalidCode);
    e.attempts_left = attempts_left;
    return e;
  }
  static ApiError network(NetworkIssue issue) {
    ApiError e = of(Kind::Network);
    e.issue = issue;
    return e;
  }
  static ApiError http(std::string detail, std::uint16_t status) {
    ApiError e = of(Kind::Http);
    e.detail = std::move(detail);
    e.status = status;
    return e;
  }
  // An answer the client cannot use: malformed, missing what it needs, or over the size cap.
  static ApiError invalid_response() { return http("invalid_response", 200); }

  bool operator==(const ApiError&) const = default;
};

// The kind's name as written in code ("InvalidEmail", "Network", ...), for diagnostics.
std::string_view api_error_kind_name(ApiError::Kind kind);

// "Http(detail, 404)", "InvalidCode(2)", "Network(Offline)"...: for test failures and logs.
std::string describe(const ApiError& error);
void PrintTo(const ApiError& error, std::ostream* os);

}  // namespace reelhaul
