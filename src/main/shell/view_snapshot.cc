#include "shell/view_snapshot.h"

namespace reelhaul {

ViewSnapshot snapshot_view(const Workspace& workspace, const ViewSource& source,
                           std::optional<std::uint64_t>& last_fingerprint) {
  ViewSnapshot snapshot;
  const std::uint64_t fingerprint = source.artwork_fingerprint(workspace);
  if (!last_fingerprint || *last_fingerprint != fingerprint) {
    last_fingerprint = fingerprint;
    snapshot.artwork_json = source.artwork(workspace);
  }
  ViewRecord view = source.view(workspace);
  snapshot.title = std::move(view.title);
  snapshot.view_json = std::move(view.json);
  return snapshot;
}

}  // namespace reelhaul
