// Hands the publisher's results to the main loop: the window title, the "artwork" and "view"
// events, and the close request that ends a pending quit.
//
// Threads: `deliver` and `request_close` are called by the publisher thread (never under the
// host lock) and only post: at most one main-loop task is pending at a time; a newer
// publication replaces the one still waiting (newest view and title win; an artwork still
// waiting is kept unless a newer one replaces it, so the page never misses the images its
// view refers to). A View's changes apply to the View published before it: when that one was
// replaced here, the page never got it and the toolkit hands the newer View over whole. The
// task holds a counted reference to the outbox and checks that the toolkit still exists.
// Everything that touches the toolkit runs on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/toolkit.h"

namespace reelhaul {

// One publication: what the page and the window are to show.
struct Publication {
  std::string title;
  std::optional<std::string> artwork_json;  // emitted as "artwork", before the view
  std::string view_json;                    // emitted as "view" when there is no revision
  Revision view_revision;                   // emitted as "view" when it has a whole payload
};

class PublicationOutbox : public std::enable_shared_from_this<PublicationOutbox> {
 public:
  static std::shared_ptr<PublicationOutbox> create(std::weak_ptr<Toolkit> toolkit);

  // Any thread. Queues the publication for the main loop.
  void deliver(Publication publication);
  // Any thread. Asks the main loop to close window "main".
  void request_close();

 private:
  explicit PublicationOutbox(std::weak_ptr<Toolkit> toolkit) : toolkit_(std::move(toolkit)) {}
  void flush();  // main thread

  std::weak_ptr<Toolkit> toolkit_;
  std::mutex mutex_;
  std::optional<Publication> pending_;
  bool scheduled_ = false;
  // Main thread only: the last title that the window accepted.
  std::string last_title_;
};

}  // namespace reelhaul
