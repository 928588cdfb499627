/*
 * Checks how each Error kind renders its message, how context layers wrap an error while keeping
 * its kind findable, how caused_by differs from context, and how check_pause reports the state of
 * a PauseFlag.
 */
#include "lib/error.h"

#include <gtest/gtest.h>

#include "lib/pause.h"

namespace reelhaul {
namespace {

TEST(Error, KindsDisplayAsWritten) {
  EXPECT_EQ(Error(NetworkError{NetworkIssue::Unreachable, "connection refused"}).message(),
            "Network Unreachable: connection refused");
  EXPECT_EQ(Error(HttpError{503, "busy"}).message(), "Service returned 503: busy");
  EXPECT_EQ(Error(PauseRequested{}).message(), "Transfer paused");
  EXPECT_EQ(Error(StorageRefusal{"CPL/a.xml", 4, 403}).message(),
            "Storage refused part 4 of CPL/a.xml (403)");
}

TEST(Error, KindIsFoundBehindAnyContext) {
  // message gives the outermost context, own_message gives the innermost kind's text, and full
  // joins every layer with ": ", outermost first.
  Error e = Error(StorageRefusal{"a", 1, 500}).context("uploading").context("delivery run");
  ASSERT_TRUE(e.is<StorageRefusal>());
  EXPECT_EQ(e.find<StorageRefusal>()->part, 1u);
  EXPECT_FALSE(e.is<PauseRequested>());
  EXPECT_EQ(e.message(), "delivery run");
  EXPECT_EQ(e.own_message(), "Storage refused part 1 of a (500)");
  EXPECT_EQ(e.full(), "delivery run: uploading: Storage refused part 1 of a (500)");
}

TEST(Error, CauseKeepsOwnMessageApartAndDropsCauseKind) {
  Error cause = Error(PauseRequested{});
  // full puts ": " between the prefix and the cause, so a prefix that already ends in ": " shows a
  // doubled separator.
  Error e = Error::caused_by("ASSETMAP illisible : ", Error::msg("line 3: bad token"));
  EXPECT_EQ(e.own_message(), "ASSETMAP illisible : ");
  EXPECT_EQ(e.full(), "ASSETMAP illisible : : line 3: bad token");
  // Unlike context, caused_by does not keep the cause's kind findable through is.
  EXPECT_FALSE(Error::caused_by("x", cause).is<PauseRequested>());
}

TEST(PauseFlag, CheckPauseFollowsTheFlag) {
  PauseFlag flag = make_pause_flag();
  EXPECT_TRUE(check_pause(flag).has_value());
  flag->store(true);
  auto r = check_pause(flag);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<PauseRequested>());
  // A null flag counts as not paused.
  EXPECT_TRUE(check_pause(nullptr).has_value());
}

}  // namespace
}  // namespace reelhaul
