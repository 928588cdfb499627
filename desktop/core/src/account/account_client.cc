#include "account/account_client.h"

#include <chrono>

#include "account/account_file.h"
#include "account/reply_body.h"
#include "lib/unicode.h"

namespace reelhaul {
namespace {

// Named service codes that map to one kind each, tested before any status rule.
struct NamedCode {
  std::string_view code;
  ApiError::Kind kind;
};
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

std::string error_code_of(const Json& body) {
  if (!body.is_object()) return {};
  const auto detail = body.find("detail");
  if (detail == body.end()) return {};
  if (detail->is_string()) return detail->get<std::string>();
  if (detail->is_object()) {
    const Json* found = nullptr;
    if (const auto inner = detail->find("detail"); inner != detail->end()) {
      found = &*inner;
    } else if (const auto code = detail->find("code"); code != detail->end()) {
      found = &*code;
    }
    if (found != nullptr && found->is_string()) return found->get<std::string>();
  }
  return {};
}

// A non-negative JSON integer's low 32 bits; 0 for anything else.
std::uint32_t attempts_count(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(i));
  }
  return 0;
}

std::uint32_t attempts_left_of(const Json& body) {
  if (!body.is_object()) return 0;
  if (const auto top = body.find("attempts_left"); top != body.end()) return attempts_count(*top);
  if (const auto detail = body.find("detail"); detail != body.end() && detail->is_object()) {
    if (const auto inner = detail->find("attempts_left"); inner != detail->end()) {
      return attempts_count(*inner);
    }
  }
  return 0;
}

// Whether a transport failure happened before any connection to the service existed (name
// resolution, connecting, the TLS handshake). The HTTP layer names each failure's class at
// the start of its text.
bool failed_to_connect(const Error& failure) {
  const auto* network = failure.find<NetworkError>();
  if (network == nullptr) return false;
  const std::string_view detail = network->detail;
  for (std::string_view prefix : {"dns error", "connection failed", "connection refused",
                                  "connection timed out", "tls ", "proxy handshake"}) {
    if (detail.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

ApiError parse_error_body(std::uint16_t status, const Json& body) {
  const std::string code = error_code_of(body);
  if (code == "invalid_code") return ApiError::invalid_code(attempts_left_of(body));
  for (const auto& named : kNamedCodes) {
    if (code == named.code) return ApiError::of(named.kind);
  }
  if (status == 410 || code == "code_expired") return ApiError::of(ApiError::Kind::CodeExpired);
  if (code == "too_many_requests" || status == 429) {
    return ApiError::of(ApiError::Kind::TooManyRequests);
  }
  if (status == 401) return ApiError::of(ApiError::Kind::SessionExpired);
  if (status == 422) return ApiError::of(ApiError::Kind::InvalidEmail);
  if (status == 502 || status == 503 || status == 504) {
    return ApiError::network(NetworkIssue::Unreachable);
  }
  return ApiError::http(code, status);
}

ApiError transport_error(const Error& failure) {
  if (const auto* network = failure.find<NetworkError>()) return ApiError::network(network->issue);
  // The service answered, with more than any reply of it may hold: an answer the client cannot
  // use, not a failure to reach the service (which could start the refresh back-off).
  if (is_oversized_answer(failure)) return ApiError::invalid_response();
  return ApiError::network(NetworkIssue::Unreachable);
}

AccountClient::AccountClient(std::string base_url, bool allow_http, std::string device_label,
                             std::shared_ptr<CredentialStore> credentials,
                             std::filesystem::path data_dir, HttpClientPtr http,
                             std::shared_ptr<Clock> clock)
    : base_url_(std::move(base_url)),
      allow_http_(allow_http),
      device_label_(std::move(device_label)),
      credentials_(std::move(credentials)),
      data_dir_(std::move(data_dir)),
      http_(std::move(http)),
      clock_(std::move(clock)) {}

std::shared_ptr<AccountClient> load_account(std::string_view central_url, bool allow_http,
                                            std::string device_label,
                                            std::shared_ptr<CredentialStore> credentials,
                                            std::filesystem::path data_dir,
                                            AccountClientOptions options) {
  const AccountFile file = read_account_file(data_dir);

  std::optional<std::string> refresh_token;
  if (credentials) {
    if (auto stored = credentials->get(kRefreshTokenKey); stored && *stored) {
      refresh_token = std::move(**stored);
    }
  }

  HttpClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(15);
  settings.total_timeout = std::chrono::seconds(60);
  if (options.http) settings = *options.http;
  HttpClientPtr http;
  if (auto built = build_http_client(settings)) {
    http = std::move(*built);
  } else {
    http = std::make_shared<const HttpClient>();
  }

  std::string base(central_url);
  while (!base.empty() && base.back() == '/') base.pop_back();

  auto client = std::make_shared<AccountClient>(
      std::move(base), allow_http, std::move(device_label), std::move(credentials),
      std::move(data_dir), std::move(http), options.clock ? options.clock : real_clock());
  client->restore(file.email, file.language, std::move(refresh_token));
  return client;
}

void AccountClient::restore(std::optional<std::string> email, std::optional<Language> language,
                            std::optional<std::string> refresh_token) {
  std::lock_guard lock(state_mutex_);
  const std::uint64_t sign_in = state_.sign_in + 1;
  state_ = State{};
  state_.sign_in = sign_in;
  state_.language = language;
  if (refresh_token) {
    state_.step = SignInStep::SignedIn{email.value_or(std::string())};
    state_.refresh_token = std::move(refresh_token);
  }
  state_.email = std::move(email);
}

std::int64_t AccountClient::now() const {
  const auto since = clock_->wall_now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

RequestOutcome AccountClient::send_request(std::string_view method, std::string_view path,
                                           const std::optional<std::string>& bearer,
                                           const std::optional<Json>& body) const {
  std::string url = base_url_;
  url += path;
  const bool allowed = url.starts_with("https://") || (allow_http_ && url.starts_with("http://"));
  if (!allowed) return {std::unexpected(ApiError::http("https_required", 0)), false};

  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  if (bearer) request.bearer(*bearer);
  if (body) request.json_body(*body);

  auto response = http_->send(request);
  if (!response) {
    return {std::unexpected(transport_error(response.error())),
            !failed_to_connect(response.error())};
  }

  Json decoded;  // null unless the body is JSON
  if (!trim_white_space(response->body).empty()) {
    if (auto parsed = parse_reply_body(response->body)) decoded = std::move(*parsed);
  }
  if (response->status >= 200 && response->status <= 299) return {std::move(decoded), true};
  return {std::unexpected(parse_error_body(response->status, decoded)), true};
}

SignInStep AccountClient::current_sign_in_step() const {
  std::lock_guard lock(state_mutex_);
  return state_.step;
}

std::optional<std::string> AccountClient::displayed_email() const {
  std::lock_guard lock(state_mutex_);
  if (const auto* awaiting = state_.step.get<SignInStep::AwaitingCode>()) {
    if (!awaiting->email.empty()) return awaiting->email;
  } else if (const auto* signed_in = state_.step.get<SignInStep::SignedIn>()) {
    if (!signed_in->email.empty()) return signed_in->email;
  }
  return state_.email;
}

std::optional<Language> AccountClient::saved_language() const {
  std::lock_guard lock(state_mutex_);
  return state_.language;
}

std::optional<std::string> AccountClient::pending_attempt_id() const {
  std::lock_guard lock(state_mutex_);
  if (const auto* awaiting = state_.step.get<SignInStep::AwaitingCode>()) {
    return awaiting->attempt_id;
  }
  return std::nullopt;
}

void AccountClient::save_account(const std::optional<std::string>& email) {
  std::optional<Language> language;
  {
    std::lock_guard lock(state_mutex_);
    language = state_.language;
  }
  // Losing the file only forgets the address and language, so a failed write is dropped.
  (void)write_account_file(data_dir_, AccountFile{email, language});
}

void AccountClient::set_account_language(Language language) {
  if (static_cast<std::uint8_t>(language) >= kLanguageCount) return;  // not a language
  std::optional<std::string> email;
  {
    std::lock_guard lock(state_mutex_);
    if (state_.language == language) return;
    state_.language = language;
    email = state_.email;
  }
  save_account(email);
}

}  // namespace reelhaul
