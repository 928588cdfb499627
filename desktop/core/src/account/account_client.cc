#include "account/account_client.h"

#include <algorithm>
#include <chrono>

#include "account/account_file.h"

namespace reelhaul {
namespace {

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

// A list of 100,000 deliveries is about 150 MB: on a 10 Mbit/s line it takes two minutes,
// which no total time-out fit for a short reply allows. The total time-out bounds the wait for
// a reply to begin; a reply that has begun is read for as long as it keeps coming at more than
// about 4 kbit/s, far below any line the service can be used over.
constexpr HttpClientSettings::AnswerPace kAnswerPace{.window = std::chrono::seconds(30),
                                                     .min_bytes = 16u << 10};

}  // namespace

std::size_t reply_cap(ReplySize size) {
  switch (size) {
    case ReplySize::SignIn:
      return kSignInReplyCap;
    case ReplySize::Record:
      return kRecordReplyCap;
    case ReplySize::Roster:
      return kRosterReplyCap;
    case ReplySize::List:
      break;
  }
  return kListReplyCap;
}

bool is_list_refusal(const ApiError& error) {
  return error.kind == ApiError::Kind::Http && error.status == 200 &&
         (error.detail == kListTooLarge || error.detail == kListTooLong);
}

std::string list_refusal_reason(const ApiError& error, ReplySize size) {
  if (!is_list_refusal(error)) return {};
  if (error.detail == kListTooLarge) {
    return "the reply is larger than " + std::to_string(reply_cap(size)) + " bytes";
  }
  return "the list holds more than " + std::to_string(kMaxListLength) + " entries";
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
                             std::filesystem::path data_dir,
                             std::array<HttpClientPtr, kReplySizes> http,
                             std::shared_ptr<Clock> clock)
    : base_url_(std::move(base_url)),
      allow_http_(allow_http),
      device_label_(std::move(device_label)),
      data_dir_(std::move(data_dir)),
      http_(std::move(http)),
      clock_(std::move(clock)),
      credentials_(std::move(credentials), data_dir_) {}

std::shared_ptr<AccountClient> load_account(std::string_view central_url, bool allow_http,
                                            std::string device_label,
                                            std::shared_ptr<CredentialStore> credentials,
                                            std::filesystem::path data_dir,
                                            AccountClientOptions options) {
  const AccountFile file = read_account_file(data_dir);

  HttpClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(15);
  settings.total_timeout = std::chrono::seconds(60);
  settings.answer_pace = kAnswerPace;
  if (options.http) {
    settings = *options.http;
    if (!settings.answer_pace) settings.answer_pace = kAnswerPace;
  }
  settings.accept_compressed = true;
  std::array<HttpClientPtr, kReplySizes> http;
  for (std::size_t i = 0; i < kReplySizes; ++i) {
    const std::size_t cap = reply_cap(static_cast<ReplySize>(i));
    // The HTTP layer's own default cap is the engine's; the account's replies have theirs.
    HttpClientSettings capped = settings;
    capped.max_response_bytes = options.http ? std::min(settings.max_response_bytes, cap) : cap;
    if (auto built = build_http_client(capped)) {
      http[i] = std::move(*built);
    } else {
      HttpClientSettings fallback;
      fallback.max_response_bytes = cap;
      http[i] = std::make_shared<const HttpClient>(fallback);
    }
  }

  std::string base(central_url);
  while (!base.empty() && base.back() == '/') base.pop_back();

  auto client = std::make_shared<AccountClient>(
      std::move(base), allow_http, std::move(device_label), std::move(credentials),
      std::move(data_dir), std::move(http), options.clock ? options.clock : real_clock());
  client->restore(file.email, file.language, client->stored_token_at_start());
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
                                           const std::optional<Json>& body, ReplySize size) const {
  std::string url = base_url_;
  url += path;
  const bool allowed = url.starts_with("https://") || (allow_http_ && url.starts_with("http://"));
  if (!allowed) return {std::unexpected(ApiError::http("https_required", 0)), false};

  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  if (bearer) request.bearer(*bearer);
  if (body) request.json_body(*body);

  auto response = http_[static_cast<std::size_t>(size)]->send(request);
  if (!response) {
    const bool listed = size == ReplySize::List || size == ReplySize::Roster;
    if (listed && is_oversized_answer(response.error())) {
      return {std::unexpected(ApiError::http(std::string(kListTooLarge), 200)), true};
    }
    return {std::unexpected(transport_error(response.error())),
            !failed_to_connect(response.error())};
  }
  if (response->status >= 200 && response->status <= 299) {
    return {std::move(response->body), true};
  }
  return {std::unexpected(parse_error_reply(response->status, response->body)), true};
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
