// The records the page renders, read from the workspace under the host lock, through a
// `ViewSource` (the view model's builders in the program, a fake in tests).
//
// Threads: every call of a `ViewSource` is made with the workspace lock held (publisher
// thread, or the main thread for the "view" and "artwork" commands); pure reads. A
// `ViewWriter` belongs to the publisher thread: only its `read` needs the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/written_list.h"
#include "workspace/workspace.h"

namespace reelhaul {

// The View as JSON, with the window title it carries, and where its long lists' elements are
// when the writer tells (see WrittenList).
struct ViewRecord {
  std::string title;
  std::string json;
  std::vector<WrittenList> lists;
  bool operator==(const ViewRecord&) const = default;
};

// The View of successive publications, kept by the one thread that publishes: `read` takes
// what the View needs from the workspace under the lock, `write` gives the View outside it.
class ViewWriter {
 public:
  virtual ~ViewWriter() = default;
  // With the workspace lock held.
  virtual void read(const Workspace& workspace) = 0;
  // Without the lock: the View read last.
  virtual ViewRecord write() = 0;
  // The `json` of a record that `write` gave, once nothing points into it any more; a writer
  // may write the next View into its memory.
  virtual void give_back(std::string json) { (void)json; }
};

class ViewSource {
 public:
  virtual ~ViewSource() = default;
  virtual ViewRecord view(const Workspace& workspace) const = 0;
  // The Artwork as JSON.
  virtual std::string artwork(const Workspace& workspace) const = 0;
  // Changes whenever the artwork's images change.
  virtual std::uint64_t artwork_fingerprint(const Workspace& workspace) const = 0;
  // A writer for the publishing thread. This one builds the whole record with `view` while
  // the lock is held.
  virtual std::unique_ptr<ViewWriter> view_writer() const;
};

// What one publication takes from the workspace under the lock, besides what `views` read.
struct ViewSnapshot {
  std::optional<std::string> artwork_json;  // only when the images changed
};

// Reads the View into `views`, and builds the Artwork unless its fingerprint equals
// `last_fingerprint`, which is updated when the Artwork is built.
ViewSnapshot snapshot_view(const Workspace& workspace, const ViewSource& source, ViewWriter& views,
                           std::optional<std::uint64_t>& last_fingerprint);

}  // namespace reelhaul
