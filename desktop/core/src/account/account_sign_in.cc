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
  auto reply = send_request("POST", "/v1/auth/login", std::nullopt, body, ReplySize::SignIn).result;
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto attempt = read_reply(read_attempt, *reply);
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
  auto reply =
      send_request("POST", "/v1/auth/verify", std::nullopt, body, ReplySize::SignIn).result;
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto tokens = read_reply(read_tokens, *reply);
  if (!tokens) return std::unexpected(ApiError::invalid_response());
  apply_tokens(std::move(*tokens));
  return {};
}

void AccountClient::apply_tokens(Tokens tokens) {
  // A sign-in never interleaves with a refresh or a clearing of the credentials, so that the
  // sign-in serial cannot change while either holds the refresh lock.
  std::lock_guard refresh(refresh_lock_);
  keep_tokens(std::move(tokens), /*new_sign_in=*/true);
}

void AccountClient::keep_tokens(Tokens tokens, bool new_sign_in) {
  const std::string email = normalize_email(tokens.account.email);
  const std::int64_t expires_at = parse_timestamp(tokens.access_expires_at)
                                      .value_or(saturating_add(now(), kDefaultAccessLifetime));
  {
    std::lock_guard lock(state_mutex_);
    state_.access_token = std::move(tokens.access_token);
    state_.access_expires_at = expires_at;
    // The store is written later, by the credential writer; a failure there does not stop the
    // sign-in and is reported by take_vault_failure.
    if (new_sign_in) state_.signing_out = false;
    credentials_.ask(state_.signing_out ? std::nullopt : std::optional(tokens.refresh_token));
    state_.refresh_token = std::move(tokens.refresh_token);
    if (tokens.account.locale) {
      state_.language = language_from_locale(*tokens.account.locale);
    } else if (state_.email != email) {
      state_.language.reset();  // another account: its language is not known
    }
    state_.email = email;
    state_.step = SignInStep::SignedIn{email};
    if (new_sign_in) ++state_.sign_in;
  }
  save_account(email);
}

std::optional<std::string> AccountClient::usable_access_token_locked(std::int64_t current) const {
  if (state_.access_token &&
      saturating_sub(state_.access_expires_at, current) >= kAccessMargin + 1) {
    return state_.access_token;
  }
  return std::nullopt;
}

std::optional<std::string> AccountClient::cached_access_token() const {
  const std::int64_t current = now();
  std::lock_guard lock(state_mutex_);
  return usable_access_token_locked(current);
}

ApiResult<std::string> AccountClient::valid_access_token() {
  auto token = signed_access_token(std::nullopt);
  if (!token) return std::unexpected(std::move(token.error()));
  return std::move(token->token);
}

ApiResult<AccountClient::SignedToken> AccountClient::signed_access_token(
    std::optional<std::uint64_t> sign_in) {
  const auto session_expired = [] {
    return std::unexpected(ApiError::of(ApiError::Kind::SessionExpired));
  };
  bool ended = false;
  const auto from_cache = [&]() -> std::optional<SignedToken> {
    const std::int64_t current = now();
    std::lock_guard lock(state_mutex_);
    if (sign_in && state_.sign_in != *sign_in) {
      ended = true;
      return std::nullopt;
    }
    if (auto token = usable_access_token_locked(current)) {
      return SignedToken{std::move(*token), state_.sign_in};
    }
    return std::nullopt;
  };

  if (auto token = from_cache()) return std::move(*token);
  if (ended) return session_expired();
  std::lock_guard refresh(refresh_lock_);
  // Another thread may have refreshed while this one waited for the lock.
  if (auto token = from_cache()) return std::move(*token);
  if (ended) return session_expired();

  std::string refresh_token;
  std::uint64_t refreshing = 0;
  {
    std::lock_guard lock(state_mutex_);
    if (!state_.refresh_token) return session_expired();
    refresh_token = *state_.refresh_token;
    refreshing = state_.sign_in;
    if (state_.refresh_issue && now() < state_.refresh_retry_after) {
      return std::unexpected(ApiError::network(*state_.refresh_issue));
    }
  }

  Json body = Json::object();
  body["refresh_token"] = std::move(refresh_token);
  RequestOutcome outcome =
      send_request("POST", "/v1/auth/refresh", std::nullopt, body, ReplySize::SignIn);
  {
    std::lock_guard lock(state_mutex_);
    // A clearing made without the refresh lock ended the sign-in meanwhile: nothing of this
    // answer belongs to what the client holds now.
    if (state_.sign_in != refreshing) return session_expired();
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
  auto tokens = read_reply(read_tokens, *outcome.result);
  if (!tokens) {
    clear_credentials();
    return session_expired();
  }
  SignedToken access{tokens->access_token, refreshing};
  keep_tokens(std::move(*tokens), /*new_sign_in=*/false);
  return access;
}

ApiStatus AccountClient::with_token_retry(
    const std::function<ApiStatus(const std::string& token)>& attempt) {
  auto token = signed_access_token(std::nullopt);
  if (!token) return std::unexpected(std::move(token.error()));
  const std::uint64_t sign_in = token->sign_in;
  auto first = attempt(token->token);
  if (first || first.error().kind != ApiError::Kind::SessionExpired) return first;

  // The service refused the token: refresh (unless another thread already did) and retry
  // once. After a sign-out or another sign-in the refusal stands: the retry would carry the
  // next account's token, and a second refusal would sign that account out.
  {
    std::lock_guard lock(state_mutex_);
    if (state_.sign_in != sign_in) return first;
    state_.access_token.reset();
  }
  token = signed_access_token(sign_in);
  if (!token) return std::unexpected(std::move(token.error()));
  auto second = attempt(token->token);
  if (!second && second.error().kind == ApiError::Kind::SessionExpired) {
    std::lock_guard refresh(refresh_lock_);
    bool same_sign_in = false;
    {
      std::lock_guard lock(state_mutex_);
      same_sign_in = state_.sign_in == sign_in;
    }
    if (same_sign_in) clear_credentials();
  }
  return second;
}

ApiResult<std::string> AccountClient::authorized_request(std::string_view method,
                                                         std::string_view path,
                                                         const std::optional<Json>& body,
                                                         ReplySize size) {
  std::string reply;
  auto status = with_token_retry([&](const std::string& token) -> ApiStatus {
    auto result = send_request(method, path, token, body, size).result;
    if (!result) return std::unexpected(std::move(result.error()));
    reply = std::move(*result);
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return reply;
}

void AccountClient::void_stored_token() {
  credentials_.void_stored_token();
}

std::optional<std::string> AccountClient::stored_token_at_start() {
  return credentials_.stored_token_at_start();
}

void AccountClient::log_out() {
  // The stored token is let go before the service is told, which can take up to the request's
  // time-out: a program closed meanwhile (it flushes the store as it ends) would otherwise keep
  // it, and start signed in again. The mark first: the store may fail, or not answer before
  // the program ends.
  credentials_.void_stored_token();
  {
    std::lock_guard lock(state_mutex_);
    state_.signing_out = true;
    credentials_.ask(std::nullopt);
  }
  if (auto token = valid_access_token()) {
    (void)send_request("POST", "/v1/auth/logout", *token, std::nullopt, ReplySize::SignIn);
  }
  clear_credentials_locked();
  // The sign-out ends with the token gone from the store, unless the store does not answer in
  // time; the mark keeps it void meanwhile. No lock is held.
  (void)credentials_.flush();
}

void AccountClient::clear_credentials() {
  // Not under the state mutex: a durable file write.
  credentials_.void_stored_token();
  std::lock_guard lock(state_mutex_);
  credentials_.ask(std::nullopt);
  state_.signing_out = false;
  state_.access_token.reset();
  state_.refresh_token.reset();
  state_.step = SignInStep::SignedOut{};
  ++state_.sign_in;
}

void AccountClient::clear_credentials_locked() {
  std::lock_guard refresh(refresh_lock_);
  clear_credentials();
}

std::optional<ApiError> AccountClient::take_vault_failure() {
  // The mark is kept by the credential writer, which alone learns how a store ended.
  if (credentials_.take_set_failure()) return ApiError::of(ApiError::Kind::Vault);
  return std::nullopt;
}

bool AccountClient::flush_credentials(std::chrono::milliseconds limit) {
  return credentials_.flush(limit);
}

void AccountClient::on_vault_failure(std::function<void()> hook) {
  credentials_.on_set_failure(std::move(hook));
}

}  // namespace reelhaul
