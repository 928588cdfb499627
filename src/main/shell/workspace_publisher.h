// The publisher's work on the workspace: the tick (apply what jobs and transfers posted,
// finish a pending quit) and the publication (View, Artwork when the images changed, window
// title), driven by the throttle of publisher.h.
//
// Threads: the publisher thread. Each step holds the workspace lock only to read or poll; the
// View's JSON is written, and the title, the events and the close request go to the main loop
// through the outbox, after the lock is released.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/host.h"
#include "shell/publication_outbox.h"
#include "shell/publisher.h"
#include "shell/view_changes.h"
#include "shell/view_snapshot.h"

namespace reelhaul {

class WorkspacePublisher final : public PublisherHooks {
 public:
  WorkspacePublisher(std::shared_ptr<Host> host, std::shared_ptr<const ViewSource> views,
                     std::shared_ptr<PublicationOutbox> outbox)
      : host_(std::move(host)),
        views_(std::move(views)),
        writer_(views_->view_writer()),
        outbox_(std::move(outbox)) {}

  // Polls the workspace; when a quit is pending and nothing is busy or open as a picker, asks
  // for window "main" to be closed. Only figures when the poll applied no more and the shell
  // changed nothing since the last tick.
  PollChanges tick() override;
  // Reads the records under the lock, writes the View after it, and hands them to the main
  // loop; a View identical to the last one handed over (same title and JSON) with no new
  // Artwork is not handed over again. Each View handed over is numbered and carries its
  // changes against the one before it, both worked out here rather than on the main thread.
  // Nothing is read or handed over while the window is hidden: it paints nothing then, and
  // showing it again notifies, so the page catches up at once.
  void publish() override;

 private:
  std::shared_ptr<Host> host_;
  std::shared_ptr<const ViewSource> views_;
  std::unique_ptr<ViewWriter> writer_;
  std::shared_ptr<PublicationOutbox> outbox_;
  std::optional<std::uint64_t> last_fingerprint_;
  // The last View handed to the outbox: its title, JSON (written as ASCII) and number.
  std::string last_title_;
  std::shared_ptr<const std::string> last_json_;
  std::uint64_t last_number_ = 0;
  ChangeEncoder changes_;
  ListedViewEncoder listed_changes_;
};

// Whether the front controller or any listed session's controller is running or checking
// for updates.
bool any_controller_busy(const Workspace& workspace);

}  // namespace reelhaul
