/*
 * Gives every ViewSource a default writer that builds the whole View record while the lock is
 * held, and takes one publication's snapshot: the Artwork only when its fingerprint changed, and
 * the View through the writer's read.
 */
#include "shell/view_snapshot.h"

namespace reelhaul {
namespace {

// The whole View built under the lock, kept until it is asked for.
class WholeViewWriter final : public ViewWriter {
 public:
  explicit WholeViewWriter(const ViewSource& source) : source_(source) {}
  void read(const Workspace& workspace) override { view_ = source_.view(workspace); }
  ViewRecord write() override { return std::move(view_); }

 private:
  const ViewSource& source_;
  ViewRecord view_;
};

}  // namespace

std::unique_ptr<ViewWriter> ViewSource::view_writer() const {
  return std::make_unique<WholeViewWriter>(*this);
}

ViewSnapshot snapshot_view(const Workspace& workspace, const ViewSource& source, ViewWriter& views,
                           std::optional<std::uint64_t>& last_fingerprint) {
  ViewSnapshot snapshot;
  const std::uint64_t fingerprint = source.artwork_fingerprint(workspace);
  // With no fingerprint yet, as on the first publication, the Artwork is always built; after that,
  // an equal fingerprint leaves artwork_json empty and the stored value untouched.
  if (!last_fingerprint || *last_fingerprint != fingerprint) {
    last_fingerprint = fingerprint;
    snapshot.artwork_json = source.artwork(workspace);
  }
  views.read(workspace);
  return snapshot;
}

}  // namespace reelhaul
