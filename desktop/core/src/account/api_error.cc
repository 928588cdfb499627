#include "account/api_error.h"

namespace reelhaul {

std::string_view api_error_kind_name(ApiError::Kind kind) {
  static constexpr std::string_view names[] = {
      "InvalidEmail",        "InvalidCode",         "CodeExpired",
      "TooManyRequests",     "SessionExpired",      "AccountDisabled",
      "NoAccess",            "DeliveryUnavailable", "AuthorizationUnavailable",
      "TooManyInProgress",   "NodeUnavailable",     "LastAdmin",
      "NotAdmin",            "PersonalOrganization", "AlreadyMember",
      "InvitationExpired",   "InvalidLocale",       "Network",
      "Http",                "Vault"};
  auto i = static_cast<std::size_t>(kind);
  return i < std::size(names) ? names[i] : "Http";
}

}  // namespace reelhaul
