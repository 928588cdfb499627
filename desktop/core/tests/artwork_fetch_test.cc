// Artwork of transfer controllers against a loopback image server: which images a session
// names, the events posted, the logo refresh and its epochs, and the program-wide cap of six
// fetches at once however many sessions are restored.
#include "workspace/artwork_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "fake_http_server.h"
#include "support/test_images.h"
#include "workspace/artwork_fetch_queue.h"
#include "workspace/transfer_controller.h"
#include "workspace/workspace.h"

#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;

using testing::wait_for;

// Serves "/<anything>.png" and "/<anything>.jpg"; while closed, holds every request,
// counting how many are held at once.
class ImageServer {
 public:
  // Builds both images once, then routes matching GETs to a handler that counts itself in flight,
  // raises the peak, waits at the gate and answers. A ".jpg" path gets the JPEG and any other
  // matched path gets the PNG. Requests run concurrently, since tests expect six held at once, so
  // the counters are atomics and the gate is a mutex with a condition variable.
  ImageServer() {
    png_ = testing::make_png({.width = 30, .height = 20, .kind = testing::PngKind::Rgba});
    jpeg_ = testing::make_jpeg({.width = 200, .height = 300});
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      // Lock-free maximum: compare_exchange_weak reloads `seen` on failure, so the loop retries
      // only while this request's count is still above the stored peak. Two requests storing 3 and
      // 4 leave 4, whichever finishes last.
      int now = ++in_flight_;
      int seen = peak_.load();
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
      }
      {
        std::unique_lock lock(mutex_);
        // Opened by the test; the limit only ends a test whose code waits for a held image.
        cv_.wait_for(lock, testing::kWaitLimit, [&] { return open_; });
      }
      // In-flight drops before answered rises. Tests poll in_flight to know how many requests are
      // held, and answered to prove none finished while the gate was closed.
      --in_flight_;
      ++answered_;
      bool jpeg = req.path.ends_with(".jpg");
      res.set_content(jpeg ? jpeg_ : png_, jpeg ? "image/jpeg" : "image/png");
    };
    // Only paths ending in ".png" or ".jpg" reach the handler.
    server_.route("GET", R"(/.*\.(png|jpg))", handler);
    server_.start();
  }
  // Opens the gate so a request still held returns at once instead of waiting out kWaitLimit while
  // the server stops.
  ~ImageServer() { open(); }

  // Affects only requests that reach the gate afterwards. No notify is needed, because waiters
  // only ever wait for the gate to open.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  std::string url(const std::string& path) const { return server_.url() + path; }
  std::size_t count(const std::string& path) const { return server_.count("GET", path); }
  std::vector<testing::LoggedRequest> requests() const { return server_.requests(); }
  int in_flight() const { return in_flight_.load(); }
  int answered() const { return answered_.load(); }
  int peak() const { return peak_.load(); }
  const std::string& png() const { return png_; }
  const std::string& jpeg() const { return jpeg_; }

 private:
  testing::FakeHttpServer server_;
  std::string png_, jpeg_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Open by default, so tests that never call close() are answered without delay.
  bool open_ = true;
  std::atomic<int> in_flight_{0};
  std::atomic<int> peak_{0};
  std::atomic<int> answered_{0};
};

class ArtworkFetch : public ::testing::Test {
 protected:
  // Every controller adds its notifications to the fixture's notified_ counter. allow_http is the
  // only setting the tests vary; it is false in the refusal case.
  TransferController controller(bool allow_http = true) {
    ServiceConfig config;
    config.allow_http = allow_http;
    return new_transfer_controller("/nonexistent", config, Notifier([this] { ++notified_; }),
                                   nullptr, nullptr);
  }

  // The recipient logo address is always one the tests expect never to be requested, so a fetch of
  // it shows up in count().
  SessionSummary summary(Json branding, std::optional<std::string> poster,
                         std::optional<std::string> distributor_logo) {
    SessionSummary s;
    s.company.branding = std::move(branding);
    s.context.poster_url = std::move(poster);
    s.context.distributor_logo_url = std::move(distributor_logo);
    s.context.recipient_logo_url = images_.url("/never-used.png");
    return s;
  }

  // Every event the controller has received so far, waiting until `count` arrived.
  std::vector<ControllerEvent::ArtworkFetched> events(TransferController& c, std::size_t count) {
    std::vector<ControllerEvent::ArtworkFetched> out;
    (void)wait_for([&] {
      // Drains every pending event on each poll and keeps only ArtworkFetched ones, so other
      // controller events never count toward `count`.
      while (auto e = c.events.receiver.try_receive()) {
        if (auto* a = e->get<ControllerEvent::ArtworkFetched>()) out.push_back(*a);
      }
      return out.size() >= count;
    });
    return out;
  }

  // The queue is program-wide. Each test therefore waits until it has neither running nor waiting
  // jobs before checking request counts or letting its server go.
  void drain_queue() {
    ASSERT_TRUE(wait_for([] {
      return ArtworkFetchQueue::shared().running() == 0 &&
             ArtworkFetchQueue::shared().waiting() == 0;
    }));
  }

  // Opens the gate before draining. With the gate closed, held requests would keep jobs running
  // until kWaitLimit and the drain could time out.
  void TearDown() override {
    images_.open();
    drain_queue();
  }

  // A fresh server per test, so its counters and request log start at zero.
  ImageServer images_;
  std::atomic<int> notified_{0};
};

// The logo address is the controller's logo_url when set, otherwise a branding object's text
// logo_url. Branding given as a text, number or null, or a non-text logo_url, gives no logo.
// Poster and distributor logo come straight from the session context.
TEST_F(ArtworkFetch, SessionNamesWhichImagesAreFetched) {
  const std::string logo = images_.url("/logo.png");
  struct Case {
    std::string name;
    Json branding;
    std::optional<std::string> logo_url;  // set on the controller
    std::optional<std::string> expected_logo;
  };
  const Case cases[] = {
      {"branding object", Json{{"logo_url", logo}}, std::nullopt, logo},
      {"controller's address first", Json{{"logo_url", logo}}, images_.url("/partner.png"),
       images_.url("/partner.png")},
      {"branding text", Json(logo), std::nullopt, std::nullopt},
      {"branding number", Json(5), std::nullopt, std::nullopt},
      {"branding null", Json(), std::nullopt, std::nullopt},
      {"logo_url not a text", Json{{"logo_url", 5}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctl = controller();
    ctl.logo_url = c.logo_url;
    ctl.session = summary(c.branding, images_.url("/poster.jpg"), images_.url("/dist.png"));
    auto addresses = artwork_addresses(ctl);
    EXPECT_EQ(addresses.logo, c.expected_logo);
    EXPECT_EQ(addresses.poster, images_.url("/poster.jpg"));
    EXPECT_EQ(addresses.distributor_logo, images_.url("/dist.png"));
  }
  // Without a session summary no address is returned at all, even with logo_url set.
  auto bare = controller();
  bare.logo_url = logo;
  auto none = artwork_addresses(bare);
  EXPECT_FALSE(none.logo || none.poster || none.distributor_logo);
}

TEST_F(ArtworkFetch, EachImageArrivesAsAnEventOfItsEpoch) {
  auto ctl = controller();
  // Every event must carry the epoch its fetch started under, here 7.
  ctl.image_epoch = 7;
  ctl.session = summary(Json{{"logo_url", images_.url("/logo.png")}}, images_.url("/poster.jpg"),
                        images_.url("/dist.png"));
  start_image_fetch(ctl);
  auto got = events(ctl, 3);
  ASSERT_EQ(got.size(), 3u);
  std::map<ArtworkImage, ControllerEvent::ArtworkFetched> by_image;
  // Keying by image checks that the three events name three distinct images.
  for (const auto& e : got) by_image[e.image] = e;
  ASSERT_EQ(by_image.size(), 3u);
  for (const auto& [image, e] : by_image) {
    SCOPED_TRACE(static_cast<int>(image));
    EXPECT_EQ(e.epoch, 7u);
    // Only the poster gets a thumbnail.
    EXPECT_EQ(e.thumbnail.has_value(), image == ArtworkImage::Poster);
  }
  EXPECT_EQ(testing::data_url_bytes(by_image[ArtworkImage::Poster].data_url, "image/jpeg"),
            images_.jpeg());
  EXPECT_EQ(testing::data_url_bytes(by_image[ArtworkImage::RecipientLogo].data_url, "image/png"),
            images_.png());
  auto thumb = testing::decode_jpeg(
      testing::data_url_bytes(*by_image[ArtworkImage::Poster].thumbnail, "image/jpeg"));
  ASSERT_TRUE(thumb.ok);
  // Scaling the 200x300 poster to a height of 160 gives a width of 200*160/300 = 106.67, which the
  // test expects as 107.
  EXPECT_EQ(thumb.height, 160u);
  EXPECT_EQ(thumb.width, 107u);
  // One notification per posted image.
  EXPECT_TRUE(wait_for([&] { return notified_.load() == 3; }));
  EXPECT_EQ(images_.count("/never-used.png"), 0u);
}

TEST_F(ArtworkFetch, RefusedOrFailedImagesPostNothing) {
  // With plain http refused, both loopback addresses are rejected before any request. The third
  // address carries user info and points at port 1. Whether it is refused or fails, the test
  // expects no event, no request and no notification.
  auto ctl = controller(/*allow_http=*/false);
  ctl.session = summary(Json{{"logo_url", images_.url("/logo.png")}}, images_.url("/poster.jpg"),
                        "https://user:pw@127.0.0.1:1/x.png");
  start_image_fetch(ctl);
  drain_queue();
  EXPECT_FALSE(ctl.events.receiver.try_receive());
  EXPECT_EQ(images_.requests().size(), 0u);
  EXPECT_EQ(notified_.load(), 0);
}

TEST_F(ArtworkFetch, ControllerWithoutSessionFetchesNothingEvenAfterALogoRefresh) {
  auto ctl = controller();
  // The new logo address is stored, but with no session there is nothing shown to replace. The
  // epoch stays 0 and no request goes out.
  refresh_images(ctl, images_.url("/logo.png"));
  EXPECT_EQ(ctl.logo_url, images_.url("/logo.png"));
  EXPECT_EQ(ctl.image_epoch, 0u);
  start_image_fetch(ctl);
  drain_queue();
  EXPECT_EQ(images_.requests().size(), 0u);
}

TEST_F(ArtworkFetch, LogoRefreshRaisesTheEpochOnlyForANewAddress) {
  auto ctl = controller();
  ctl.session = summary(Json(), images_.url("/poster.jpg"), std::nullopt);
  ctl.poster_image = "data:image/jpeg;base64,AAAA";
  ctl.logo_image = "data:image/png;base64,AAAA";

  // A new address raises epoch and revision once; the identical second call changes neither.
  refresh_images(ctl, images_.url("/a.png"));
  refresh_images(ctl, images_.url("/a.png"));  // the same address: nothing more
  EXPECT_EQ(ctl.image_epoch, 1u);
  EXPECT_EQ(ctl.image_revision, 1u);
  // The logo image is cleared at once because its address changed.
  EXPECT_FALSE(ctl.logo_image);
  EXPECT_TRUE(ctl.poster_image);  // kept until its new version arrives
  // Two events follow: the new logo and the refetched poster, both under epoch 1.
  auto got = events(ctl, 2);
  EXPECT_EQ(got.size(), 2u);
  drain_queue();
  EXPECT_EQ(images_.count("/a.png"), 1u);
  EXPECT_EQ(images_.count("/poster.jpg"), 1u);

  // The branding is null and the controller has no address, so there is no logo; only the poster
  // is fetched again, under epoch 2.
  refresh_images(ctl, std::nullopt);  // no logo any more
  EXPECT_EQ(ctl.image_epoch, 2u);
  auto again = events(ctl, 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].image, ArtworkImage::Poster);
  EXPECT_EQ(again[0].epoch, 2u);
}

TEST_F(ArtworkFetch, ALogoAddressAlreadyInUseFetchesNothingAgain) {
  // The session's branding names the logo that the list will name too, as most accounts do.
  auto ctl = controller();
  ctl.session = summary(Json{{"logo_url", images_.url("/company.png")}}, images_.url("/p.jpg"),
                        std::nullopt);
  start_image_fetch(ctl);
  ASSERT_EQ(events(ctl, 2).size(), 2u);
  drain_queue();
  ctl.logo_image = "data:image/png;base64,AAAA";

  // The address equals the branding logo already fetched. Epoch, revision and the loaded logo stay
  // as they are, and no second request is made.
  refresh_images(ctl, images_.url("/company.png"));
  EXPECT_EQ(ctl.logo_url, images_.url("/company.png"));
  EXPECT_EQ(ctl.image_epoch, 0u);  // the page's images and card stay as they are
  EXPECT_EQ(ctl.image_revision, 0u);
  EXPECT_TRUE(ctl.logo_image);
  drain_queue();
  EXPECT_EQ(images_.count("/company.png"), 1u);
  EXPECT_EQ(images_.count("/p.jpg"), 1u);

  // Another partner logo is a new picture; dropping it returns to the company's, which is
  // new again after that.
  refresh_images(ctl, images_.url("/partner.png"));
  // A different partner logo raises the epoch and clears the logo until it arrives. Two events
  // follow: logo and poster.
  EXPECT_EQ(ctl.image_epoch, 1u);
  EXPECT_FALSE(ctl.logo_image);
  ASSERT_EQ(events(ctl, 2).size(), 2u);
  // Dropping the partner address falls back to the branding logo. That counts as a change, so the
  // company logo is requested a second time.
  refresh_images(ctl, std::nullopt);
  EXPECT_EQ(ctl.image_epoch, 2u);
  ASSERT_EQ(events(ctl, 2).size(), 2u);
  drain_queue();
  EXPECT_EQ(images_.count("/partner.png"), 1u);
  EXPECT_EQ(images_.count("/company.png"), 2u);
}

TEST_F(ArtworkFetch, StaleFetchesAreDroppedBeforeTheyStart) {
  // Closed so the first six requests hold every place in the queue.
  images_.close();
  // Six sessions fill every fetch place; the seventh's images wait in the queue.
  std::vector<TransferController> busy;
  // Two sessions of three images each make the six.
  for (int i = 0; i < 2; ++i) {
    busy.push_back(controller());
    busy.back().session = summary(Json{{"logo_url", images_.url("/busy.png")}},
                                  images_.url("/busy.jpg"), images_.url("/busy-d.png"));
    start_image_fetch(busy.back());
  }
  ASSERT_TRUE(wait_for([&] { return images_.in_flight() == 6; }));
  auto ctl = controller();
  ctl.session =
      summary(Json{{"logo_url", images_.url("/old.png")}}, images_.url("/p.jpg"), std::nullopt);
  start_image_fetch(ctl);
  // Refreshing before the gate opens leaves the epoch-0 jobs waiting, and they must be dropped
  // unrun. /old.png is never requested, and /p.jpg only by the job queued under epoch 1.
  refresh_images(ctl, images_.url("/new.png"));
  images_.open();
  auto got = events(ctl, 2);
  drain_queue();
  EXPECT_EQ(images_.count("/old.png"), 0u);
  EXPECT_EQ(images_.count("/p.jpg"), 1u);  // fetched once, under the new epoch
  ASSERT_EQ(got.size(), 2u);
  for (const auto& e : got) EXPECT_EQ(e.epoch, 1u);
}

TEST_F(ArtworkFetch, TwoHundredRestoredSessionsNeverFetchMoreThanSixAtOnce) {
  images_.close();
  Workspace workspace;
  // 200 sessions of three images each queue 600 jobs.
  for (int i = 0; i < 200; ++i) {
    SessionEntry entry{.controller = controller(), .id = "session-" + std::to_string(i)};
    std::string base = "/s" + std::to_string(i);
    entry.controller.session =
        summary(Json{{"logo_url", images_.url(base + "-logo.png")}},
                images_.url(base + "-poster.jpg"), images_.url(base + "-dist.png"));
    workspace.sessions.push_back(std::move(entry));
  }
  for (auto& entry : workspace.sessions) start_image_fetch(entry.controller);
  // The lock holder never waited for a fetch: with the server closed, none was answered.
  EXPECT_EQ(images_.answered(), 0);
  ASSERT_TRUE(wait_for([&] { return images_.in_flight() == 6; }));
  // 600 jobs minus the six held leaves 594 waiting.
  EXPECT_EQ(ArtworkFetchQueue::shared().waiting(), 594u);

  // The user opens the last session: its images go before the 594 others.
  workspace.screen = WorkspaceScreen::transfer("session-199");
  // Moves the selected session's waiting jobs ahead of the others.
  show_artwork_first(workspace);
  images_.open();
  // A longer limit than the default, since 600 requests pass six at a time.
  ASSERT_TRUE(wait_for([&] { return images_.requests().size() == 600; }, 60s));
  drain_queue();
  EXPECT_EQ(images_.peak(), 6);
  auto log = images_.requests();
  std::size_t last_of_shown = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    // Records the log index of the shown session's last request.
    if (log[i].path.starts_with("/s199-")) last_of_shown = i;
  }
  // The shown session's three requests come right after the six held ones. A bound of 30 is loose,
  // yet far from the end of the 600-entry log.
  EXPECT_LT(last_of_shown, 30u);  // not near the end, where it was queued
  // Reordering drops nothing: every session still receives all three images.
  for (auto& entry : workspace.sessions) {
    EXPECT_EQ(events(entry.controller, 3).size(), 3u) << entry.id;
  }
}

}  // namespace
}  // namespace reelhaul
