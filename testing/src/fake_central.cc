/*
 * Implements the fake central service's authorization route. Each POST to
 * /v1/deliveries/<id>/authorization is checked against the bearer token, then answered from the
 * per-invitation answer map, or 404 when none is set. Setters change the token, answers and hook
 * under one mutex, and the hook runs outside that lock so it can block without stalling them.
 */
#include "fake_central.h"

namespace reelhaul::testing {

FakeCentral::FakeCentral(const TestAuthority* tls) : FakeHttpServer(tls) {
  route("POST", R"(/v1/deliveries/([^/]+)/authorization)",
        [this](const httplib::Request& req, httplib::Response& res) {
          Answer answer;
          std::function<void(const httplib::Request&)> hook;
          {
            std::lock_guard lock(mutex_);
            // The hook is copied under the lock so that a concurrent set_answer_hook cannot swap
            // it mid-call.
            hook = answer_hook_;
            // The token check comes first, so a wrong token gets 401 even for an invitation that
            // has an answer.
            if (req.get_header_value("Authorization") != "Bearer " + access_token_) {
              answer = Answer{401, R"({"detail":"invalid_token"})"};
            } else if (auto it = answers_.find(req.matches[1].str()); it != answers_.end()) {
              answer = it->second;
            } else {
              answer = Answer{404, R"({"detail":"not_found"})"};
            }
          }
          // The answer is made from the state of the moment the request arrived.
          if (hook) hook(req);
          res.status = answer.status;
          res.set_content(answer.body, "application/json");
        });
}

FakeCentral::~FakeCentral() {
  // Stops the server before this class's members are destroyed, since the base destructor runs
  // only after them.
  stop();
}

void FakeCentral::set_answer_hook(std::function<void(const httplib::Request&)> hook) {
  std::lock_guard lock(mutex_);
  answer_hook_ = std::move(hook);
}

void FakeCentral::set_access_token(std::string token) {
  std::lock_guard lock(mutex_);
  access_token_ = std::move(token);
}

void FakeCentral::set_grant(const std::string& invitation, Grant grant) {
  set_raw_answer(invitation, 200, grant_json(grant));
}

void FakeCentral::set_refusal(const std::string& invitation, int status, std::string detail_json) {
  // `detail_json` is pasted in verbatim, so it must already be JSON, for example "\"expired\""
  // with its quotes.
  set_raw_answer(invitation, status, "{\"detail\":" + detail_json + "}");
}

void FakeCentral::set_raw_answer(const std::string& invitation, int status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[invitation] = Answer{status, std::move(body)};
}

Grant FakeCentral::sample_grant(std::string receiver_url, std::string authorization) {
  return Grant{
      Company{"company-1", "Cinéma Lumière", Json{{"logo_url", "https://logo.invalid/l.png"}}},
      std::move(receiver_url), std::move(authorization), 1'900'000'000};
}

}  // namespace reelhaul::testing
