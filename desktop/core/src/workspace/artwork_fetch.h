// Artwork of a transfer controller: the recipient's logo (image 0), the film's poster (1) and
// the distributor's logo (2), fetched from the addresses its session summary names and posted
// back as ControllerEvent::ArtworkFetched, which the poll stores when its epoch is current.
//
// Every fetch runs through the program's one ArtworkFetchQueue (at most six at a time): a
// data folder of hundreds of sessions queues its images instead of starting hundreds of
// threads. A controller's `artwork_ticket` tells the queue its current `image_epoch`, so
// fetches that a newer summary or logo address made stale are dropped before they start;
// the session on the Transfer screen is fetched first (`show_artwork_first`).
//
// Threads: `start_image_fetch`, `refresh_images` and `show_artwork_first` run under the Host
// lock and never wait (the queue's own mutex is held only to add a job). `run_fetch_artwork`
// runs on a queue worker: it owns its arguments, touches no controller, and only posts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/channel.h"
#include "workspace/controller_event.h"
#include "workspace/notifier.h"

namespace reelhaul {

struct TransferController;
struct Workspace;

// The address of each image, in the order 0, 1, 2: the recipient logo is `logo_url` when set,
// else the text member "logo_url" of the company's branding object; the poster and the
// distributor logo come from the session's business context. None without a session.
struct ArtworkAddresses {
  std::optional<std::string> logo;
  std::optional<std::string> poster;
  std::optional<std::string> distributor_logo;
};
ArtworkAddresses artwork_addresses(const TransferController& controller);

// Queues the fetch of every image that has an address, under the current `image_epoch`.
// Nothing without a session summary.
void start_image_fetch(TransferController& controller);

// A listed delivery's partner logo (none when it has none): when it differs from `logo_url`,
// remembers it and, with a session whose logo address this changes, raises `image_epoch` and
// `image_revision`, clears `logo_image` and fetches all three images again.
void refresh_images(TransferController& controller, std::optional<std::string> logo_address);

// Lets the images of the session on the Transfer screen go before every other waiting fetch.
void show_artwork_first(Workspace& workspace);

// What one fetch owns.
struct ArtworkFetchJob {
  Sender<ControllerEvent> events;
  Notifier notifier;
  std::string address;
  std::uint64_t epoch = 0;
  bool allow_http = false;
  ArtworkImage image = ArtworkImage::RecipientLogo;
};

// The body of one fetch: fetches the image and posts its event (then notifies); a failure
// posts nothing.
void run_fetch_artwork(const ArtworkFetchJob& job);

// The event of a fetched image; the poster's carries its list thumbnail when one can be made.
ControllerEvent artwork_event(std::uint64_t epoch, ArtworkImage image, std::string data_url);

}  // namespace reelhaul
