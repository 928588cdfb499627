// `JobResult`: the one value a background job posts on the workspace's job channel (64
// places). It owns everything it carries; the poll takes it and applies it under the Host
// lock. The variants' order is fixed.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/account_client.h"
#include "account/account_records.h"
#include "account/api_error.h"
#include "account/delivery_records.h"
#include "cloud/records.h"
#include "i18n/language.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

struct JobResult {
  struct SignInStarted {
    ApiStatus outcome;
  };
  struct CodeVerified {
    ApiStatus outcome;
  };
  struct SignedOut {};
  struct DeliveriesLoaded {
    ApiResult<std::vector<Delivery>> result;
  };
  struct GrantReceived {
    std::string delivery_id;
    ApiResult<Grant> result;
  };
  struct AccountProfileLoaded {
    ApiResult<Me> result;
  };
  struct ProfileLoaded {
    ApiResult<Me> result;
  };
  struct MembersLoaded {
    std::string organization_id;
    ApiResult<Members> result;
  };
  // Success carries the catalog key of the success notice, or for a member invitation the
  // invited address (trimmed and lower-cased); `invitation` tells the two apart.
  struct AccountChanged {
    ApiResult<std::string> notice;
    bool invitation = false;
  };
  struct DeliveryMoved {
    ApiResult<Delivery> result;
  };
  struct AuthorizationsLoaded {
    ApiResult<std::vector<Authorization>> result;
  };
  struct UploadCreated {
    ApiResult<Delivery> result;
  };
  struct FactsSent {
    std::string delivery_id;
    DcpFacts facts;
    ApiStatus outcome;
  };
  struct NoteSaved {
    std::string delivery_id;
    std::string note;
    ApiStatus outcome;
  };
  struct DeliveryAbandoned {
    std::string delivery_id;
    ApiStatus outcome;
  };
  struct GrantChecked {
    std::string delivery_id;
    ApiStatus outcome;
  };
  struct AuthorizationMoved {
    ApiResult<Authorization> result;
  };
  struct LanguageSaved {
    ApiStatus outcome;
    Language language = Language::English;
  };

  using Value =
      std::variant<SignInStarted, CodeVerified, SignedOut, DeliveriesLoaded, GrantReceived,
                   AccountProfileLoaded, ProfileLoaded, MembersLoaded, AccountChanged,
                   DeliveryMoved, AuthorizationsLoaded, UploadCreated, FactsSent, NoteSaved,
                   DeliveryAbandoned, GrantChecked, AuthorizationMoved, LanguageSaved>;
  Value value;
  // The sign-in generation the job started under (see job_results.h).
  std::uint64_t generation = 0;

  template <class V>
  JobResult(V v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  std::size_t index() const { return value.index(); }
};

}  // namespace reelhaul
