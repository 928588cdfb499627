#include "fake_central.h"

namespace reelhaul::testing {

FakeCentral::FakeCentral(const TestAuthority* tls) : FakeHttpServer(tls) {
  route("POST", R"(/v1/deliveries/([^/]+)/authorization)",
        [this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mutex_);
          if (req.get_header_value("Authorization") != "Bearer " + access_token_) {
            res.status = 401;
            res.set_content(R"({"detail":"invalid_token"})", "application/json");
            return;
          }
          auto it = answers_.find(req.matches[1].str());
          if (it == answers_.end()) {
            res.status = 404;
            res.set_content(R"({"detail":"not_found"})", "application/json");
            return;
          }
          res.status = it->second.status;
          res.set_content(it->second.body, "application/json");
        });
}

FakeCentral::~FakeCentral() {
  stop();
}

void FakeCentral::set_access_token(std::string token) {
  std::lock_guard lock(mutex_);
  access_token_ = std::move(token);
}

void FakeCentral::set_grant(const std::string& invitation, Grant grant) {
  set_raw_answer(invitation, 200, grant_json(grant));
}

void FakeCentral::set_refusal(const std::string& invitation, int status, std::string detail_json) {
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
