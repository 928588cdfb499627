/*
 * Turns ApiError values into short texts for diagnostics and test output. api_error_kind_name maps
 * a kind to its name through an array indexed by the enum's numeric value. describe appends the
 * one field that matters for the kinds that carry extra data. PrintTo is the hook GoogleTest calls
 * to print an ApiError in failure messages.
 */
#include "account/api_error.h"

#include <ostream>

namespace reelhaul {

std::string_view api_error_kind_name(ApiError::Kind kind) {
  // The order must match the Kind enumerators' values 0 to 19; inserting a kind in the enum
  // without inserting its name here shifts every later name.
  static constexpr std::string_view names[] = {"InvalidEmail",
                                               "InvalidCode",
                                               "CodeExpired",
                                               "TooManyRequests",
                                               "SessionExpired",
                                               "AccountDisabled",
                                               "NoAccess",
                                               "DeliveryUnavailable",
                                               "AuthorizationUnavailable",
                                               "TooManyInProgress",
                                               "NodeUnavailable",
                                               "LastAdmin",
                                               "NotAdmin",
                                               "PersonalOrganization",
                                               "AlreadyMember",
                                               "InvitationExpired",
                                               "InvalidLocale",
                                               "Network",
                                               "Http",
                                               "Vault"};
  auto i = static_cast<std::size_t>(kind);
  // A value outside the table, which only a cast can produce, is named "Http", the same as the
  // default kind.
  return i < std::size(names) ? names[i] : "Http";
}

std::string describe(const ApiError& error) {
  std::string out(api_error_kind_name(error.kind));
  switch (error.kind) {
    case ApiError::Kind::InvalidCode:
      // A malformed code carries kMalformedCode, so it prints as "InvalidCode(4294967295)".
      out += "(" + std::to_string(error.attempts_left) + ")";
      break;
    case ApiError::Kind::Network:
      out += "(" + std::string(network_issue_name(error.issue)) + ")";
      break;
    case ApiError::Kind::Http:
      // For example, invalid_response() prints as "Http(invalid_response, 200)".
      out += "(" + error.detail + ", " + std::to_string(error.status) + ")";
      break;
    default:
      break;
  }
  return out;
}

void PrintTo(const ApiError& error, std::ostream* os) {
  *os << describe(error);
}

}  // namespace reelhaul
