// `ControllerEvent`: a message from a worker thread to one transfer controller, posted on the
// controller's own channel (16 places) and applied by the poll under the Host lock. The
// variants' order is fixed.
//
// Threads: `post_event` runs on worker threads; it waits while 16 events are queued (a slow
// poll slows the transfer instead of losing events), then wakes the publisher. It never takes
// the Host lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "lib/transfer_contract.h"
#include "transfer/saved_status.h"
#include "workspace/channel.h"
#include "workspace/notifier.h"
#include "workspace/updater.h"

namespace reelhaul {

// Why the check of a saved delivery failed: the network issue, a refusal (HTTP 401, 403, 404,
// 409 or 410), or anything else.
enum class DeliveryCheckFailure : std::uint8_t {
  Offline = 0,
  Unreachable = 1,
  Blocked = 2,
  Refused = 3,
  Other = 4,
};

// Which fetched image an artwork event carries.
enum class ArtworkImage : std::uint8_t { RecipientLogo = 0, Poster = 1, DistributorLogo = 2 };

struct ControllerEvent {
  struct SavedDeliveryChecked {
    std::expected<SessionSummary, DeliveryCheckFailure> outcome;
  };
  struct Upload {
    TransferEvent event;
  };
  struct TransferEnded {
    bool ok = false;
  };
  struct AuthorizationUnavailable {};
  struct UpdateChecked {
    UpdateCheckOutcome outcome;
  };
  struct ArtworkFetched {
    ArtworkImage image = ArtworkImage::RecipientLogo;
    std::string data_url;
    std::optional<std::string> thumbnail;
    std::uint64_t epoch = 0;
  };

  using Value = std::variant<SavedDeliveryChecked, Upload, TransferEnded, AuthorizationUnavailable,
                             UpdateChecked, ArtworkFetched>;
  Value value;

  template <class V>
  ControllerEvent(V v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  std::size_t index() const { return value.index(); }
};

inline constexpr std::size_t kControllerEventCapacity = 16;

// Sends the event (waiting while the channel is full) and, when it was delivered, calls the
// notifier. A channel whose controller is gone drops the event and calls nothing.
inline bool post_event(const Sender<ControllerEvent>& events, const Notifier& notifier,
                       ControllerEvent event) {
  if (!events.send(std::move(event))) return false;
  notifier();
  return true;
}

}  // namespace reelhaul
