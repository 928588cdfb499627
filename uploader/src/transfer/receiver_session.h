// The session of a transfer with the receiver's service: its base URL, the delivery id and the
// upload token, given directly or obtained once for a central grant and kept in a session file
// beside the state database, so reruns, restarts and status checks reuse it.
#pragma once

#include <filesystem>

#include "cloud/receiver_client.h"
#include "cloud/records.h"
#include "lib/error.h"
#include "lib/transfer_options.h"
#include "network/http_client.h"

namespace reelhaul {

// The session file of a state database: its last extension replaced by "session.json".
std::filesystem::path session_file_path(const std::filesystem::path& state_path);

// Reads a session file as a SavedSession.
Result<SavedSession> read_session_file(const std::filesystem::path& path);

// Direct mode (receiver, delivery and token in the options) or central mode (a saved session,
// else a new one traded for the options' grant and saved 0600 with an atomic write). May print
// "Destination: " and the company's name.
Result<ReceiverSession> open_receiver_session(const TransferOptions& options,
                                              const std::filesystem::path& state_path,
                                              const HttpClientPtr& http);

}  // namespace reelhaul
