// One transfer request, built by the caller and only read by the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cloud/records.h"
#include "lib/clock.h"

namespace reelhaul {

struct TransferOptions {
  // At most this many parts not yet on the receiver are uploaded by one run; then it pauses.
  std::optional<std::uint64_t> max_new_parts;
  // Largest accepted package size in bytes.
  std::optional<std::uint64_t> max_bytes;
  // The package folder.
  std::filesystem::path folder;
  // The state database; the session and journal files are its siblings.
  std::filesystem::path state;
  // Names the sending application; the engine appends the platform (`describe_client`).
  std::string client;
  // Direct mode: the receiver's base URL and delivery id.
  std::optional<std::string> receiver;
  std::optional<std::string> delivery;
  // Central mode: the central service, the invitation and its authorization.
  std::optional<std::string> central;
  std::optional<std::string> invitation;
  std::optional<Grant> grant;
  // Direct mode: the receiver's bearer token.
  std::optional<std::string> upload_token;
  // Service and storage URLs may use http as well as https.
  bool allow_http = false;
  // Check the package and its SHA-1 hashes locally before sending.
  bool local_validation = true;
  // The clock every wait of the transfer sleeps on; absent means the real clock. Tests set a
  // fake one so that retry and verification waits take no real time.
  std::shared_ptr<Clock> clock;
};

}  // namespace reelhaul
