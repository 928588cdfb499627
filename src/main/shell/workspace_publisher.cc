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
  // A writer that says where its long lists are spares this thread the text's own way, whose
  // scans of every row cost milliseconds per publication with a long account.
  std::optional<ListedViewEncoder::Output> listed;
  if (!view.lists.empty()) {
    listed = listed_changes_.next(view.json, view.lists);
  } else {
    listed_changes_.reset();
  }
  std::optional<std::string> changes;
  std::shared_ptr<const std::string> whole;
  std::shared_ptr<const HeldPayload> held_changes, held_whole;
  bool same = false;
  if (listed) {
    same = last_json_ && view.title == last_title_ && listed->same;
    whole = same ? last_json_ : std::move(listed->whole);
    changes = std::move(listed->changes);
    held_changes = std::move(listed->held_changes);
    held_whole = std::move(listed->held_whole);
    changes_ = ChangeEncoder();  // its base is older than this View
  } else {
    std::string json = ascii_json(view.json);
    same = last_json_ && view.title == last_title_ && json == *last_json_;
    whole = same ? last_json_ : std::make_shared<const std::string>(std::move(json));
    changes = changes_.next(whole);
  }
  // Everything handed on is a copy by now: the next View is written into this text's memory,
  // already in use, rather than into pages the kernel must clear first.
  writer_->give_back(std::move(view.json));
  if (!snapshot.artwork_json && same) return;  // the page shows it already
  Revision revision{.number = ++last_number_, .whole = std::move(whole)};
  if (changes) {
    revision.base = last_number_ - 1;
    revision.changes = std::move(*changes);
    revision.held_changes = std::move(held_changes);
  }
  // A View found the same as the last one keeps that one's text; its held elements point into
  // a second copy, not worth keeping for the rare artwork that travels with it.
  if (!same) revision.held_whole = std::move(held_whole);
  last_title_ = view.title;
  last_json_ = revision.whole;
  outbox_->deliver(Publication{.title = std::move(view.title),
                               .artwork_json = std::move(snapshot.artwork_json),
                               .view_revision = std::move(revision)});
}

}  // namespace reelhaul
