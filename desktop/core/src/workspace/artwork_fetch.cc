/*
 * Turns a transfer controller's session summary into image fetches on the shared
 * ArtworkFetchQueue, and turns each finished fetch back into a controller event. Every job carries
 * the controller's ticket and the `image_epoch` in force when it was queued. Raising the epoch
 * makes every job still waiting stale, so the queue drops it before it runs. `refresh_images`
 * raises the epoch only when the recipient logo's address really changes. The worker side
 * (`run_fetch_artwork`, `artwork_event`) owns copies of everything it needs and reaches the
 * controller only by posting.
 */
#include "workspace/artwork_fetch.h"

#include <memory>
#include <utility>

#include "workspace/artwork_fetch_queue.h"
#include "workspace/image_data_url.h"
#include "workspace/image_fetch.h"
#include "workspace/transfer_controller.h"
#include "workspace/workspace.h"

namespace reelhaul {

namespace {

// Creates the ticket on first use and returns the controller's own pointer by reference, so the
// controller stays its owner while queued jobs keep only weak references to it.
std::shared_ptr<ArtworkTicket>& ticket_of(TransferController& controller) {
  if (!controller.artwork_ticket) controller.artwork_ticket = std::make_shared<ArtworkTicket>();
  return controller.artwork_ticket;
}

}  // namespace

ArtworkAddresses artwork_addresses(const TransferController& controller) {
  if (!controller.session) return {};
  const SessionSummary& session = *controller.session;
  return {
      .logo = controller.logo_url ? controller.logo_url : session.company.logo_url(),
      .poster = session.context.poster_url,
      .distributor_logo = session.context.distributor_logo_url,
  };
}

void start_image_fetch(TransferController& controller) {
  if (!controller.session) return;
  auto& ticket = ticket_of(controller);
  // The ticket must carry the new epoch before any job is submitted under it; otherwise `take`
  // would see a mismatch and drop the fresh jobs as stale.
  ticket->epoch = controller.image_epoch;
  ArtworkAddresses addresses = artwork_addresses(controller);
  // `addresses` is a local copy, so the pointers let each present address be moved into its job
  // without touching the controller's own fields.
  const std::pair<ArtworkImage, std::optional<std::string>*> images[] = {
      {ArtworkImage::RecipientLogo, &addresses.logo},
      {ArtworkImage::Poster, &addresses.poster},
      {ArtworkImage::DistributorLogo, &addresses.distributor_logo},
  };
  for (const auto& [image, address] : images) {
    // An image with no address gets no job, and its event never arrives.
    if (!*address) continue;
    ArtworkFetchJob job{
        .events = controller.events.sender,
        .notifier = controller.notifier,
        .address = std::move(**address),
        .epoch = controller.image_epoch,
        .allow_http = controller.config.allow_http,
        .image = image,
    };
    ArtworkFetchQueue::shared().submit(ticket, job.epoch,
                                       [job = std::move(job)] { run_fetch_artwork(job); });
  }
}

void refresh_images(TransferController& controller, std::optional<std::string> logo_address) {
  // An unchanged partner logo, including none both times, costs nothing at all.
  if (logo_address == controller.logo_url) return;
  // A listed partner's logo is usually the company's own, which the session's first fetch
  // already used. Raising the epoch for the same picture would hide the images shown and
  // start the page's card afresh under the person's hands (a click between press and
  // release, a field's focus), and fetch all three images again for nothing.
  const std::optional<std::string> in_use = artwork_addresses(controller).logo;
  controller.logo_url = std::move(logo_address);
  // Without a session the address is only remembered; the next `start_image_fetch` will pick it up
  // through `artwork_addresses`.
  if (!controller.session) return;
  // For example, with no `logo_url` set and a company logo at address A, a partner logo also at A
  // leaves the effective logo at A, so nothing is refetched.
  if (artwork_addresses(controller).logo == in_use) return;
  // The new epoch makes every queued job of this controller stale, and it marks any event still in
  // flight with the old epoch as out of date.
  ++controller.image_epoch;
  ++controller.image_revision;
  controller.logo_image.reset();
  start_image_fetch(controller);
}

void show_artwork_first(Workspace& workspace) {
  // On any other screen, the earlier on-screen mark is left as it is.
  if (!workspace.screen.is(ScreenKind::Transfer)) return;
  ArtworkFetchQueue::shared().put_on_screen(ticket_of(selected_controller(workspace)));
}

void run_fetch_artwork(const ArtworkFetchJob& job) {
  auto data_url = fetch_image(job.address, job.allow_http);
  // A failed fetch posts nothing, so the image simply stays absent.
  if (!data_url) return;
  (void)post_event(job.events, job.notifier,
                   artwork_event(job.epoch, job.image, std::move(*data_url)));
}

ControllerEvent artwork_event(std::uint64_t epoch, ArtworkImage image, std::string data_url) {
  ControllerEvent::ArtworkFetched fetched;
  fetched.image = image;
  // The thumbnail is built from `data_url` before it is moved into the event; reversing these two
  // lines would hand the thumbnail an empty string.
  if (image == ArtworkImage::Poster) fetched.thumbnail = jpeg_data_url(data_url);
  fetched.data_url = std::move(data_url);
  fetched.epoch = epoch;
  return fetched;
}

}  // namespace reelhaul
