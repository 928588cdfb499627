/*
 * Serves an in-memory account API on every /v1 path of a FakeCentral test server: sign-in by a
 * code sent for an attempt, access and refresh tokens, the profile, deliveries, authorizations,
 * and organizations with members and invitations. Each request passes through handle, which parses
 * the body, may sleep before a refresh, runs dispatch under mutex_, and may then block in
 * hold_if_due before answering. Tests seed and read the same state through the setters and
 * getters, which also take mutex_. hold_next, wait_until_held and release_held let a test freeze
 * one chosen request using hold_mutex_ and hold_cv_; scripted faults and recorded requests go
 * through FakeCentral.
 */
#include "fake_account_api.h"

#include <chrono>
#include <cstdlib>

namespace reelhaul::testing {
namespace {

// Splits after the leading slash: "/v1/deliveries/abc/facts" gives
// {"v1","deliveries","abc","facts"}. A trailing slash adds an empty last part ("/v1/" gives
// {"v1",""}), and an empty path gives no parts.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;  // after the leading "/"
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    // When no slash is left, a length of npos takes the rest of the path.
    parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The error answer body: a "detail" holding the code.
Json error_body(std::string_view code) {
  return Json{{"detail", std::string(code)}};
}

// Empty when the body is not an object, or the key is missing or not a string.
std::string text_of(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The only locales PATCH /v1/me accepts.
bool valid_locale(const std::string& code) {
  return code == "fr" || code == "en" || code == "es" || code == "de";
}

}  // namespace

// The personal organization is seeded first so it heads every organization list.
FakeAccountApi::FakeAccountApi(FakeCentral& central, std::shared_ptr<Clock> clock)
    : central_(central), clock_(clock ? std::move(clock) : real_clock()) {
  Organization personal;
  personal.record =
      Json{{"id", "org-personal"}, {"name", "Personal"}, {"kind", "personal"}, {"role", "admin"}};
  organizations_["org-personal"] = personal;
  org_order_.push_back("org-personal");

  // One handler serves GET, POST, PATCH and DELETE on any /v1 path; it captures `this`, and the
  // destructor stops central_ before this object goes away.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    central_.route(method, R"(/v1/.*)", handler);
  }
  // The central service's own authorization route can be held back like the account API's.
  central_.set_answer_hook([this](const httplib::Request& request) { hold_if_due(request); });
  // Started last, so no request arrives before the routes and the hook exist.
  central_.start();
}

// closing_ is set and the target cleared under the hold lock, then all waiters are woken, so no
// request stays blocked in hold_if_due while the server stops.
FakeAccountApi::~FakeAccountApi() {
  {
    std::lock_guard lock(hold_mutex_);
    hold_target_.reset();
    closing_ = true;
  }
  hold_cv_.notify_all();
  central_.stop();
  central_.set_answer_hook(nullptr);
}

// Arms a single hold for the next request with exactly this method and path, replacing any target
// not yet caught.
void FakeAccountApi::hold_next(std::string method, std::string path) {
  std::lock_guard lock(hold_mutex_);
  hold_target_.emplace(std::move(method), std::move(path));
}

// True once some caught request has not been released; false when the timeout passes first.
bool FakeAccountApi::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(hold_mutex_);
  return hold_cv_.wait_for(lock, timeout, [this] { return held_caught_ > held_released_; });
}

// Releases every request caught so far by moving held_released_ up to held_caught_, and drops a
// target not yet reached.
void FakeAccountApi::release_held() {
  {
    std::lock_guard lock(hold_mutex_);
    hold_target_.reset();
    held_released_ = held_caught_;
  }
  hold_cv_.notify_all();
}

// Runs from the central answer hook and again from handle. The target is cleared on the first
// match, so one request is caught once; it gets sequence number `mine` and waits until a release
// reaches that number or the object closes.
void FakeAccountApi::hold_if_due(const httplib::Request& request) {
  std::unique_lock lock(hold_mutex_);
  if (!hold_target_ || hold_target_->first != request.method ||
      hold_target_->second != request.path) {
    return;
  }
  hold_target_.reset();
  const std::uint64_t mine = ++held_caught_;
  hold_cv_.notify_all();
  hold_cv_.wait(lock, [&] { return closing_ || held_released_ >= mine; });
}

// Whole seconds since the epoch from clock_'s wall time; every expiry compares against it, so a
// fake clock controls them all.
std::int64_t FakeAccountApi::now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch())
      .count();
}

void FakeAccountApi::handle(const httplib::Request& request, httplib::Response& response) {
  Json body;
  // Parsing does not throw on bad JSON; the result is not an object, so text_of reads every field
  // as empty.
  if (!request.body.empty()) body = Json::parse(request.body, nullptr, false);
  // Read once per request; only refresh requests sleep, before dispatch and without holding
  // mutex_.
  const std::chrono::milliseconds delay = refresh_delay;
  if (request.path == "/v1/auth/refresh" && delay.count() > 0) std::this_thread::sleep_for(delay);
  const Answer answer =
      dispatch(request.method, request.path, body, request.get_header_value("Authorization"));
  // After dispatch and outside mutex_, so a held request has already changed the fake's state
  // while its answer is withheld and other requests are still served.
  hold_if_due(request);
  response.status = answer.status;
  // A null answer body sends no content, as for 204 or a bare 401.
  if (!answer.body.is_null()) response.set_content(answer.body.dump(), "application/json");
}

namespace {

// Escapes regex metacharacters so a literal path can be given to FakeCentral's pattern routes:
// "/a.b" becomes "/a\.b", and "/v1/me" stays as it is.
std::string exact_path(std::string_view path) {
  std::string re;
  for (char c : path) {
    if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) re.push_back('\\');
    re.push_back(c);
  }
  return re;
}

}  // namespace

void FakeAccountApi::script(const std::string& method, const std::string& path, int status,
                            std::string body, std::size_t padded_size) {
  // The scripted answer matches only this exact path, after escaping.
  Fault fault = Fault::body_text(status, std::move(body));
  fault.padded_size = padded_size;
  central_.add_fault(method, exact_path(path), std::move(fault));
}

std::vector<FakeAccountApi::Recorded> FakeAccountApi::requests() const {
  std::vector<Recorded> out;
  for (const auto& r : central_.requests()) {
    out.push_back(
        Recorded{r.method, r.path, r.body, r.header("Authorization"), r.header("Content-Type")});
  }
  return out;
}

std::size_t FakeAccountApi::count(std::string_view method, std::string_view path) const {
  return central_.count(std::string(method), exact_path(path));
}

std::string FakeAccountApi::last_access_token() const {
  std::lock_guard lock(mutex_);
  return last_access_;
}

std::optional<std::string> FakeAccountApi::code_for(const std::string& attempt_id) const {
  std::lock_guard lock(mutex_);
  const auto it = attempts_.find(attempt_id);
  if (it == attempts_.end()) return std::nullopt;
  return it->second.code;
}

std::string FakeAccountApi::last_attempt_id() const {
  std::lock_guard lock(mutex_);
  return last_attempt_;
}

// Setting the expiry to 0 makes verify answer 410 for this attempt; unknown ids are ignored.
void FakeAccountApi::expire_attempt(const std::string& attempt_id) {
  std::lock_guard lock(mutex_);
  if (auto it = attempts_.find(attempt_id); it != attempts_.end()) it->second.expires_at = 0;
}

// Each queued value serves one token issue, oldest first: a number means seconds from now, and
// anything else is reported literally as access_expires_at.
void FakeAccountApi::queue_access_expiry(Json relative_or_literal) {
  std::lock_guard lock(mutex_);
  expiry_queue_.push_back(std::move(relative_or_literal));
}

void FakeAccountApi::set_user_locale(std::string locale) {
  std::lock_guard lock(mutex_);
  user_locale_ = std::move(locale);
}

void FakeAccountApi::set_account_id(std::string id) {
  std::lock_guard lock(mutex_);
  account_id_ = std::move(id);
}

void FakeAccountApi::revoke_access_tokens() {
  {
    std::lock_guard lock(mutex_);
    access_tokens_.clear();
  }
  // The grant route's accepted token changes as well, so the previously issued token is refused
  // there too.
  central_.set_access_token("revoked");
}

void FakeAccountApi::revoke_refresh_tokens() {
  std::lock_guard lock(mutex_);
  refresh_tokens_.clear();
}

std::string FakeAccountApi::last_refresh_token() const {
  std::lock_guard lock(mutex_);
  return last_refresh_;
}

void FakeAccountApi::add_authorization(Json authorization) {
  std::lock_guard lock(mutex_);
  authorizations_.push_back(std::move(authorization));
}

void FakeAccountApi::add_delivery(Json delivery) {
  std::lock_guard lock(mutex_);
  deliveries_.push_back(std::move(delivery));
}

void FakeAccountApi::clear_deliveries() {
  std::lock_guard lock(mutex_);
  deliveries_ = Json::array();
}

// Rebuilds the list, moving the kept deliveries into it.
void FakeAccountApi::remove_deliveries_if(const std::function<bool(const Json&)>& drop) {
  std::lock_guard lock(mutex_);
  Json kept = Json::array();
  for (auto& d : deliveries_) {
    if (!drop(d)) kept.push_back(std::move(d));
  }
  deliveries_ = std::move(kept);
}

void FakeAccountApi::clear_authorizations() {
  std::lock_guard lock(mutex_);
  authorizations_ = Json::array();
}

// Also dropped from org_order_, so me() never looks up a missing id.
void FakeAccountApi::remove_organization(const std::string& id) {
  std::lock_guard lock(mutex_);
  organizations_.erase(id);
  std::erase(org_order_, id);
}

Json FakeAccountApi::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

// The first delivery with this id, or null when none has it.
Json FakeAccountApi::delivery(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& d : deliveries_) {
    if (d.value("id", "") == id) return d;
  }
  return nullptr;
}

Json FakeAccountApi::facts_of(const std::string& delivery_id) const {
  std::lock_guard lock(mutex_);
  const auto it = facts_.find(delivery_id);
  return it == facts_.end() ? Json() : it->second;
}

Json FakeAccountApi::profile() const {
  std::lock_guard lock(mutex_);
  return account_;
}

Json FakeAccountApi::organization(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = organizations_.find(id);
  return it == organizations_.end() ? Json() : it->second.record;
}

// Null for an unknown organization.
Json FakeAccountApi::members_of(const std::string& organization_id) const {
  std::lock_guard lock(mutex_);
  const auto it = organizations_.find(organization_id);
  if (it == organizations_.end()) return nullptr;
  return Json{{"members", it->second.members}, {"invitations", it->second.invitations}};
}

void FakeAccountApi::add_pending_invitation(Json invitation) {
  std::lock_guard lock(mutex_);
  pending_invitations_.push_back(std::move(invitation));
}

// Applies `change` to every delivery carrying this id.
void FakeAccountApi::edit_delivery(const std::string& id,
                                   const std::function<void(Json&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& d : deliveries_) {
    if (d.value("id", "") == id) change(d);
  }
}

// Replacing an organization keeps its place in the order but starts it with no invitations; a new
// id is appended.
void FakeAccountApi::add_organization(Json record, Json members) {
  std::lock_guard lock(mutex_);
  const std::string id = record.value("id", "");
  Organization org;
  org.record = std::move(record);
  org.members = std::move(members);
  if (!organizations_.contains(id)) org_order_.push_back(id);
  organizations_[id] = std::move(org);
}

void FakeAccountApi::add_to_roster(const std::string& organization_id, const Json& members,
                                   const Json& invitations) {
  std::lock_guard lock(mutex_);
  auto it = organizations_.find(organization_id);
  // An unknown organization is ignored.
  if (it == organizations_.end()) return;
  for (const Json& m : members) it->second.members.push_back(m);
  for (const Json& i : invitations) it->second.invitations.push_back(i);
}

// A non-empty code is used for every new attempt; an empty one brings back the derived codes.
void FakeAccountApi::set_code(std::string code) {
  std::lock_guard lock(mutex_);
  fixed_code_ = std::move(code);
}

void FakeAccountApi::on_code_sent(
    std::function<void(const std::string&, const std::string&, const std::string&)> callback) {
  std::lock_guard lock(mutex_);
  on_code_sent_ = std::move(callback);
}

void FakeAccountApi::on_delivery_created(std::function<void(Json&)> callback) {
  std::lock_guard lock(mutex_);
  on_delivery_created_ = std::move(callback);
}

// Called with mutex_ held.
std::optional<std::string> FakeAccountApi::user_of(const std::string& authorization) const {
  static constexpr std::string_view kPrefix = "Bearer ";
  if (!authorization.starts_with(kPrefix)) return std::nullopt;
  const auto it = access_tokens_.find(authorization.substr(kPrefix.size()));
  if (it == access_tokens_.end() || it->second.second <= now()) return std::nullopt;
  return it->second.first;
}

// Called with mutex_ held.
Json FakeAccountApi::me() const {
  // Organizations in org_order_ order, read through at(), so every id in the order must exist in
  // the map.
  Json orgs = Json::array();
  for (const auto& id : org_order_) orgs.push_back(organizations_.at(id).record);
  return Json{{"account", account_},
              {"organizations", orgs},
              {"pending_member_invitations", pending_invitations_}};
}

// Called with mutex_ held.
FakeAccountApi::Answer FakeAccountApi::issue_tokens(const std::string& email) {
  // serial_ is shared by attempts, tokens, deliveries, organizations and invitations, so ids never
  // repeat across kinds: serial 5 gives "access-5" and "refresh-5".
  ++serial_;
  const std::string access = "access-" + std::to_string(serial_);
  const std::string refresh = "refresh-" + std::to_string(serial_);
  Json expires = now() + access_lifetime;
  if (!expiry_queue_.empty()) {
    expires = expiry_queue_.front();
    expiry_queue_.pop_front();
    // A queued number is relative: 60 queued at now() = 1000 reports 1060.
    if (expires.is_number()) expires = now() + expires.get<std::int64_t>();
  }
  // A literal that is not a number is only reported; the server itself still expires the token
  // after access_lifetime.
  const std::int64_t server_expiry =
      expires.is_number() ? expires.get<std::int64_t>() : now() + access_lifetime;
  access_tokens_[access] = {email, server_expiry};
  last_access_ = access;
  // The grant route accepts only the latest access token.
  central_.set_access_token(access);  // the grant route accepts the latest token
  refresh_tokens_[refresh] = email;
  last_refresh_ = refresh;
  // The account is rebuilt only when the e-mail changes: id from account_id_ or "user-<serial>",
  // the name reset to null, and the locale null unless set.
  if (account_.is_null() || account_.value("email", "") != email) {
    const std::string id = account_id_.empty() ? "user-" + std::to_string(serial_) : account_id_;
    account_ = Json{{"id", id}, {"email", email}, {"name", nullptr}};
    account_["locale"] = user_locale_.empty() ? Json() : Json(user_locale_);
  }
  Json tokens = {{"access_token", access}};
  tokens["access_expires_at"] = expires;
  tokens["refresh_token"] = refresh;
  tokens["account"] = account_;
  return Answer{200, std::move(tokens)};
}

FakeAccountApi::Answer FakeAccountApi::dispatch(const std::string& method, const std::string& path,
                                                const Json& body,
                                                const std::string& authorization) {
  // The whole dispatch holds mutex_, so each request sees and leaves the state whole with respect
  // to test setters.
  std::lock_guard lock(mutex_);
  const auto p = split_path(path);  // p[0] == "v1"

  // Sign-in and tokens: no bearer token.
  if (method == "POST" && path == "/v1/auth/login") {
    const std::string email = text_of(body, "email");
    if (email.find('@') == std::string::npos) return {422, error_body("invalid_email")};
    ++serial_;
    const std::string id = "attempt-" + std::to_string(serial_);
    const std::string code =
        fixed_code_.empty() ? std::to_string(100000 + (serial_ * 7919) % 900000) : fixed_code_;
    // Each attempt starts with code_attempts tries and expires code_lifetime seconds from now.
    attempts_[id] = Attempt{email, code, code_attempts, now() + code_lifetime};
    last_attempt_ = id;
    // Called with mutex_ held, so the callback must not call back into members that lock it.
    if (on_code_sent_) on_code_sent_(email, id, code);
    return {200, Json{{"attempt_id", id}}};
  }
  if (method == "POST" && path == "/v1/auth/verify") {
    const auto it = attempts_.find(text_of(body, "attempt_id"));
    // An unknown or expired attempt is answered 410 alike.
    if (it == attempts_.end() || it->second.expires_at <= now()) {
      return {410, error_body("code_expired")};
    }
    Attempt& attempt = it->second;
    // Once the tries are used up, even the right code gets 429.
    if (attempt.attempts_left <= 0) return {429, error_body("too_many_requests")};
    if (text_of(body, "code") != attempt.code) {
      // A wrong code costs one try: with 3 tries left the answer reports 2.
      --attempt.attempts_left;
      return {400, Json{{"detail", "invalid_code"}, {"attempts_left", attempt.attempts_left}}};
    }
    const std::string email = attempt.email;
    // A successful attempt is erased, so its code cannot be used twice.
    attempts_.erase(it);
    return issue_tokens(email);
  }
  if (method == "POST" && path == "/v1/auth/refresh") {
    const auto it = refresh_tokens_.find(text_of(body, "refresh_token"));
    if (it == refresh_tokens_.end()) return {401, error_body("invalid_refresh_token")};
    const std::string email = it->second;
    refresh_tokens_.erase(it);  // refresh tokens are used once
    return issue_tokens(email);
  }

  // Every route below needs a valid bearer token; without one the answer is a bare 401.
  const auto user = user_of(authorization);
  if (!user) return {401, Json()};

  if (method == "POST" && path == "/v1/auth/logout") {
    // Logout drops all of the user's refresh tokens; issued access tokens stay valid until they
    // expire.
    for (auto it = refresh_tokens_.begin(); it != refresh_tokens_.end();) {
      it = it->second == *user ? refresh_tokens_.erase(it) : std::next(it);
    }
    return {204, Json()};
  }
  // Other methods on /v1/me fall through to the final 404.
  if (path == "/v1/me") {
    if (method == "GET") return {200, me()};
    if (method == "PATCH") {
      if (body.contains("locale")) {
        const std::string locale = text_of(body, "locale");
        if (!valid_locale(locale)) return {422, error_body("invalid_locale")};
        account_["locale"] = locale;
      }
      // A name that is missing as a string, such as null, is stored as "".
      if (body.contains("name")) account_["name"] = text_of(body, "name");
      return {200, account_};
    }
  }
  if (method == "GET" && path == "/v1/deliveries") return {200, Json{{"deliveries", deliveries_}}};
  if (method == "GET" && path == "/v1/authorizations") {
    return {200, Json{{"authorizations", authorizations_}}};
  }

  // The pointer is into the list itself and is valid only until that list is modified.
  auto find_in = [](Json& list, const std::string& id) -> Json* {
    for (auto& item : list) {
      if (item.value("id", "") == id) return &item;
    }
    return nullptr;
  };
  // The short {id, name} reference stored in deliveries and authorizations; none for an unknown
  // organization.
  auto org_ref = [&](const std::string& id) -> std::optional<Json> {
    const auto it = organizations_.find(id);
    if (it == organizations_.end()) return std::nullopt;
    return Json{{"id", id}, {"name", it->second.record["name"]}};
  };

  // /v1/authorizations/{id}/...
  if (p.size() == 4 && p[1] == "authorizations" && method == "POST") {
    Json* auth = find_in(authorizations_, p[2]);
    if (auth == nullptr) return {404, error_body("authorization_unavailable")};
    if (p[3] == "deliveries") {
      // Only an active authorization can create a delivery; any other state answers 409.
      if ((*auth)["state"] != "active") return {409, error_body("authorization_unavailable")};
      ++serial_;
      Json d = {{"id", "delivery-" + std::to_string(serial_)},
                {"partner", (*auth)["partner"]},
                {"state", "pending"},
                {"organization", (*auth)["organization"]},
                {"authorization_id", p[2]}};
      if (body.contains("note")) d["sender_note"] = body["note"];
      // The callback may edit the new delivery before it is stored and returned.
      if (on_delivery_created_) on_delivery_created_(d);
      deliveries_.push_back(d);
      return {201, d};
    }
    if (p[3] == "organization") {
      const auto ref = org_ref(text_of(body, "organization_id"));
      // An unknown organization answers 403 no_access.
      if (!ref) return {403, error_body("no_access")};
      (*auth)["organization"] = *ref;
      return {200, *auth};
    }
  }
  // /v1/deliveries/{id}/...
  if (p.size() == 4 && p[1] == "deliveries" && method == "POST") {
    Json* d = find_in(deliveries_, p[2]);
    if (d == nullptr) return {404, error_body("delivery_unavailable")};
    if (p[3] == "facts") {
      // The facts replace any earlier facts for this delivery; only dcp_title is copied onto the
      // delivery.
      facts_[p[2]] = body;
      if (body.contains("dcp_title")) (*d)["dcp_title"] = body["dcp_title"];
      return {204, Json()};
    }
    if (p[3] == "note") {
      (*d)["sender_note"] = body.value("note", Json());
      return {204, Json()};
    }
    if (p[3] == "abandon") {
      (*d)["state"] = "abandoning";
      return {202, Json()};
    }
    if (p[3] == "organization") {
      const auto ref = org_ref(text_of(body, "organization_id"));
      if (!ref) return {403, error_body("no_access")};
      (*d)["organization"] = *ref;
      return {200, *d};
    }
  }
  // /v1/organizations...
  if (p.size() >= 2 && p[1] == "organizations") {
    // The creator becomes the only member and its admin, with account_'s id and the token's
    // e-mail.
    if (p.size() == 2 && method == "POST") {
      ++serial_;
      const std::string id = "org-" + std::to_string(serial_);
      Organization org;
      org.record =
          Json{{"id", id}, {"name", text_of(body, "name")}, {"kind", "shared"}, {"role", "admin"}};
      org.members.push_back(
          Json{{"account_id", account_.value("id", "")}, {"email", *user}, {"role", "admin"}});
      organizations_[id] = org;
      org_order_.push_back(id);
      return {201, org.record};
    }
    // Other methods on /v1/organizations end here with 404.
    if (p.size() < 3) return {404, Json()};
    const auto it = organizations_.find(p[2]);
    if (it == organizations_.end()) return {404, error_body("no_access")};
    Organization& org = it->second;
    // Role and kind come from the organization's own record, the same for whoever calls.
    const bool admin = org.record["role"] == "admin";
    const bool shared = org.record["kind"] == "shared";
    if (p.size() == 3 && method == "PATCH") {
      if (!admin) return {403, error_body("not_admin")};
      org.record["name"] = text_of(body, "name");
      return {200, org.record};
    }
    if (p.size() == 4 && p[3] == "members" && method == "GET") {
      return {200, Json{{"members", org.members}, {"invitations", org.invitations}}};
    }
    if (p.size() == 4 && p[3] == "members" && method == "POST") {
      // A personal organization answers 409 before the admin check.
      if (!shared) return {409, error_body("personal_organization")};
      if (!admin) return {403, error_body("not_admin")};
      const std::string email = text_of(body, "email");
      // Only existing members are checked; inviting the same e-mail twice adds two invitations.
      for (const auto& m : org.members) {
        if (m["email"] == email) return {409, error_body("already_member")};
      }
      ++serial_;
      org.invitations.push_back(Json{{"id", "invitation-" + std::to_string(serial_)},
                                     {"email", email},
                                     {"role", text_of(body, "role")},
                                     {"expires_at", now() + 7 * 86400}});
      return {201, org.invitations.back()};
    }
    if (p.size() == 5 && p[3] == "members" && (method == "PATCH" || method == "DELETE")) {
      if (!admin) return {403, error_body("not_admin")};
      for (std::size_t i = 0; i < org.members.size(); ++i) {
        Json& m = org.members[i];
        if (m["account_id"] != p[4]) continue;
        // Counts the organization's admins before any change.
        int admins = 0;
        for (const auto& other : org.members) admins += other["role"] == "admin" ? 1 : 0;
        const bool demotes = method == "DELETE" || text_of(body, "role") != "admin";
        // With two admins either may be demoted or removed; with one, that admin's removal or
        // demotion answers 409, while a PATCH keeping "admin" passes.
        if (m["role"] == "admin" && admins == 1 && demotes) {
          return {409, error_body("last_admin")};
        }
        if (method == "DELETE") {
          // Erasing by index is safe because the loop returns right after.
          org.members.erase(i);
        } else {
          m["role"] = text_of(body, "role");
        }
        return {204, Json()};
      }
      return {404, error_body("not_member")};
    }
    if (p.size() == 5 && p[3] == "invitations" && method == "DELETE") {
      if (!admin) return {403, error_body("not_admin")};
      for (std::size_t i = 0; i < org.invitations.size(); ++i) {
        if (org.invitations[i]["id"] == p[4]) {
          org.invitations.erase(i);
          return {204, Json()};
        }
      }
      return {404, error_body("invitation_expired")};
    }
    if (p.size() == 4 && p[3] == "leave" && method == "POST") {
      if (!shared) return {409, error_body("personal_organization")};
      // Leaving removes the whole organization from the fake, not only the caller's membership.
      organizations_.erase(it);
      std::erase(org_order_, p[2]);
      return {204, Json()};
    }
  }
  if (p.size() == 4 && p[1] == "member-invitations" && p[3] == "accept" && method == "POST") {
    for (std::size_t i = 0; i < pending_invitations_.size(); ++i) {
      const Json inv = pending_invitations_[i];
      if (inv["id"] != p[2]) continue;
      // Expiry is checked only when expires_at is a number.
      if (inv.contains("expires_at") && inv["expires_at"].is_number() &&
          inv["expires_at"].get<std::int64_t>() <= now()) {
        return {410, error_body("invitation_expired")};
      }
      pending_invitations_.erase(i);
      const std::string id = inv["organization"]["id"];
      Organization org;
      // The accepted organization joins as shared with the role member and no members listed.
      org.record = Json{{"id", id},
                        {"name", inv["organization"]["name"]},
                        {"kind", "shared"},
                        {"role", "member"}};
      organizations_[id] = org;
      org_order_.push_back(id);
      return {204, Json()};
    }
    // An unknown invitation id answers 410, as an expired one does.
    return {410, error_body("invitation_expired")};
  }
  return {404, Json()};
}

}  // namespace reelhaul::testing
