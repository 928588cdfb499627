// The Artwork record, its generation and the fingerprint that decides when it is sent again.
#include "view/artwork.h"

#include <gtest/gtest.h>

#include "support/view_scenarios.h"

namespace reelhaul {
namespace {

using testing::blank_view_scenario;

// The generation reported whenever no session is selected; the tests use it only as a fixed value.
constexpr std::uint64_t kListGeneration = 1055783249059888;

// A session entry with only its id and image epoch set, the two inputs of a selected session's
// generation.
SessionEntry session(const char* id, std::uint64_t epoch) {
  SessionEntry s;
  s.id = id;
  s.controller.image_epoch = epoch;
  return s;
}

class ArtworkTest : public ::testing::Test {
 protected:
  Workspace& ws() { return scenario_->workspace; }
  // Each test starts from a blank scenario, and ws() edits its workspace in place.
  std::unique_ptr<testing::ViewScenario> scenario_ = blank_view_scenario("ana@example.com");
};

// Only a transfer screen naming an existing session selects one. A transfer screen with an unknown
// id falls back to the list generation, like the other screens.
TEST_F(ArtworkTest, WithoutASelectedSessionTheGenerationIsTheListsOnEveryScreen) {
  ws().sessions.push_back(session("s1", 4));
  for (WorkspaceScreen screen :
       {WorkspaceScreen::list(), WorkspaceScreen::sign_in(), WorkspaceScreen::account(),
        WorkspaceScreen::authorization("a1"), WorkspaceScreen::transfer("not-a-session")}) {
    SCOPED_TRACE(static_cast<int>(screen.kind));
    ws().screen = screen;
    EXPECT_EQ(artwork_generation(ws()), kListGeneration);
    Artwork artwork = build_artwork(ws());
    EXPECT_EQ(artwork.generation, kListGeneration);
    EXPECT_FALSE(artwork.logo || artwork.poster || artwork.distributor_logo);
  }
}

TEST_F(ArtworkTest, SelectedSessionHashesItsIdAndImageEpoch) {
  ws().sessions.push_back(session("s1", 4));
  ws().sessions.push_back(session("s2", 4));
  ws().sessions[0].controller.logo_image = "data:logo";
  ws().screen = WorkspaceScreen::transfer("s1");
  // "s1", 0xFF, then 4 as eight bytes, least significant first.
  EXPECT_EQ(artwork_generation(ws()), 8386900036105398U);
  Artwork artwork = build_artwork(ws());
  EXPECT_EQ(artwork.generation, 8386900036105398U);
  // A stored logo alone is not enough: with no session summary, no image is passed on.
  EXPECT_FALSE(artwork.logo);  // no session summary yet: no images

  // An empty summary is enough for the stored images to pass through.
  ws().sessions[0].controller.session = SessionSummary{};
  ws().sessions[0].controller.poster_image = "data:poster";
  artwork = build_artwork(ws());
  EXPECT_EQ(artwork.logo, "data:logo");
  EXPECT_EQ(artwork.poster, "data:poster");
  EXPECT_FALSE(artwork.distributor_logo);

  ws().screen = WorkspaceScreen::transfer("s2");
  const std::uint64_t other = artwork_generation(ws());
  EXPECT_NE(other, 8386900036105398U);  // same epoch, another id
  // Below 2^53 the value is an integer that a double holds exactly.
  EXPECT_LT(other, std::uint64_t{1} << 53);
  ws().sessions[1].controller.image_epoch = 5;
  // A new epoch of the same session changes the generation.
  EXPECT_NE(artwork_generation(ws()), other);
}

TEST_F(ArtworkTest, GenerationsStayBelowTwoToThe53) {
  for (std::uint64_t epoch = 0; epoch < 200; ++epoch) {
    ws().sessions.clear();
    ws().sessions.push_back(session("s", epoch));
    ws().screen = WorkspaceScreen::transfer("s");
    EXPECT_LT(artwork_generation(ws()), std::uint64_t{1} << 53) << epoch;
  }
}

TEST_F(ArtworkTest, ThumbnailsOfEverySessionInOrder) {
  ws().sessions.push_back(session("s1", 4));
  ws().sessions.push_back(session("s2", 1));
  ws().sessions.push_back(session("s3", 0));
  ws().sessions[0].controller.poster_image = "p1";
  ws().sessions[0].controller.poster_thumbnail = "t1";
  ws().sessions[1].controller.poster_image = "p2";  // no thumbnail yet
  ws().sessions[2].controller.poster_image = "p3";
  ws().sessions[2].controller.poster_thumbnail = "t3";
  ws().organization_filter = "elsewhere";  // the filter does not narrow the thumbnails
  Artwork artwork = build_artwork(ws());
  // Thumbnails are keyed "id/epoch" in session order. s2 has a poster but no thumbnail, so it is
  // left out; the organization filter removes neither s1 nor s3.
  EXPECT_EQ(artwork.thumbnails, (std::vector<Thumbnail>{{"s1/4", "t1"}, {"s3/0", "t3"}}));
}

TEST_F(ArtworkTest, FingerprintFollowsOnlyWhatTheArtworkShows) {
  ws().sessions.push_back(session("s1", 4));
  ws().sessions.push_back(session("s2", 0));
  ws().sessions[0].controller.poster_image = "p1";
  ws().sessions[0].controller.poster_thumbnail = "t1";
  ws().sessions[1].controller.poster_image = "p2";
  ws().screen = WorkspaceScreen::list();
  // The list's generation, no image revision, then "s1/4" present and an absent key.
  EXPECT_EQ(artwork_fingerprint(ws()), 2609932664509261152U);

  const std::uint64_t before = artwork_fingerprint(ws());
  // Progress, status text and a logo of a session not shown are not part of the artwork, so the
  // fingerprint must not move.
  ws().sessions[0].controller.sent_bytes = 12345;  // progress only
  ws().sessions[0].controller.status_line = "Sending";
  ws().sessions[1].controller.logo_image = "a logo of a session not shown";
  EXPECT_EQ(artwork_fingerprint(ws()), before);

  // Thumbnails of every session count, so one arriving for s2 changes the fingerprint.
  ws().sessions[1].controller.poster_thumbnail = "t2";  // a thumbnail arrives
  const std::uint64_t with_thumbnail = artwork_fingerprint(ws());
  EXPECT_NE(with_thumbnail, before);

  ws().screen = WorkspaceScreen::transfer("s1");
  const std::uint64_t shown = artwork_fingerprint(ws());
  // Selecting a session changes the generation, and with it the fingerprint.
  EXPECT_NE(shown, with_thumbnail);
  ws().sessions[0].controller.image_revision = 1;  // a new image of the shown session
  EXPECT_NE(artwork_fingerprint(ws()), shown);
  const std::uint64_t revised = artwork_fingerprint(ws());
  ws().sessions[1].controller.image_revision = 9;  // a session not shown
  // Only the shown session's image revision counts.
  EXPECT_EQ(artwork_fingerprint(ws()), revised);
  // The thumbnail key of s2 goes from "s2/0" to "s2/1", so its epoch does change the fingerprint.
  ws().sessions[1].controller.image_epoch = 1;  // its thumbnail key changes
  EXPECT_NE(artwork_fingerprint(ws()), revised);
}

}  // namespace
}  // namespace reelhaul
