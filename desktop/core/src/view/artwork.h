// The `Artwork` record (the images the page shows), the generation that pairs an Artwork with
// the views it belongs to, and the fingerprint by which the publisher decides whether a new
// Artwork must be sent. Both numbers are SipHash-1-3 with the zero key over a byte stream of
// 64-bit integers (8 bytes, least significant first), texts (their bytes, then 0xFF) and
// optional values (the integer 1 and the value, or the integer 0 alone).
//
// Threads: called with the Host lock held; they read the workspace and change nothing.
#pragma once

#include <cstdint>

#include "view/view_records.h"
#include "workspace/workspace.h"

namespace reelhaul {

// The images of the shown session (while its controller holds a session summary), this
// generation, and the thumbnails of every session in list order.
Artwork build_artwork(const Workspace& workspace);

// The hash of the shown session's id and image epoch, or of the text "list" when no session is
// shown, cut to its lowest 53 bits (so that the page reads it exactly).
std::uint64_t artwork_generation(const Workspace& workspace);

// Changes whenever a new Artwork has something new to show: the generation, the shown
// session's image revision, or a thumbnail key of any session.
std::uint64_t artwork_fingerprint(const Workspace& workspace);

}  // namespace reelhaul
