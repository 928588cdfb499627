/*
 * Checks how a delivery's status is read back: delivery_status_of maps a receiver state to a
 * DeliveryStatus, load_saved_session reads a stored session without any request, and
 * fetch_delivery_status creates or reuses the session and then asks the receiver. Before each test
 * the fixture registers one authorization on the fake receiver and starts the fake services;
 * options() puts the state file at sessions/abc.sqlite in a temporary folder, and tests point it
 * elsewhere to reach a location with no session.
 */
#include "transfer/saved_status.h"

#include <gtest/gtest.h>

#include "fake_receiver.h"
#include "fake_tcp.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using S = DeliveryStatus;

class SavedStatusTest : public ::testing::Test {
 protected:
  // The grant in options() names auth-1, so the receiver must accept it before any fetch; tests
  // then read delivery del-1.
  void SetUp() override {
    services.receiver.accept_authorization("auth-1", "del-1", "tok-1",
                                           BusinessContext{.film = "Film"});
    services.start();
  }
  TransferOptions options() {
    TransferOptions o;
    o.state = dir / "sessions/abc.sqlite";
    o.central = services.central.url();
    o.invitation = "inv-1";
    o.grant =
        Grant{Company{"c1", "Cinema One", Json(nullptr)}, services.receiver.url(), "auth-1", 0};
    o.allow_http = true;
    return o;
  }
  // stdout is captured and discarded so the fetch's output stays out of the test log.
  Result<SessionSummary> fetch(const TransferOptions& o) {
    ::testing::internal::CaptureStdout();
    auto r = fetch_delivery_status(o);
    ::testing::internal::GetCapturedStdout();
    return r;
  }

  TempDir dir;
  testing::FakeServices services;
};

TEST(DeliveryStatusOf, MapsTheReceiverStates) {
  ReceiverDelivery d;
  auto with = [&](std::string state, std::vector<RemoteFile> files = {},
                  std::optional<VerificationReport> v = std::nullopt,
                  std::optional<std::string> error = std::nullopt) {
    d.state = std::move(state);
    d.files = std::move(files);
    d.verification = std::move(v);
    d.error = std::move(error);
    return delivery_status_of(d);
  };
  RemoteFile f{"f1", "a", 1, 5 << 20, "pending"};
  EXPECT_EQ(with("uploading"), S{S::NotStarted{}});
  EXPECT_EQ(with("created", {f}), S{S::Started{}});
  EXPECT_EQ(with("verifying"), S{S::Verifying{}});
  EXPECT_EQ(with("received", {}, VerificationReport{2, "passed"}), S{S::Received{}});
  // Only the report {2, "passed"} gives Received; the same with 1, or no report, gives Unknown.
  EXPECT_EQ(with("received", {}, VerificationReport{1, "passed"}), S{S::Unknown{}});
  EXPECT_EQ(with("received"), S{S::Unknown{}});
  // A failed state without error text still maps to Failed, with an empty message.
  EXPECT_EQ(with("failed"), S{S::Failed{""}});
  EXPECT_EQ(with("failed", {}, std::nullopt, "bad hash"), S{S::Failed{"bad hash"}});
  // States are matched case-sensitively, and any unrecognised one is Unknown.
  EXPECT_EQ(with("Received", {}, VerificationReport{2, "passed"}), S{S::Unknown{}});
  EXPECT_EQ(with("abandoned"), S{S::Unknown{}});
}

TEST_F(SavedStatusTest, LoadReadsTheSessionFileWithoutRequests) {
  auto missing = load_saved_session(dir / "sessions/abc.sqlite");
  EXPECT_FALSE(missing);
  ASSERT_TRUE(fetch(options()));
  services.receiver.clear_requests();
  auto loaded = load_saved_session(dir / "sessions/abc.sqlite");
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->company.name, "Cinema One");
  EXPECT_EQ(loaded->context.film, std::optional<std::string>("Film"));
  // The fetch saw NotStarted, yet loading answers Unknown and the request log stays empty: loading
  // never asks the receiver.
  EXPECT_EQ(loaded->status, S{S::Unknown{}});
  EXPECT_TRUE(services.receiver.requests().empty());
}

TEST_F(SavedStatusTest, SessionFileWithoutContextGivesAnEmptyContext) {
  fs::create_directories(dir / "sessions");
  // The session data lives in x.session.json beside the x.sqlite path handed to
  // load_saved_session, and it has no context field.
  testing::write_file(dir / "sessions/x.session.json",
                      R"({"central_url":"c","receiver_url":"r","delivery_id":"d",)"
                      R"("upload_token":"t","invitation_id":"i",)"
                      R"("company":{"id":"1","name":"N","branding":null}})");
  auto loaded = load_saved_session(dir / "sessions/x.sqlite");
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->context, BusinessContext{});
}

TEST_F(SavedStatusTest, FetchCreatesTheSessionAndAsksOnce) {
  auto first = fetch(options());
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->status, S{S::NotStarted{}});
  EXPECT_EQ(services.receiver.count("GET", "/v1/deliveries/del-1"), 1u);
  services.receiver.edit("del-1", [](testing::FakeDelivery& d) {
    d.state = "failed";
    d.error = "DCP hash mismatch";
  });
  auto failed = fetch(options());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, S{S::Failed{"DCP hash mismatch"}});
  // Two fetches but one POST /v1/sessions: the second reuses the saved session and only asks for
  // the delivery again.
  EXPECT_EQ(services.receiver.count("POST", "/v1/sessions"), 1u);

  // A refused or broken answer is Unknown, never an error.
  services.receiver.add_fault("GET", "/v1/deliveries/del-1", testing::Fault::with_status(503));
  auto busy = fetch(options());
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, S{S::Unknown{}});
  services.receiver.add_fault("GET", "/v1/deliveries/del-1", testing::Fault::malformed_body());
  auto broken = fetch(options());
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, S{S::Unknown{}});
}

TEST_F(SavedStatusTest, NetworkDownKeepsTheSavedSummary) {
  ASSERT_TRUE(fetch(options()));
  services.receiver.stop();
  auto down = fetch(options());
  ASSERT_TRUE(down) << down.error().full();
  EXPECT_EQ(down->company.name, "Cinema One");
  // With the receiver stopped, the saved summary comes back with status Unknown rather than an
  // error.
  EXPECT_EQ(down->status, S{S::Unknown{}});

  auto fresh = options();
  fresh.state = dir / "other/new.sqlite";
  auto refused = fetch(fresh);
  // Here no session was saved, so there is nothing to fall back on and the network failure is
  // returned.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<NetworkError>());
}

TEST_F(SavedStatusTest, DirectModeHasNoSessionFile) {
  TransferOptions o;
  o.state = dir / "direct/abc.sqlite";
  o.receiver = services.receiver.url();
  o.delivery = "del-1";
  o.upload_token = "tok-1";
  o.allow_http = true;
  auto r = fetch(o);
  // Without central, invitation and grant the fetch fails, yet the state's folder has already been
  // created.
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(dir / "direct"));
}

}  // namespace
}  // namespace reelhaul
