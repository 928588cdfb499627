// The publisher on a workspace with a sending transfer, the program's own View and the command
// bridge, driven on a fake clock: while the transfer only reports its figures, Views reach the
// page at most once every four seconds; a change of state and a command's effect in the middle
// of that stream reach it within the publisher's 100 ms, with the newest figures. A hidden
// window is sent nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "lib/json.h"
#include "shell/model_views.h"
#include "shell/publication_outbox.h"
#include "shell/workspace_publisher.h"
#include "support/host_fixture.h"
#include "support/scripted_source.h"
#include "text/state_texts.h"
#include "workspace/controller_event.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::FakeClock;
using testing::HostFixture;
using testing::ScriptedSource;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::uint64_t kFileSize = 1'000'000'000;

// What the page does with a View's changes (page_interface.js): each list they name is built
// from the View before's elements and the ones they add.
Json rebuild(const Json& base, const Json& changes) {
  Json view = changes.at("view");
  for (const auto& [key, ops] : changes.at("lists").items()) {
    Json list = Json::array();
    for (const Json& op : ops) {
      if (op.is_array()) {
        const auto at = op.at(0).get<std::size_t>(), count = op.at(1).get<std::size_t>();
        for (std::size_t i = at; i < at + count; ++i) list.push_back(base.at(key).at(i));
      } else {
        for (const Json& element : op.at("add")) list.push_back(element);
      }
    }
    view[key] = std::move(list);
  }
  return view;
}

// The real publisher's hooks; each publication is handed to the page at once (as the main
// loop would run the outbox's task) and recorded with its moment.
class PagePublisher final : public PublisherHooks {
 public:
  PagePublisher(HostFixture& f, const ScriptedSource& source)
      : f_(f),
        source_(source),
        publisher_(f.shared_host(), model_view_source(),
                   PublicationOutbox::create(f.shared_toolkit())) {}
  PollChanges tick() override { return publisher_.tick(); }
  void publish() override {
    publisher_.publish();
    f_.toolkit().run_posted();
    const auto revisions = f_.toolkit().revisions();
    for (std::size_t i = seen_; i < revisions.size(); ++i) {
      views.push_back({source_.elapsed(), *revisions[i].whole});
      // What the page builds from the changes is the View handed over.
      if (revisions[i].base) {
        ASSERT_GT(i, 0U);
        ASSERT_EQ(*revisions[i].base, revisions[i - 1].number);
        EXPECT_EQ(rebuild(Json::parse(*revisions[i - 1].whole), Json::parse(revisions[i].changes)),
                  Json::parse(*revisions[i].whole));
        ++with_changes;
      }
    }
    seen_ = revisions.size();
  }
  int with_changes = 0;
  struct Shown {
    milliseconds at;
    std::string json;
  };
  std::vector<Shown> views;

 private:
  HostFixture& f_;
  const ScriptedSource& source_;
  WorkspacePublisher publisher_;
  std::size_t seen_ = 0;
};

TEST(WorkspacePublisher, FiguresReachThePageAtTheirIntervalAndStateChangesAndCommandsAtOnce) {
  HostFixture f;
  f.workspace().account->restore("ana@example.com", std::nullopt, "refresh-stored");
  TransferController& c = f.show_transfer(kId);
  c.session = SessionSummary{};
  c.running = true;
  c.upload_started = true;
  c.phase = TransferPhase::Uploading;
  c.total_bytes = kFileSize;
  c.file_count = 1;
  c.files = {FileProgress{"reel1.mxf", kFileSize, 0, true}};

  // What the engine's worker posts: a part every 40 ms, each 1 MB further.
  std::uint64_t sent = 0;
  auto part = [&] {
    sent += 1'000'000;
    (void)post_event(c.events.sender, c.notifier,
                     ControllerEvent::Upload{TransferEvent::Progress{.path = "reel1.mxf",
                                                                     .sent_bytes = sent,
                                                                     .total_bytes = kFileSize,
                                                                     .completed_files = 0,
                                                                     .total_files = 1,
                                                                     .run_bytes = sent,
                                                                     .file_sent_bytes = sent,
                                                                     .file_size = kFileSize}});
  };
  constexpr milliseconds kNetworkLost = 1230ms, kNetworkBack = 1630ms, kPause = 2610ms;
  const std::string waiting_text = network_wait_text(NetworkIssue::Offline, 5);
  std::vector<ScriptedSource::Step> steps;
  constexpr milliseconds kPartsUntil = 11000ms;
  for (milliseconds at = 0ms; at < kPartsUntil; at += 40ms) {
    if (at >= kNetworkLost && at < kNetworkBack) continue;  // no parts while it waits
    steps.push_back({at, part});
  }
  steps.push_back({kNetworkLost, [&] {
                     (void)post_event(c.events.sender, c.notifier,
                                      ControllerEvent::Upload{TransferEvent::NetworkWaiting{
                                          .retry_in_secs = 5, .issue = NetworkIssue::Offline}});
                   }});
  // The page's pause button: the command bridge, as the page invokes it.
  steps.push_back({kPause, [&] { (void)f.dispatch("pause"); }});
  // A last wake-up long after the parts, so that the channel's closing publishes nothing.
  steps.push_back({kPartsUntil + 5000ms, [] {}});
  std::stable_sort(steps.begin(), steps.end(),
                   [](const auto& a, const auto& b) { return a.at < b.at; });

  FakeClock clock;
  ScriptedSource source(clock, std::move(steps));
  PagePublisher page(f, source);
  run_publisher(source, clock, page);

  ASSERT_GE(page.views.size(), 6u) << (page.views.empty() ? "" : page.views.front().json);
  auto first_view_from = [&](milliseconds at) {
    for (const auto& view : page.views) {
      if (view.at >= at) return view;
    }
    ADD_FAILURE() << "no view after " << at.count() << " ms";
    return PagePublisher::Shown{};
  };
  // The change of state, the return of the network and the command: each within 100 ms.
  const auto lost = first_view_from(kNetworkLost);
  EXPECT_LE(lost.at - kNetworkLost, 100ms);
  EXPECT_NE(lost.json.find(waiting_text), std::string::npos) << lost.json;
  const auto back = first_view_from(kNetworkBack);
  EXPECT_LE(back.at - kNetworkBack, 100ms);
  EXPECT_EQ(back.json.find(waiting_text), std::string::npos) << back.json;
  const auto paused = first_view_from(kPause);
  EXPECT_LE(paused.at - kPause, 100ms);
  EXPECT_NE(paused.json.find("\"pausing\":true"), std::string::npos) << paused.json;

  // Every other View carries figures only, and comes at least the figures' interval after the
  // one before.
  int figures_only = 0;
  for (std::size_t i = 1; i < page.views.size(); ++i) {
    const milliseconds at = page.views[i].at;
    const bool caused = at == lost.at || at == back.at || at == paused.at;
    SCOPED_TRACE("view at " + std::to_string(at.count()) + " ms");
    if (caused) continue;
    ++figures_only;
    EXPECT_GE(at - page.views[i - 1].at, kFiguresInterval);
  }
  // Figures until 11 s: the last View shown at once is the pause's at 2.61 s, so they come at
  // 6.61 s, 10.61 s and, with the parts sent after it, at 14.61 s: never more often.
  EXPECT_EQ(figures_only, 3);
  EXPECT_EQ(page.with_changes, static_cast<int>(page.views.size()) - 1) << "every View after the first";
  // The figures still move: the last View shows the last part sent.
  EXPECT_NE(page.views.back().json.find("\"percent\":" + std::to_string(sent * 100 / kFileSize) + ","),
            std::string::npos)
      << page.views.back().json;
}

// A minimized or hidden window is sent nothing; shown again, the next publication hands over
// the newest View.
TEST(WorkspacePublisher, AHiddenWindowIsSentNothingUntilItIsShownAgain) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);
  auto views_emitted = [&] {
    f.toolkit().run_posted();
    return f.toolkit().revisions().size();
  };
  publisher.publish();
  ASSERT_EQ(views_emitted(), 1u);
  f.host().window_hidden = true;
  const int built = f.views().views_built;
  publisher.publish();
  publisher.publish();
  EXPECT_EQ(views_emitted(), 1u);
  EXPECT_EQ(f.views().views_built, built) << "no View is even built for a hidden window";
  f.host().window_hidden = false;
  publisher.publish();
  EXPECT_EQ(views_emitted(), 2u);
}

}  // namespace
}  // namespace reelhaul
