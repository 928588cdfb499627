// The central service's account API, added to the fake central service, for tests of the
// account client: sign-in attempts and codes (attempts left, expiry), access and refresh
// tokens with scripted expiry and refusals, the profile, organisations, members,
// invitations, deliveries, authorizations, notes and facts. The fake central service's own
// grant route accepts the access token issued last. State lives in memory; requests are
// logged and answers scripted through the fake central service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_central.h"
#include "lib/clock.h"
#include "lib/json.h"

namespace reelhaul::testing {

class FakeAccountApi {
 public:
  struct Recorded {
    std::string method;
    std::string path;
    std::string body;           // as received
    std::string authorization;  // the Authorization header, or empty
    std::string content_type;
  };

  // Adds the account API's routes to `central` (after any routes of its own) and starts it.
  // Token and code expiry follow `clock` (the real clock by default), so a test can share a
  // fake clock with the client.
  explicit FakeAccountApi(FakeCentral& central, std::shared_ptr<Clock> clock = nullptr);
  // Lets a held answer go and stops the central service, so no handler outlives the fake.
  ~FakeAccountApi();
  FakeAccountApi(const FakeAccountApi&) = delete;
  FakeAccountApi& operator=(const FakeAccountApi&) = delete;

  // The central service's URL, "http://127.0.0.1:<port>".
  std::string url() const { return central_.url(); }

  // Requests the central service received, in order.
  std::vector<Recorded> requests() const;
  // Requests with this method and exactly this path.
  std::size_t count(std::string_view method, std::string_view path) const;

  // The next request with this method and exact path gets this answer instead of the fake's
  // own (each scripted answer is used once, in order). With `padded_size` above the body's
  // size, spaces follow the body up to that many bytes, made as they are sent (Fault's
  // padded_size).
  void script(const std::string& method, const std::string& path, int status, std::string body,
              std::size_t padded_size = 0);

  // Holds back the answer to the next request with this method and exact path (the central
  // service's authorization route "/v1/deliveries/<id>/authorization" too): the answer is
  // made from the data of the moment the request arrives, and sent only once release_held()
  // is called (or the fake is destroyed). One hold at a time; a new one replaces an unused one.
  void hold_next(std::string method, std::string path);
  // Waits up to `timeout` for the held request to arrive; true once it has.
  bool wait_until_held(std::chrono::milliseconds timeout);
  // Sends the held answer (or cancels a hold that has not caught a request yet).
  void release_held();

  // Sign-in: the code "mailed" for an attempt, and the attempt's state.
  std::optional<std::string> code_for(const std::string& attempt_id) const;
  std::string last_attempt_id() const;
  void expire_attempt(const std::string& attempt_id);
  std::atomic<int> code_attempts{3};             // wrong codes allowed per attempt
  std::atomic<std::int64_t> code_lifetime{600};  // seconds
  // The locale of profiles created from now on ("" = none).
  void set_user_locale(std::string locale);
  // The account id of profiles created from now on ("" = "user-" and a serial number), so that
  // an organisation's member list can name the account that will sign in.
  void set_account_id(std::string id);

  // Tokens. `access_expires_at` of the next issued tokens, taken from the front of the
  // queue: a number of seconds from now (written as Unix seconds), null to send null, or a
  // text to send unchanged. Without a queued value: now + access_lifetime.
  void queue_access_expiry(Json relative_or_literal);
  std::atomic<std::int64_t> access_lifetime{3600};
  // From now on, every access token issued so far is refused with 401.
  void revoke_access_tokens();
  // Every refresh token issued so far is refused with 401.
  void revoke_refresh_tokens();
  // How long the refresh endpoint takes to answer (to let concurrent callers pile up).
  std::atomic<std::chrono::milliseconds> refresh_delay{std::chrono::milliseconds(0)};
  std::size_t refresh_count() const { return count("POST", "/v1/auth/refresh"); }
  std::string last_access_token() const;
  std::string last_refresh_token() const;

  // Data seen by the signed-in user.
  void add_authorization(Json authorization);
  void add_delivery(Json delivery);
  // Forgets every delivery, as when another account with its own deliveries signs in.
  void clear_deliveries();
  // Forgets the deliveries for which `drop` holds (called under the API's lock).
  void remove_deliveries_if(const std::function<bool(const Json&)>& drop);
  // Forgets every authorization, or one further organisation of the user.
  void clear_authorizations();
  void remove_organization(const std::string& id);
  Json deliveries() const;
  Json delivery(const std::string& id) const;
  Json facts_of(const std::string& delivery_id) const;
  Json profile() const;
  Json organization(const std::string& id) const;
  Json members_of(const std::string& organization_id) const;
  void add_pending_invitation(Json invitation);
  // Changes a listed delivery under the API's lock (nothing when no delivery has the id).
  void edit_delivery(const std::string& id, const std::function<void(Json&)>& change);
  // A further organisation of the signed-in user: `record` is {"id","name","kind","role"};
  // `members` its member list (GET .../members).
  void add_organization(Json record, Json members = Json::array());
  // Appends to the member list and the open invitations of a listed organisation (nothing
  // when none has the id).
  void add_to_roster(const std::string& organization_id, const Json& members,
                     const Json& invitations);

  // Hooks for a long-running demo. Each runs under the API's lock and must not call back into
  // it. Set them before the first request.
  // Every sign-in attempt from now on gets this code instead of a generated one.
  void set_code(std::string code);
  // Called with the e-mail, the attempt id and the code of each new sign-in attempt (the
  // fake's way of "mailing" the code).
  void on_code_sent(std::function<void(const std::string& email, const std::string& attempt_id,
                                       const std::string& code)>
                        callback);
  // Called with each delivery created from an authorization, before it is kept and answered;
  // it may change the record (its id, for instance).
  void on_delivery_created(std::function<void(Json& delivery)> callback);

 private:
  struct Answer {
    int status = 200;
    Json body;
  };
  struct Attempt {
    std::string email;
    std::string code;
    int attempts_left = 0;
    std::int64_t expires_at = 0;
  };
  struct Organization {
    Json record;  // {"id","name","kind","role"}
    Json members = Json::array();
    Json invitations = Json::array();
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  Answer dispatch(const std::string& method, const std::string& path, const Json& body,
                  const std::string& authorization);
  Answer issue_tokens(const std::string& email);
  std::optional<std::string> user_of(const std::string& authorization) const;
  std::int64_t now() const;
  Json me() const;

  // Blocks the answering thread while `request` is the held one (see hold_next).
  void hold_if_due(const httplib::Request& request);

  FakeCentral& central_;
  std::shared_ptr<Clock> clock_;

  // The hold: which request to catch, how many were caught and how many let go.
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  std::optional<std::pair<std::string, std::string>> hold_target_;  // method, path
  std::uint64_t held_caught_ = 0;
  std::uint64_t held_released_ = 0;
  bool closing_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, Attempt> attempts_;
  std::string last_attempt_;
  std::deque<Json> expiry_queue_;
  std::map<std::string, std::pair<std::string, std::int64_t>> access_tokens_;  // -> email, expiry
  std::map<std::string, std::string> refresh_tokens_;                          // -> email
  std::string last_refresh_;
  std::string last_access_;
  int serial_ = 0;
  Json account_;  // the profile of the user who signed in last
  std::vector<std::string> org_order_;
  std::map<std::string, Organization> organizations_;
  Json deliveries_ = Json::array();
  Json authorizations_ = Json::array();
  Json pending_invitations_ = Json::array();
  std::map<std::string, Json> facts_;
  std::string user_locale_;
  std::string account_id_;
  std::string fixed_code_;
  std::function<void(const std::string&, const std::string&, const std::string&)> on_code_sent_;
  std::function<void(Json&)> on_delivery_created_;
};

}  // namespace reelhaul::testing
