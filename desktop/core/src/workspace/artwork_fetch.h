// Artwork fetching of a transfer controller: the recipient's logo, the poster and the
// distributor's logo, fetched on worker threads and posted back as
// ControllerEvent::ArtworkFetched.
//
// Threads: called under the Host lock; fetching itself runs on worker threads.
#pragma once

namespace reelhaul {

struct TransferController;
struct Workspace;

// Starts fetching the artwork that the controller's session names.
void start_image_fetch(TransferController& controller);

// Starts the artwork fetches of every controller of the workspace that needs them.
void refresh_images(Workspace& workspace);

}  // namespace reelhaul
