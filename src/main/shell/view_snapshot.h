// The records the page renders, read from the workspace under the host lock, through a
// `ViewSource` (the view model's builders in the program, a fake in tests).
//
// Threads: every call is made with the workspace lock held (publisher thread, or the main
// thread for the "view" and "artwork" commands). Pure reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/workspace.h"

namespace reelhaul {

// The View as JSON, with the window title it carries.
struct ViewRecord {
  std::string title;
  std::string json;
};

class ViewSource {
 public:
  virtual ~ViewSource() = default;
  virtual ViewRecord view(const Workspace& workspace) const = 0;
  // The Artwork as JSON.
  virtual std::string artwork(const Workspace& workspace) const = 0;
  // Changes whenever the artwork's images change.
  virtual std::uint64_t artwork_fingerprint(const Workspace& workspace) const = 0;
};

// What one publication takes from the workspace.
struct ViewSnapshot {
  std::string title;  // the view's window title
  std::string view_json;
  std::optional<std::string> artwork_json;  // only when the images changed
};

// Builds the View, and the Artwork unless its fingerprint equals `last_fingerprint`, which is
// updated when the Artwork is built.
ViewSnapshot snapshot_view(const Workspace& workspace, const ViewSource& source,
                           std::optional<std::uint64_t>& last_fingerprint);

}  // namespace reelhaul
