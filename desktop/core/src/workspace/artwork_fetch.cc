#include "workspace/artwork_fetch.h"

namespace reelhaul {

// Artwork is not fetched yet: the controllers show their sessions without images.
void start_image_fetch(TransferController& /*controller*/) {}

void refresh_images(Workspace& /*workspace*/) {}

}  // namespace reelhaul
