// The client of the central service's account API: sign-in by e-mail code, access and
// refresh tokens refreshed on demand, the account file and the credential store, and every
// account, organisation, member, delivery and authorization request.
//
// Blocking: every request runs on the calling thread. Any number of job threads may use one
// client at once. The state mutex is held only to copy or assign fields, never across a
// request, a file write or a credential-store call; token refreshes are serialised by the
// refresh lock, held for the whole refresh. Lock order: refresh lock, then state mutex, then
// the credential writer's mutex.
//
// The refresh token is written to the credential store by the credential writer, off the
// calling thread and in the order asked: no sign-in, refresh or clearing waits for the store,
// and the tokens in memory are the truth until it has caught up. Every clearing first marks
// the stored token void in the data folder, so that a removal the store fails or never makes
// does not bring the sign-in back at the next start. A sign-out waits a bounded time for its
// removal (holding no lock) before it returns; flush_credentials waits, as long, for every
// write asked.
//
// Every sign-in by code, sign-out and clearing of the credentials starts a new sign-in serial;
// a sign-in takes its tokens under the refresh lock, as a sign-out and a refused refresh
// clear them, so that none of them interleaves with a refresh. A request refused with 401 is
// refreshed and retried, and a second refusal clears the credentials, only while the sign-in
// it started under lasts: a late refusal of one account's request never spends the next
// account's token, nor signs that account out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/account_records.h"
#include "account/api_error.h"
#include "account/credential_store.h"
#include "account/credential_writer.h"
#include "account/delivery_records.h"
#include "account/error_body.h"
#include "cloud/records.h"
#include "i18n/language.h"
#include "lib/clock.h"
#include "lib/json.h"
#include "lib/transfer_contract.h"
#include "network/http_client.h"

namespace reelhaul {

template <class T>
using ApiResult = std::expected<T, ApiError>;
using ApiStatus = std::expected<void, ApiError>;

// Sign-in progress.
struct SignInStep {
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  // A code was requested for `email`; the service's attempt id is awaited with the code.
  struct AwaitingCode {
    std::string email;
    std::string attempt_id;
    bool operator==(const AwaitingCode&) const = default;
  };
  // A refresh token is held; the e-mail may be empty (signed in from a stored token).
  struct SignedIn {
    std::string email;
    bool operator==(const SignedIn&) const = default;
  };
  using Value = std::variant<SignedOut, AwaitingCode, SignedIn>;
  Value value;

  template <class V>
  SignInStep(V v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const SignInStep&) const = default;
};

// What send_request gives: the text of a 2xx reply (read into records by the operation that
// expects them) or the ApiError of any other answer, and whether the request reached the
// service (false only when nothing could be sent or the connection failed).
struct RequestOutcome {
  ApiResult<std::string> result;
  bool reached = false;
};

// The longest reply each kind of request takes; a longer one is refused while it arrives, as
// an unusable answer ("invalid_response"; for the lists and the roster, list_too_large). Each
// fits the longest reply the service can legitimately give to that request with room to spare,
// so that what a reply costs stays bounded by its kind. An error body is held to the same cap.
enum class ReplySize : std::uint8_t {
  SignIn = 0,  // a sign-in attempt, tokens, a sign-out
  Record = 1,  // one delivery or authorization, and the replies that are not read
  Roster = 2,  // the profile (organisations, invitations) and an organisation's members
  List = 3,    // the lists of deliveries and authorizations
};
inline constexpr std::size_t kReplySizes = 4;
inline constexpr std::size_t kSignInReplyCap = 64u << 10;
inline constexpr std::size_t kRecordReplyCap = 1u << 20;
// A large organisation's 100,000 members and 100,000 invitations take about 26 MB (about 130
// bytes each); twice that fits.
inline constexpr std::size_t kRosterReplyCap = 64u << 20;
// A large distributor's 100,000 deliveries take about 150 MB (a long title and recipient, three
// signed CDN addresses of about 200 bytes, a few lines of instructions: about 1.5 kB each);
// 180,000 such deliveries fit, or the longest list (kMaxListLength) at about 1.07 kB each.
inline constexpr std::size_t kListReplyCap = 256u << 20;
std::size_t reply_cap(ReplySize size);

// The refusal of a reply of the lists (ReplySize::List) or the roster (ReplySize::Roster: the
// profile, an organisation's members) over this program's limits (ApiError::Http, status
// 200): a reply longer than the cap of its kind (kListTooLarge) or a list in it of more than
// kMaxListLength entries (kListTooLong). Every other unusable reply is invalid_response.
inline constexpr std::string_view kListTooLarge = "list_too_large";
inline constexpr std::string_view kListTooLong = "list_too_long";
[[nodiscard]] bool is_list_refusal(const ApiError& error);
// Why, for the log, of a reply of kind `size`: "the reply is larger than 268435456 bytes",
// "the list holds more than 250000 entries" (empty for any other error).
std::string list_refusal_reason(const ApiError& error, ReplySize size);

// Settings a test may replace; the program uses the defaults.
struct AccountClientOptions {
  // default: connect 15 s, the reply begun within 60 s and then read for as long as it keeps
  // coming (at least 16 KiB every 30 s), compressed replies asked for, each ReplySize's cap.
  // Given settings may lower the caps, never raise them; without a pace of their own they take
  // the default one (no reply that keeps coming is cut by the total time-out), and they always
  // ask for compressed replies.
  std::optional<HttpClientSettings> http;
  std::shared_ptr<Clock> clock;  // default: the real clock
};

// The ApiError of a transport failure: Network with the failure's issue (Unreachable when
// the failure is not a network failure).
ApiError transport_error(const Error& failure);

class AccountClient {
 public:
  // Built by load_account only.
  // `http` holds one client per ReplySize, each with that size's cap.
  AccountClient(std::string base_url, bool allow_http, std::string device_label,
                std::shared_ptr<CredentialStore> credentials, std::filesystem::path data_dir,
                std::array<HttpClientPtr, kReplySizes> http, std::shared_ptr<Clock> clock);
  AccountClient(const AccountClient&) = delete;
  AccountClient& operator=(const AccountClient&) = delete;

  const std::string& base_url() const { return base_url_; }
  const std::string& device_label() const { return device_label_; }
  bool allow_http() const { return allow_http_; }

  // One request to base_url + path. Methods: GET, POST, PATCH, DELETE.
  RequestOutcome send_request(std::string_view method, std::string_view path,
                              const std::optional<std::string>& bearer,
                              const std::optional<Json>& body,
                              ReplySize size = ReplySize::Record) const;

  // Accessors (brief lock of the state, nothing sent).
  SignInStep current_sign_in_step() const;
  std::optional<std::string> displayed_email() const;
  std::optional<Language> saved_language() const;
  std::optional<std::string> pending_attempt_id() const;

  // Sign-in and tokens.
  ApiStatus start_sign_in(std::string_view email, Language language);
  void cancel_code_step();
  ApiStatus verify_pending_code(std::string_view code);
  // True when the code was verified and applied; false (nothing sent) when `attempt_id` is
  // not the pending attempt.
  ApiResult<bool> verify_code_for_attempt(std::string_view attempt_id, std::string_view code);
  ApiStatus submit_code(const std::string& attempt_id, std::string_view code);
  // Tokens of a verified code: a new sign-in.
  void apply_tokens(Tokens tokens);
  std::optional<std::string> cached_access_token() const;
  ApiResult<std::string> valid_access_token();
  // The text of the 2xx reply.
  ApiResult<std::string> authorized_request(std::string_view method, std::string_view path,
                                            const std::optional<Json>& body,
                                            ReplySize size = ReplySize::Record);
  // Marks the stored token void (a durable file write), so that from here on no start uses it;
  // called before a sign-out is shown, holding no account lock. log_out and clear_credentials
  // do it themselves too.
  void void_stored_token();
  // Asks the service to end the session, clears the credentials and returns once the stored
  // refresh token is removed, or kStoreWaitLimit has passed (the mark keeps it void).
  void log_out();
  // Marks the stored token void, drops the tokens and asks the credential writer to remove the
  // stored one, without waiting for the store.
  void clear_credentials();
  void clear_credentials_locked();
  std::optional<ApiError> take_vault_failure();
  // Waits at most `limit` until the credential store holds what was last asked of it; false
  // when it had not answered by then. The program calls it before it exits, never under the
  // Host lock, so that a sign-out leaves no token behind when the store answers.
  bool flush_credentials(std::chrono::milliseconds limit = kStoreWaitLimit);
  // Called, on the credential writer's thread and with no lock held, after storing the
  // refresh token failed, so that the failure can be shown without waiting for other news.
  void on_vault_failure(std::function<void()> hook);

  // Account file.
  void save_account(const std::optional<std::string>& email);
  void set_account_language(Language language);

  // Central account API.
  ApiResult<Me> fetch_me();
  ApiResult<std::vector<Delivery>> list_deliveries();
  ApiResult<std::vector<Authorization>> list_authorizations();
  ApiResult<Delivery> create_delivery(std::string_view authorization_id,
                                      const std::optional<std::string>& note);
  ApiResult<Authorization> move_authorization(std::string_view authorization_id,
                                              std::string_view organization_id);
  ApiStatus send_dcp_facts(std::string_view delivery_id, const DcpFacts& facts);
  ApiStatus update_delivery_note(std::string_view delivery_id, std::string_view note);
  ApiStatus abandon_delivery(std::string_view delivery_id);
  ApiResult<Delivery> move_delivery(std::string_view delivery_id, std::string_view organization_id);
  ApiStatus rename_account(std::string_view name);
  ApiStatus update_locale(Language language);
  ApiStatus create_organization(std::string_view name);
  ApiStatus rename_organization(std::string_view organization_id, std::string_view name);
  ApiResult<Members> list_members(std::string_view organization_id);
  ApiStatus invite_member(std::string_view organization_id, std::string_view email,
                          std::string_view role);
  ApiStatus change_member_role(std::string_view organization_id, std::string_view account_id,
                               std::string_view role);
  ApiStatus remove_member(std::string_view organization_id, std::string_view account_id);
  ApiStatus revoke_invitation(std::string_view organization_id, std::string_view invitation_id);
  ApiStatus leave_organization(std::string_view organization_id);
  ApiStatus accept_invitation(std::string_view invitation_id);
  // The authorization an upload to a delivery invitation needs, through the upload engine's
  // authorization request (which checks the invitation id itself).
  ApiResult<Grant> fetch_grant(std::string_view invitation_id);

  // The refresh token to start with, from the store (none when a sign-out marked it void: its
  // removal is then asked again). Called once, by load_account.
  std::optional<std::string> stored_token_at_start();
  // Seeds the state as load_account leaves it.
  void restore(std::optional<std::string> email, std::optional<Language> language,
               std::optional<std::string> refresh_token);

 private:
  struct State {
    std::optional<std::string> email;
    std::optional<std::string> access_token;
    std::int64_t access_expires_at = 0;
    std::optional<std::string> refresh_token;
    SignInStep step = SignInStep::SignedOut{};
    std::optional<NetworkIssue> refresh_issue;
    std::int64_t refresh_retry_after = 0;
    std::optional<Language> language;
    // Raised by every sign-in by code, clearing of the credentials and restore; a refresh
    // keeps it.
    std::uint64_t sign_in = 0;
    // From the start of a sign-out until the credentials are cleared: the store holds no token,
    // and a refresh made to send the sign-out keeps its tokens in memory only.
    bool signing_out = false;
  };

  // An access token and the sign-in it belongs to.
  struct SignedToken {
    std::string token;
    std::uint64_t sign_in = 0;
  };

  std::int64_t now() const;
  // The cached access token when more than the margin of it remains; the state is locked.
  std::optional<std::string> usable_access_token_locked(std::int64_t current) const;
  // valid_access_token for the sign-in `sign_in` (any when none): fails with SessionExpired,
  // sending nothing, once that sign-in has ended.
  ApiResult<SignedToken> signed_access_token(std::optional<std::uint64_t> sign_in);
  // apply_tokens without its locking: `new_sign_in` raises the sign-in serial. The caller
  // holds the refresh lock.
  void keep_tokens(Tokens tokens, bool new_sign_in);
  // Runs `attempt` with an access token; when the service refuses the token, drops it,
  // refreshes and runs `attempt` once more, and clears the credentials when that is refused
  // too. The retry and the clearing happen only while the first attempt's sign-in lasts;
  // otherwise the first refusal is the result.
  ApiStatus with_token_retry(const std::function<ApiStatus(const std::string& token)>& attempt);

  std::string base_url_;
  bool allow_http_;
  std::string device_label_;
  std::filesystem::path data_dir_;
  std::array<HttpClientPtr, kReplySizes> http_;
  std::shared_ptr<Clock> clock_;

  mutable std::mutex state_mutex_;
  State state_;
  std::mutex refresh_lock_;
  // Asked under the state mutex, so that the store's writes follow the order of the changes.
  CredentialWriter credentials_;
};

// Reads "account.json" and the stored refresh token and builds the client. Never fails.
std::shared_ptr<AccountClient> load_account(std::string_view central_url, bool allow_http,
                                            std::string device_label,
                                            std::shared_ptr<CredentialStore> credentials,
                                            std::filesystem::path data_dir,
                                            AccountClientOptions options = {});

// The body of send_dcp_facts: {"dcp_facts": facts without "title", "dcp_title": title}.
Json dcp_facts_body(const DcpFacts& facts);

}  // namespace reelhaul
