/*
 * Exercises PublicationOutbox against a fake toolkit whose calls() records each window action as a
 * string. deliver and request_close only post work, so the window is touched only when run_posted
 * runs the posted task. Publications delivered before that task runs share it: the newest view
 * goes out together with the newest artwork still waiting. The title is set only when it differs
 * from the last one set, and a title the window refused is set with the next publication. Once the
 * toolkit is released, the outbox posts nothing.
 */
#include "shell/publication_outbox.h"

#include <gtest/gtest.h>

#include "support/fake_toolkit.h"

namespace reelhaul {
namespace {

using Calls = std::vector<std::string>;

// Each test gets a fresh fake toolkit and an outbox built on it, so the recorded calls start
// empty.
struct OutboxTest : ::testing::Test {
  std::shared_ptr<testing::FakeToolkit> toolkit = std::make_shared<testing::FakeToolkit>();
  std::shared_ptr<PublicationOutbox> outbox = PublicationOutbox::create(toolkit);
};

TEST_F(OutboxTest, SetsTheTitleBeforeTheArtworkBeforeTheView) {
  outbox->deliver({.title = "Cinema A", .artwork_json = "{\"g\":1}", .view_json = "{\"v\":1}"});
  EXPECT_TRUE(toolkit->calls().empty()) << "nothing touches the window before the main loop runs";
  toolkit->run_posted();
  EXPECT_EQ(toolkit->calls(),
            (Calls{"title:Cinema A", "emit:artwork:{\"g\":1}", "emit:view:{\"v\":1}"}));
}

TEST_F(OutboxTest, TitleIsSetOnlyWhenItChanges) {
  // Traced: "" equals the initial last title and is skipped, "Reelhaul" is set, its repeat is
  // skipped, "Cinema A" is set, its repeat is skipped, and "Reelhaul" is set again, which gives
  // three title calls.
  const char* titles[] = {"", "Reelhaul", "Reelhaul", "Cinema A", "Cinema A", "Reelhaul"};
  for (const char* t : titles) {
    outbox->deliver({.title = t, .view_json = "{}"});
    toolkit->run_posted();
  }
  Calls set;
  for (const auto& c : toolkit->calls()) {
    if (c.starts_with("title:")) set.push_back(c);
  }
  // An empty first title equals the initial last title: never set.
  EXPECT_EQ(set, (Calls{"title:Reelhaul", "title:Cinema A", "title:Reelhaul"}));
}

TEST_F(OutboxTest, RefusedTitleIsTriedAgainWithTheNextPublication) {
  // With the window refused, the view is still emitted but the title does not count as set, so the
  // same title delivered after set_window(true) is set then.
  toolkit->set_window(false);
  outbox->deliver({.title = "Cinema A", .view_json = "{}"});
  toolkit->run_posted();
  toolkit->set_window(true);
  outbox->deliver({.title = "Cinema A", .view_json = "{}"});
  toolkit->run_posted();
  EXPECT_EQ(toolkit->calls(), (Calls{"emit:view:{}", "title:Cinema A", "emit:view:{}"}));
}

TEST_F(OutboxTest, PublicationsWaitingTogetherPostOneTaskAndKeepTheArtwork) {
  outbox->deliver({.title = "T", .artwork_json = "{\"g\":1}", .view_json = "{\"v\":1}"});
  outbox->deliver({.title = "T", .view_json = "{\"v\":2}"});
  outbox->deliver({.title = "T", .view_json = "{\"v\":3}"});
  // Three deliveries made before the main loop runs post one task, and the first one's artwork
  // survives although the later two carry none.
  EXPECT_EQ(toolkit->posted_count(), 1u);
  toolkit->run_posted();
  // The newest view, with the artwork it may refer to, which was still waiting.
  EXPECT_EQ(toolkit->calls(), (Calls{"title:T", "emit:artwork:{\"g\":1}", "emit:view:{\"v\":3}"}));

  // Two artworks waiting together: only the newer is emitted, and the unchanged title "T" makes no
  // call; clear_calls drops the earlier round.
  outbox->deliver({.title = "T", .artwork_json = "{\"g\":2}", .view_json = "{\"v\":4}"});
  outbox->deliver({.title = "T", .artwork_json = "{\"g\":3}", .view_json = "{\"v\":5}"});
  toolkit->clear_calls();
  toolkit->run_posted();
  EXPECT_EQ(toolkit->calls(), (Calls{"emit:artwork:{\"g\":3}", "emit:view:{\"v\":5}"}));
}

TEST_F(OutboxTest, CloseRequestReachesTheWindowOnTheMainLoop) {
  outbox->request_close();
  EXPECT_TRUE(toolkit->calls().empty());
  toolkit->run_posted();
  EXPECT_EQ(toolkit->calls(), (Calls{"close"}));
}

TEST_F(OutboxTest, NothingIsPostedOnceTheToolkitIsGone) {
  // The weak pointer shows that the outbox does not keep the toolkit alive; the later deliver and
  // request_close must return without posting anything.
  auto weak = std::weak_ptr<testing::FakeToolkit>(toolkit);
  toolkit.reset();
  outbox->deliver({.title = "T", .view_json = "{}"});
  outbox->request_close();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace reelhaul
