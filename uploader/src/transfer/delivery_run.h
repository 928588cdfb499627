// The body of a transfer once the session, the state database and the journal are open: the
// delivery's state, the scan and source checks, the manifest, every missing part, each file's
// and the delivery's completion, and the wait for the receiver's verification. Every step is
// resumable from the state database and the receiver's own record of files and parts.
#pragma once

#include <filesystem>
#include "cloud/receiver_client.h"
#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "lib/transfer_options.h"
#include "network/http_client.h"
#include "transfer/state_db.h"

namespace reelhaul {

inline constexpr std::uint64_t kMinPartSize = 5ull << 20;    // 5 MiB
inline constexpr std::uint64_t kMaxPartSize = 256ull << 20;  // 256 MiB

// `sink` is the engine's own sink (forward_event), which journals every event.
Status run_delivery(const ReceiverSession& session, const HttpClientPtr& http,
                    const TransferOptions& options, StateDb& state,
                    const std::filesystem::path& folder, const PauseFlag& pause,
                    const EventSink& sink);

}  // namespace reelhaul
