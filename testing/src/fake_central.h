// A fake central service on loopback: the authorization request for an invitation.
//
// Construct it, set what it answers, add any further routes (the account API:
// fake_account_api.h registers its own through route()), then start(). Every request is
// logged and any route can be given scripted faults (fake_http_server.h).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cloud/records.h"
#include "fake_http_server.h"

namespace reelhaul::testing {

class FakeCentral : public FakeHttpServer {
 public:
  explicit FakeCentral(const TestAuthority* tls = nullptr);  // HTTPS with `tls`
  ~FakeCentral() override;

  // The bearer token the authorization request must carry (default "access-token"); another
  // or none gets 401 {"detail":"invalid_token"}.
  void set_access_token(std::string token);
  // The grant answered for an invitation (a 200 with the grant's JSON).
  void set_grant(const std::string& invitation, Grant grant);
  // A refusal for an invitation: `status` with the body {"detail": <detail_json>}.
  void set_refusal(const std::string& invitation, int status, std::string detail_json);
  // The answer body for an invitation, written as given (a 200 that is not a grant...).
  void set_raw_answer(const std::string& invitation, int status, std::string body);

  // Called on the answering thread with each authorization request, after its answer was
  // made and before it is sent (the account API's hold-back hook: fake_account_api.h). It may
  // block; it must not call back into this object.
  void set_answer_hook(std::function<void(const httplib::Request&)> hook);

  // A grant for `receiver_url` with fixed test values.
  static Grant sample_grant(std::string receiver_url, std::string authorization = "auth-1");

 private:
  struct Answer {
    int status = 200;
    std::string body;
  };
  std::string access_token_ = "access-token";
  std::map<std::string, Answer> answers_;
  std::function<void(const httplib::Request&)> answer_hook_;
};

}  // namespace reelhaul::testing
