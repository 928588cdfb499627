/*
 * Keeps at most one pending publication under a mutex and posts one main-loop task to flush it.
 * Deliver merges into the pending publication; flush takes it out and clears scheduled_, so the
 * next deliver posts again.
 */
#include "shell/publication_outbox.h"

namespace reelhaul {

std::shared_ptr<PublicationOutbox> PublicationOutbox::create(std::weak_ptr<Toolkit> toolkit) {
  // Built with new because the constructor is private; shared ownership is needed for
  // shared_from_this.
  return std::shared_ptr<PublicationOutbox>(new PublicationOutbox(std::move(toolkit)));
}

void PublicationOutbox::deliver(Publication publication) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // A newer publication without artwork inherits the pending artwork, so the page still gets
    // images it has not yet received.
    if (pending_ && !publication.artwork_json)
      publication.artwork_json = std::move(pending_->artwork_json);
    pending_ = std::move(publication);
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (!schedule) return;
  auto toolkit = toolkit_.lock();
  if (!toolkit) return;
  toolkit->post([self = shared_from_this()] { self->flush(); });
}

void PublicationOutbox::flush() {
  std::optional<Publication> publication;
  {
    std::lock_guard lock(mutex_);
    publication.swap(pending_);
    scheduled_ = false;
  }
  auto toolkit = toolkit_.lock();
  if (!toolkit || !publication) return;
  // The title first, then the artwork, then the view that may refer to it. A title the
  // window refused is tried again with the next publication.
  if (publication->title != last_title_ && toolkit->set_title(publication->title)) {
    last_title_ = publication->title;
  }
  if (publication->artwork_json) toolkit->emit("artwork", *publication->artwork_json);
  if (publication->view_revision.whole) {
    toolkit->emit_revision("view", publication->view_revision);
  } else {
    toolkit->emit("view", publication->view_json);
  }
}

void PublicationOutbox::request_close() {
  auto toolkit = toolkit_.lock();
  if (!toolkit) return;
  // The task holds only a weak reference, so it does not keep the toolkit alive and does nothing
  // once the toolkit is gone.
  std::weak_ptr<Toolkit> weak = toolkit_;
  toolkit->post([weak] {
    if (auto target = weak.lock()) target->close_main_window();
  });
}

}  // namespace reelhaul
