/*
 * Turns connection failures, account-service errors, list and storage refusals and network waits
 * into sentences in the current language. Each function picks a catalog key and passes it,
 * sometimes with named parameters, to `translate_current` or `translate_plural`.
 * `connect_failure_of` maps a `NetworkIssue` onto the first three `ConnectFailure` values.
 * `api_error_text` sends network errors through it and `connect_failure_text`, so they read like
 * direct connection failures. `list_load_failure_text` puts the text of `api_error_text` into
 * another sentence as its `{reason}`.
 */
#include "text/state_texts.h"

#include <string_view>

#include "i18n/translate.h"
#include "text/format.h"

namespace reelhaul {

ConnectFailure connect_failure_of(NetworkIssue issue) {
  switch (issue) {
    case NetworkIssue::Offline:
      return ConnectFailure::Offline;
    case NetworkIssue::Unreachable:
      return ConnectFailure::Unreachable;
    case NetworkIssue::Blocked:
      return ConnectFailure::Blocked;
  }
  // Reached only for a `NetworkIssue` outside its three named values, which then reads as
  // `Failed`.
  return ConnectFailure::Failed;
}

std::string connect_failure_text(ConnectFailure failure) {
  std::string_view key;
  switch (failure) {
    case ConnectFailure::Offline:
      key = "connect.offline";
      break;
    case ConnectFailure::Unreachable:
      key = "connect.unreachable";
      break;
    case ConnectFailure::Blocked:
      key = "connect.blocked";
      break;
    case ConnectFailure::Rejected:
      key = "connect.rejected";
      break;
    // Covers `Failed` and any value above 3, which both give "connect.failed".
    // `connect_failure_of` never returns `Rejected`, so that sentence only comes from callers that
    // pass it themselves.
    default:
      key = "connect.failed";
      break;
  }
  return translate_current(key);
}

std::string authorization_unavailable_text() {
  return translate_current("error.authorization_unavailable");
}

std::string upload_unavailable_text() {
  return translate_current("error.upload_unavailable");
}

std::string already_received_text() {
  return translate_current("error.already_received");
}

std::string api_error_text(const ApiError& error) {
  using Kind = ApiError::Kind;
  switch (error.kind) {
    case Kind::InvalidEmail:
      return translate_current("error.invalid_email");
    case Kind::InvalidCode:
      // The sentinel is checked before any count, so it is never shown as a number of attempts
      // left.
      if (error.attempts_left == ApiError::kMalformedCode) {
        return translate_current("error.code_digits");
      }
      // Zero has its own sentence. Any other count, such as 2, goes to `translate_plural`, which
      // chooses the plural form for that count.
      if (error.attempts_left == 0) return translate_current("error.code_none_left");
      return translate_plural("error.code_attempts", error.attempts_left);
    case Kind::CodeExpired:
      return translate_current("error.code_expired");
    case Kind::TooManyRequests:
      return translate_current("error.too_many_requests");
    case Kind::SessionExpired:
      return translate_current("error.session_expired");
    case Kind::AccountDisabled:
      return translate_current("error.account_disabled");
    case Kind::NoAccess:
      return translate_current("error.no_access");
    case Kind::DeliveryUnavailable:
      return translate_current("error.delivery_unavailable");
    case Kind::AuthorizationUnavailable:
      return translate_current("error.authorization_unavailable");
    case Kind::TooManyInProgress:
      return translate_current("error.too_many_in_progress");
    case Kind::NodeUnavailable:
      return translate_current("error.node_unavailable");
    case Kind::LastAdmin:
      return translate_current("error.last_admin");
    case Kind::NotAdmin:
      return translate_current("error.not_admin");
    case Kind::PersonalOrganization:
      return translate_current("error.personal_organization");
    case Kind::AlreadyMember:
      return translate_current("error.already_member");
    case Kind::InvitationExpired:
      return translate_current("error.invitation_expired");
    case Kind::InvalidLocale:
      return translate_current("error.invalid_locale");
    case Kind::Network:
      // A network error gives the same sentence as a failed connection for the same issue.
      return connect_failure_text(connect_failure_of(error.issue));
    case Kind::Http:
      // 403 shares the sentence of `Kind::NotAdmin`, and 409 reads as a conflict. Any other
      // status, such as 500, gives the generic sentence; the status itself is never shown.
      if (error.status == 403) return translate_current("error.not_admin");
      if (error.status == 409) return translate_current("error.conflict");
      return translate_current("error.http");
    case Kind::Vault:
      return translate_current("error.vault");
  }
  // Reached only for a kind outside the enumerators.
  return translate_current("error.http");
}

std::string list_refusal_text(std::string_view key, std::uint64_t max_entries,
                              std::uint64_t reply_cap) {
  // Both limits are formatted before substitution: the entries as a count and the reply cap as a
  // short size.
  return translate_current(
      key, {{"count", format_count(max_entries)}, {"size", format_size_short(reply_cap)}});
}

std::string list_load_failure_text(const ApiError& error) {
  return translate_current("list.load_failed", {{"reason", api_error_text(error)}});
}

std::string storage_refusal_text(std::uint16_t status, bool retrying) {
  // The status is passed as a number; only the key depends on `retrying`.
  return translate_current(retrying ? "storage.refused_retrying" : "storage.refused",
                           {{"status", status}});
}

std::string network_wait_text(NetworkIssue issue, std::uint64_t seconds) {
  // `Blocked` is the starting key, so any issue other than `Offline` and `Unreachable` reads as
  // blocked. The cause is translated on its own and then substituted as `{cause}`.
  std::string_view cause_key = "network.blocked";
  if (issue == NetworkIssue::Offline) cause_key = "network.offline";
  if (issue == NetworkIssue::Unreachable) cause_key = "network.unreachable";
  std::string cause = translate_current(cause_key);
  return translate_current("network.waiting",
                           {{"cause", cause}, {"seconds", format_count(seconds)}});
}

}  // namespace reelhaul
