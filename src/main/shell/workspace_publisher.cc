#include "shell/workspace_publisher.h"

#include "shell/ascii_json.h"
#include "workspace/poll.h"

namespace reelhaul {

bool any_controller_busy(const Workspace& workspace) {
  if (workspace.front.busy()) return true;
  for (const SessionEntry& entry : workspace.sessions) {
    if (entry.controller.busy()) return true;
  }
  return false;
}

PollChanges WorkspacePublisher::tick() {
  bool close = false;
  PollChanges changes = PollChanges::None;
  {
    auto workspace = host_->lock();
    changes = poll_workspace(*workspace);
    const bool picker_open = host_->dialog_open.load();
    close = workspace->quit_pending && !any_controller_busy(*workspace) && !picker_open;
  }
  if (host_->take_shell_change()) changes = PollChanges::Other;
  if (close) outbox_->request_close();
  return changes;
}

void WorkspacePublisher::publish() {
  if (host_->window_hidden.load()) return;
  ViewSnapshot snapshot;
  {
    auto workspace = host_->lock();
    snapshot = snapshot_view(*workspace, *views_, *writer_, last_fingerprint_);
  }
  ViewRecord view = writer_->write();
  std::string json = ascii_json(view.json);
  const bool same = last_json_ && view.title == last_title_ && json == *last_json_;
  if (!snapshot.artwork_json && same) return;  // the page shows it already
  Revision revision{.number = ++last_number_};
  if (same) {
    revision.whole = last_json_;
  } else {
    revision.whole = std::make_shared<const std::string>(std::move(json));
  }
  if (auto changes = changes_.next(revision.whole)) {
    revision.base = last_number_ - 1;
    revision.changes = std::move(*changes);
  }
  last_title_ = view.title;
  last_json_ = revision.whole;
  outbox_->deliver(Publication{.title = std::move(view.title),
                               .artwork_json = std::move(snapshot.artwork_json),
                               .view_revision = std::move(revision)});
}

}  // namespace reelhaul
