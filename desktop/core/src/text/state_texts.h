// Sentences for connection failures, account-service errors, storage refusals and the wait for
// the network, in the current language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/api_error.h"
#include "lib/error.h"

namespace reelhaul {

// Why a connection failed. The first three share their numbers with NetworkIssue; Rejected
// means the service refused the request (the delivery is no longer available). Any value
// above 3 reads as Failed.
enum class ConnectFailure : std::uint8_t {
  Offline = 0,
  Unreachable = 1,
  Blocked = 2,
  Rejected = 3,
  Failed = 4,
};

ConnectFailure connect_failure_of(NetworkIssue issue);

std::string connect_failure_text(ConnectFailure failure);
std::string authorization_unavailable_text();
std::string upload_unavailable_text();
std::string already_received_text();

// One sentence per kind; a refused code tells how many attempts are left, an HTTP failure says
// only that the service failed (its detail is never shown), 403 reads as "not an admin".
std::string api_error_text(const ApiError& error);

// A list refused for this program's limits, said with the catalog key `key`: the most entries
// a list may hold ({count}) and the largest reply of its kind ({size}).
std::string list_refusal_text(std::string_view key, std::uint64_t max_entries,
                              std::uint64_t reply_cap);
// A list that could not be loaded, and why ("list.load_failed" with the error's text).
std::string list_load_failure_text(const ApiError& error);

// Storage refused a part with this HTTP status; `retrying` when the engine tries again.
std::string storage_refusal_text(std::uint16_t status, bool retrying);

// The network is down for this reason; the next attempt comes in `seconds`.
std::string network_wait_text(NetworkIssue issue, std::uint64_t seconds);

}  // namespace reelhaul
