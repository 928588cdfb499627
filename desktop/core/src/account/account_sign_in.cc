// Sign-in by e-mail code, the token life cycle, the refresh with its back-off, and sign-out.
#include <limits>

#include "account/account_client.h"
#include "account/email.h"
#include "account/text_filters.h"
#include "account/timestamp.h"

namespace reelhaul {
namespace {

// An access token is used only while more than this many seconds of it remain.
constexpr std::int64_t kAccessMargin = 60;
// Lifetime given to an access token whose reply has no readable expiry.
constexpr std::int64_t kDefaultAccessLifetime = 840;
// After a refresh that failed on the network after reaching the service, no refresh request
// is sent for this long.
constexpr std::int64_t kRefreshBackoff = 30;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

}  // namespace

ApiStatus AccountClient::start_sign_in(std::string_view email, Language language) {
  const std::string address = normalize_email(email);
  if (!is_valid_email(address)) return std::unexpected(ApiError::of(ApiError::Kind::InvalidEmail));

  Json body = Json::object();
  body["email"] = address;
  body["locale"] = std::string(language_code(language));
  auto reply = send_request("POST", "/v1/auth/login", std::nullopt, body).result;
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto attempt = read_attempt(std::move(*reply));
  if (!attempt) return std::unexpected(ApiError::invalid_response());

  std::lock_guard lock(state_mutex_);
  state_.email = address;
  state_.step = SignInStep::AwaitingCode{address, std::move(attempt->attempt_id)};
  return {};
}

void AccountClient::cancel_code_step() {
  std::lock_guard lock(state_mutex_);
  if (state_.step.get<SignInStep::AwaitingCode>() != nullptr) state_.step = SignInStep::SignedOut{};
}

ApiStatus AccountClient::verify_pending_code(std::string_view code) {
  const auto attempt = pending_attempt_id();
  if (!attempt) return std::unexpected(ApiError::of(ApiError::Kind::CodeExpired));
  return submit_code(*attempt, code);
}

ApiResult<bool> AccountClient::verify_code_for_attempt(std::string_view attempt_id,
                                                       std::string_view code) {
  const auto pending = pending_attempt_id();
  if (!pending || *pending != attempt_id) return false;
  auto submitted = submit_code(*pending, code);
  if (!submitted) return std::unexpected(std::move(submitted.error()));
  return true;
}

ApiStatus AccountClient::submit_code(const std::string& attempt_id, std::string_view code) {
  const std::string digits = keep_digits(code);
  if (digits.size() != 6) return std::unexpected(ApiError::invalid_code(ApiError::kMalformedCode));

  Json body = Json::object();
  body["attempt_id"] = attempt_id;
  body["code"] = digits;
  body["device"] = device_label_;
  auto reply = send_request("POST", "/v1/auth/verify", std::nullopt, body).result;
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto tokens = read_tokens(std::move(*reply));
  if (!tokens) return std::unexpected(ApiError::invalid_response());
  apply_tokens(std::move(*tokens));
  return {};
}

void AccountClient::apply_tokens(Tokens tokens) {
  const std::string email = normalize_email(tokens.account.email);
  // The store is written before any lock is taken; a failure does not stop the sign-in.
  bool store_failed = true;
  if (credentials_) store_failed = !credentials_->set(kRefreshTokenKey, tokens.refresh_token);
  const std::int64_t expires_at = parse_timestamp(tokens.access_expires_at)
                                      .value_or(saturating_add(now(), kDefaultAccessLifetime));
  {
    std::lock_guard lock(state_mutex_);
    state_.access_token = std::move(tokens.access_token);
    state_.access_expires_at = expires_at;
    state_.refresh_token = std::move(tokens.refresh_token);
    if (tokens.account.locale) {
      state_.language = language_from_locale(*tokens.account.locale);
    } else if (state_.email != email) {
      state_.language.reset();  // another account: its language is not known
    }
    state_.email = email;
    state_.step = SignInStep::SignedIn{email};
    if (store_failed) state_.vault_failed = true;
  }
  save_account(email);
}

std::optional<std::string> AccountClient::cached_access_token() const {
  const std::int64_t current = now();
  std::lock_guard lock(state_mutex_);
  if (state_.access_token &&
      saturating_sub(state_.access_expires_at, current) >= kAccessMargin + 1) {
    return state_.access_token;
  }
  return std::nullopt;
}

ApiResult<std::string> AccountClient::valid_access_token() {
  if (auto token = cached_access_token()) return std::move(*token);
  std::lock_guard refresh(refresh_lock_);
  // Another thread may have refreshed while this one waited for the lock.
  if (auto token = cached_access_token()) return std::move(*token);

  std::string refresh_token;
  {
    std::lock_guard lock(state_mutex_);
    if (!state_.refresh_token) {
      return std::unexpected(ApiError::of(ApiError::Kind::SessionExpired));
    }
    refresh_token = *state_.refresh_token;
    if (state_.refresh_issue && now() < state_.refresh_retry_after) {
      return std::unexpected(ApiError::network(*state_.refresh_issue));
    }
  }

  Json body = Json::object();
  body["refresh_token"] = std::move(refresh_token);
  RequestOutcome outcome = send_request("POST", "/v1/auth/refresh", std::nullopt, body);
  {
    std::lock_guard lock(state_mutex_);
    if (!outcome.result && outcome.result.error().kind == ApiError::Kind::Network &&
        outcome.reached) {
      state_.refresh_issue = outcome.result.error().issue;
      state_.refresh_retry_after = saturating_add(now(), kRefreshBackoff);
    } else {
      state_.refresh_issue.reset();
      state_.refresh_retry_after = 0;
    }
  }
  if (!outcome.result) {
    const ApiError error = std::move(outcome.result.error());
    if (error.kind == ApiError::Kind::SessionExpired ||
        error.kind == ApiError::Kind::AccountDisabled) {
      clear_credentials();
    }
    return std::unexpected(error);
  }
  auto tokens = read_tokens(std::move(*outcome.result));
  if (!tokens) {
    clear_credentials();
    return std::unexpected(ApiError::of(ApiError::Kind::SessionExpired));
  }
  std::string access = tokens->access_token;
  apply_tokens(std::move(*tokens));
  return access;
}

void AccountClient::drop_access_token() {
  std::lock_guard lock(state_mutex_);
  state_.access_token.reset();
}

ApiResult<Json> AccountClient::authorized_request(std::string_view method, std::string_view path,
                                                  const std::optional<Json>& body) {
  auto token = valid_access_token();
  if (!token) return std::unexpected(std::move(token.error()));
  auto first = send_request(method, path, *token, body).result;
  if (first || first.error().kind != ApiError::Kind::SessionExpired) return first;

  // The service refused the token: refresh (unless another thread already did) and retry once.
  drop_access_token();
  token = valid_access_token();
  if (!token) return std::unexpected(std::move(token.error()));
  auto second = send_request(method, path, *token, body).result;
  if (!second && second.error().kind == ApiError::Kind::SessionExpired) {
    clear_credentials_locked();
  }
  return second;
}

void AccountClient::log_out() {
  if (auto token = valid_access_token()) {
    (void)send_request("POST", "/v1/auth/logout", *token, std::nullopt);
  }
  clear_credentials_locked();
}

void AccountClient::clear_credentials() {
  if (credentials_) (void)credentials_->remove(kRefreshTokenKey);
  std::lock_guard lock(state_mutex_);
  state_.access_token.reset();
  state_.refresh_token.reset();
  state_.step = SignInStep::SignedOut{};
}

void AccountClient::clear_credentials_locked() {
  std::lock_guard refresh(refresh_lock_);
  clear_credentials();
}

std::optional<ApiError> AccountClient::take_vault_failure() {
  std::lock_guard lock(state_mutex_);
  const bool failed = state_.vault_failed;
  state_.vault_failed = false;
  if (failed) return ApiError::of(ApiError::Kind::Vault);
  return std::nullopt;
}

}  // namespace reelhaul
