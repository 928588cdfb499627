#include "shell/model_views.h"

#include "lib/json.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_cache.h"
#include "view/view_json.h"

namespace reelhaul {
namespace {

// The publisher's View: rows and authorizations that did not change are kept between
// publications, and the JSON is written once the lock is released.
class CachedViewWriter final : public ViewWriter {
 public:
  void read(const Workspace& workspace) override { cache_.read(workspace); }
  ViewRecord write() override {
    std::vector<WrittenList> lists;
    std::string json = cache_.write(&lists);
    return {cache_.window_title(), std::move(json), std::move(lists)};
  }
  void give_back(std::string json) override { cache_.give_back(std::move(json)); }

 private:
  ViewCache cache_;
};

class ModelViewSource final : public ViewSource {
 public:
  ViewRecord view(const Workspace& workspace) const override {
    // Each row is written as it is built: no record per row is kept for the whole View.
    ViewText text = write_fresh_view(workspace);
    return {std::move(text.window_title), std::move(text.json)};
  }
  std::string artwork(const Workspace& workspace) const override {
    JsonWriter writer;
    write_record(writer, build_artwork(workspace));
    return writer.take();
  }
  std::uint64_t artwork_fingerprint(const Workspace& workspace) const override {
    return reelhaul::artwork_fingerprint(workspace);
  }
  std::unique_ptr<ViewWriter> view_writer() const override {
    return std::make_unique<CachedViewWriter>();
  }
};

}  // namespace

std::shared_ptr<const ViewSource> model_view_source() {
  return std::make_shared<ModelViewSource>();
}

}  // namespace reelhaul
