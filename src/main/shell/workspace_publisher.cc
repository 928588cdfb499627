#include "shell/workspace_publisher.h"

#include "workspace/poll.h"

namespace reelhaul {

bool any_controller_busy(const Workspace& workspace) {
  if (workspace.front.busy()) return true;
  for (const SessionEntry& entry : workspace.sessions) {
    if (entry.controller.busy()) return true;
  }
  return false;
}

void WorkspacePublisher::tick() {
  bool close = false;
  {
    auto workspace = host_->lock();
    poll_workspace(*workspace);
    const bool picker_open = host_->dialog_open.load();
    close = workspace->quit_pending && !any_controller_busy(*workspace) && !picker_open;
  }
  if (close) outbox_->request_close();
}

void WorkspacePublisher::publish() {
  ViewSnapshot snapshot;
  {
    auto workspace = host_->lock();
    snapshot = snapshot_view(*workspace, *views_, *writer_, last_fingerprint_);
  }
  ViewRecord view = writer_->write();
  if (!snapshot.artwork_json && last_view_ == view) return;  // the page shows it already
  last_view_ = view;
  outbox_->deliver(Publication{std::move(view.title), std::move(snapshot.artwork_json),
                               std::move(view.json)});
}

}  // namespace reelhaul
