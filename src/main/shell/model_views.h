// The program's `ViewSource`: the view model's builders of the View and the Artwork, and the
// artwork fingerprint that decides when the images are sent again.
#pragma once

#include <memory>

#include "shell/view_snapshot.h"

namespace reelhaul {

std::shared_ptr<const ViewSource> model_view_source();

}  // namespace reelhaul
