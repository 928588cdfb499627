/*
 * Tests the release judgement and the update check started through the transfer controller.
 * judge_release returns an error when the check fails, and otherwise an optional offer. The offer
 * is present only for a newer release that passes the URL and signature rules. start_update_check
 * does nothing without an updater. With one, it clears any earlier offer, marks the controller as
 * checking, and posts one UpdateChecked event on the controller's event channel when the check
 * ends.
 */
#include "workspace/updater.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripted_engine.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/transfer_controller.h"

namespace reelhaul {
namespace {

// Builds a candidate release with an https URL and a non-blank signature by default, so each row
// varies just the field it tests.
UpdateRelease release(std::string version, std::string url = "https://example.org/r.tar.gz",
                      std::string signature = "sig") {
  return UpdateRelease{std::move(version), std::nullopt, std::move(url), std::move(signature)};
}

TEST(JudgeReleaseTest, OnlyANewerAcceptableReleaseIsOffered) {
  struct Case {
    std::string name;
    UpdateRelease found;
    std::string current;
    std::optional<bool> offered;  // none: the check fails
  };
  // Versions compare numerically part by part, and a release sorts above its pre-releases. A
  // numeric pre-release identifier sorts below a word, and build metadata decides when all else
  // ties. A leading "v" or a leading zero makes the check fail. URL and signature are judged only
  // for a newer release, as the last row shows.
  const Case cases[] = {
      {"newer patch", release("1.0.6"), "1.0.5", true},
      {"same version", release("1.0.5"), "1.0.5", false},
      {"older", release("1.0.4"), "1.0.5", false},
      {"numeric, not textual", release("1.0.10"), "1.0.9", true},
      {"release above its pre-release", release("1.1.0"), "1.1.0-beta.2", true},
      {"pre-release below the release", release("1.1.0-rc.1"), "1.1.0", false},
      {"numeric pre-release below a word", release("2.0.0-beta"), "2.0.0-9", true},
      {"build metadata counts last", release("1.0.5+2"), "1.0.5+1", true},
      {"unreadable version", release("v1.0.6"), "1.0.5", std::nullopt},
      {"leading zero", release("1.01.0"), "1.0.5", std::nullopt},
      {"plain http", release("1.0.6", "http://example.org/r"), "1.0.5", std::nullopt},
      {"user in the URL", release("1.0.6", "https://u:p@example.org/r"), "1.0.5", std::nullopt},
      {"fragment", release("1.0.6", "https://example.org/r#x"), "1.0.5", std::nullopt},
      {"blank signature", release("1.0.6", "https://example.org/r", " \n"), "1.0.5", std::nullopt},
      {"not newer, so the URL is not judged", release("1.0.5", "http://x"), "1.0.5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // There are two levels: the outer has_value tells whether the check succeeded, the inner one
    // whether anything is offered.
    auto judged = judge_release(c.found, c.current);
    if (!c.offered) {
      ASSERT_FALSE(judged.has_value());
      EXPECT_EQ(judged.error(), UpdateCheckCode::Failed);
    } else {
      ASSERT_TRUE(judged.has_value());
      EXPECT_EQ(judged->has_value(), *c.offered);
    }
  }
}

TEST(UpdateCheckTest, WithoutAnUpdaterNothingStarts) {
  testing::TempDir dir;
  // The null updater is what makes this controller unconfigured.
  TransferController c = new_transfer_controller(dir.path(), ServiceConfig{}, Notifier(),
                                                 std::make_shared<ActivityGuard>(), nullptr,
                                                 std::make_shared<testing::ScriptedEngine>());
  start_update_check(c);
  EXPECT_FALSE(c.update_checking);
  EXPECT_EQ(c.update_state, UpdateState::NotConfigured);
  EXPECT_FALSE(c.events.receiver.try_receive().has_value());
}

TEST(UpdateCheckTest, AConfiguredCheckRunsOnceAtATimeAndReportsItsOutcome) {
  testing::TempDir dir;
  auto guard = std::make_shared<ActivityGuard>();
  auto updater = std::make_shared<Updater>(
      UpdateConfig{"https://example.org/manifest", "key", "1.0.5"}, guard);
  TransferController c =
      new_transfer_controller(dir.path(), ServiceConfig{}, Notifier(), guard, updater,
                              std::make_shared<testing::ScriptedEngine>());
  // A stale offer from before, which starting a check must clear.
  c.update_offer = UpdateOffer{"0.9", std::nullopt, 1};
  start_update_check(c);
  EXPECT_TRUE(c.update_checking);
  EXPECT_EQ(c.update_state, UpdateState::Checking);
  EXPECT_FALSE(c.update_offer.has_value());
  start_update_check(c);  // a second one while it runs does nothing
  std::optional<ControllerEvent> event;
  ASSERT_TRUE(
      testing::wait_for([&] { return (event = c.events.receiver.try_receive()).has_value(); }));
  const auto* checked = event->get<ControllerEvent::UpdateChecked>();
  ASSERT_NE(checked, nullptr);
  // This build has no release checker: a configured check can only fail.
  ASSERT_FALSE(checked->outcome.has_value());
  EXPECT_EQ(checked->outcome.error(), UpdateCheckCode::Failed);
  // The ignored second start ran no further check, and after its one event the channel is empty.
  EXPECT_EQ(updater->check_count(), 1u);
  EXPECT_FALSE(c.events.receiver.try_receive().has_value());
}

}  // namespace
}  // namespace reelhaul
