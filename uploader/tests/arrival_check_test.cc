// The wait for the receiver's verification, against the fake receiver.
#include "transfer/arrival_check.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fake_receiver.h"

namespace reelhaul {
namespace {

using T = TransferEvent;

// Each test runs against a fake receiver holding delivery "del-1" with token "tok-1" and a fake
// clock that records sleeps instead of waiting.
class ArrivalCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services.receiver.add_delivery("del-1", "tok-1");
    services.start();
    auto http = build_http_client();
    ASSERT_TRUE(http);
    // The client gets its own event callback on the same vector, so events from the client and
    // from the wait both appear in `events`.
    client.emplace(services.receiver.url(), "tok-1", default_retry_policy(clock), *http, pause,
                   [this](T e) { events.push_back(std::move(e)); });
  }
  // Puts the delivery in "verifying" for `polls` more answers, then in `state`.
  void arrive(int polls, std::string state, std::optional<VerificationReport> report,
              std::optional<std::string> error = std::nullopt) {
    // The fake answers "verifying" for `polls` more requests and then answers with the given
    // state, report and error.
    services.receiver.edit("del-1", [&](testing::FakeDelivery& d) {
      d.state = "verifying";
      d.verifying_polls = polls;
      d.arrival_state = state;
      d.arrival_verification = report;
      d.arrival_error = error;
    });
  }
  Status wait() {
    // Clearing first keeps only the events of this wait, and stdout is captured so the printed
    // progress lines can be compared.
    events.clear();
    ::testing::internal::CaptureStdout();
    Status s = wait_for_verification(*client, "/v1/deliveries/del-1", pause, sink(), *clock);
    out = ::testing::internal::GetCapturedStdout();
    return s;
  }
  EventSink sink() {
    return [this](T e) { events.push_back(std::move(e)); };
  }
  // Counts the status requests the fake receiver has served for the delivery.
  std::size_t polls() { return services.receiver.count("GET", "/v1/deliveries/del-1"); }

  testing::FakeServices services;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  PauseFlag pause = make_pause_flag();
  std::optional<ReceiverClient> client;
  std::vector<T> events;
  std::string out;
};

// Three "verifying" answers and then "received" give 4 requests and 3 sleeps of 2 seconds, one
// between each pair of requests.
TEST_F(ArrivalCheckTest, PollsEveryTwoSecondsUntilReceivedAndConfirmed) {
  arrive(3, "received", VerificationReport{2, "passed"});
  Status s = wait();
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(2)));
  EXPECT_EQ(events, (std::vector<T>{T::ArrivalCheckStarted{}, T::DeliveryReceived{}}));
  EXPECT_EQ(out,
            "Waiting for destination verification of received files\n"
            "Delivery received and verified\n");
}

// Each report here differs from the {2, "passed"} of the first test: in its first field, in its
// status word, in the case of "Passed", or by being absent. Each one is refused right after the
// first poll, with no DeliveryReceived event.
TEST_F(ArrivalCheckTest, ReceivedWithoutAConfirmedValidationIsRefused) {
  const std::optional<VerificationReport> reports[] = {
      VerificationReport{1, "passed"}, VerificationReport{2, "failed"},
      VerificationReport{3, "Passed"}, std::nullopt};
  for (const auto& report : reports) {
    arrive(0, "received", report);
    Status s = wait();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(),
              "Destination has not confirmed DCP hash validation; this delivery needs a new "
              "validation");
    EXPECT_EQ(events, std::vector<T>{T::ArrivalCheckStarted{}});
  }
}

// With no receiver error the text after ": " is empty. A failed state sends a ValidationFailed
// event at the Arrival stage, while an expired state ends the wait with only the start event.
TEST_F(ArrivalCheckTest, FailedAndOtherStatesEndTheWait) {
  arrive(0, "failed", std::nullopt);
  Status s = wait();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Destination DCP validation failed: ");
  EXPECT_EQ(events.back(), T(T::ValidationFailed{"", ValidationStage::Arrival}));

  arrive(1, "expired", std::nullopt);
  s = wait();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Delivery is expired: ");
  EXPECT_EQ(events, std::vector<T>{T::ArrivalCheckStarted{}});
}

// The receiver's texts are quoted in the message cut to a bound that keeps a real refusal
// whole; the refusal event carries the receiver's error as it came, for the desktop to
// recognise.
TEST_F(ArrivalCheckTest, ReceiverTextsAreQuotedCutInMessages) {
  // A realistic refusal longer than 250 bytes that must still come through whole, because it fits
  // within the 512-byte bound.
  const std::string refusal = "DCP hash mismatch: " + std::string(250, 'p') +
                              "/picture.mxf (sha1 AAAAAAAAAAAAAAAAAAAAAAAAAAA= instead of "
                              "BBBBBBBBBBBBBBBBBBBBBBBBBBB=)";
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name;
    std::string state;
    std::string error;
    std::string message;
  };
  // In "a megabyte" the quoted error keeps 512 bytes: the 19-byte "DCP hash mismatch: " prefix
  // plus 493 'A's, then the ellipsis. In "a character across the bound" the character that would
  // cross byte 512 is dropped whole after 511 'A's instead of being split. The state and the error
  // are each cut to 512 on their own.
  const Case cases[] = {
      {.name = "a real refusal, whole",
       .state = "failed",
       .error = refusal,
       .message = "Destination DCP validation failed: " + refusal},
      {.name = "exactly the bound",
       .state = "failed",
       .error = std::string(512, 'A'),
       .message = "Destination DCP validation failed: " + std::string(512, 'A')},
      {.name = "a megabyte",
       .state = "failed",
       .error = "DCP hash mismatch: " + std::string(1 << 20, 'A'),
       .message = "Destination DCP validation failed: DCP hash mismatch: " +
                  std::string(512 - 19, 'A') + ellipsis},
      {.name = "a character across the bound",
       .state = "failed",
       .error = std::string(511, 'A') + e_acute + "B",
       .message = "Destination DCP validation failed: " + std::string(511, 'A') + ellipsis},
      {.name = "a long state and a long error",
       .state = std::string(2000, 's'),
       .error = std::string(2000, 'e'),
       .message = "Delivery is " + std::string(512, 's') + ellipsis + ": " +
                  std::string(512, 'e') + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrive(0, c.state, std::nullopt, c.error);
    Status s = wait();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.message);
    // Only a failed state sends ValidationFailed, and it carries the receiver's error uncut, even
    // when the message is shortened.
    if (c.state == "failed") {
      EXPECT_EQ(events.back(), T(T::ValidationFailed{c.error, ValidationStage::Arrival}));
    }
  }
}

// The hook sets the pause flag during the first 2-second sleep. The wait must then return
// PauseRequested after that one sleep, with just the one request made, even though more
// "verifying" answers remain.
TEST_F(ArrivalCheckTest, PauseDuringTheSleepTakesEffectBeforeTheNextRequest) {
  arrive(5, "received", VerificationReport{2, "passed"});
  clock->on_sleep([this](std::chrono::nanoseconds) { pause->store(true); });
  Status s = wait();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is<PauseRequested>());
  EXPECT_EQ(polls(), 1u);
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2)});
}

}  // namespace
}  // namespace reelhaul
