#include "shell/model_views.h"

#include "lib/json.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_json.h"

namespace reelhaul {
namespace {

class ModelViewSource final : public ViewSource {
 public:
  ViewRecord view(const Workspace& workspace) const override {
    View view = build_view(workspace);
    JsonWriter writer;
    write_record(writer, view);
    return {std::move(view.window_title), writer.take()};
  }
  std::string artwork(const Workspace& workspace) const override {
    JsonWriter writer;
    write_record(writer, build_artwork(workspace));
    return writer.take();
  }
  std::uint64_t artwork_fingerprint(const Workspace& workspace) const override {
    return reelhaul::artwork_fingerprint(workspace);
  }
};

}  // namespace

std::shared_ptr<const ViewSource> model_view_source() {
  return std::make_shared<ModelViewSource>();
}

}  // namespace reelhaul
