// What the desktop lists for a saved transfer session, without running a transfer: who
// receives and what, and, when asked, where the receiver says the delivery stands.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "cloud/records.h"
#include "lib/error.h"
#include "lib/transfer_options.h"

namespace reelhaul {

struct DeliveryStatus {
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  struct NotStarted {
    bool operator==(const NotStarted&) const = default;
  };
  struct Started {
    bool operator==(const Started&) const = default;
  };
  struct Verifying {
    bool operator==(const Verifying&) const = default;
  };
  struct Received {
    bool operator==(const Received&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Unknown, NotStarted, Started, Verifying, Received, Failed> value;
  bool operator==(const DeliveryStatus&) const = default;
};

struct SessionSummary {
  Company company;
  BusinessContext context;
  DeliveryStatus status;
  bool operator==(const SessionSummary&) const = default;
};

// The status that a receiver's record of a delivery stands for.
DeliveryStatus delivery_status_of(const ReceiverDelivery& delivery);

// Reads the session file beside the state database; status Unknown. No request.
Result<SessionSummary> load_saved_session(const std::filesystem::path& state_path);

// Makes sure a receiver session exists for the options (reusing a saved one, else requesting
// one for the options' invitation and grant), then asks the receiver once for the delivery's
// state. Whatever goes wrong with that one request gives status Unknown, never an error.
Result<SessionSummary> fetch_delivery_status(const TransferOptions& options);

}  // namespace reelhaul
