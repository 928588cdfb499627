// The seam between the workspace and the upload engine: the three engine calls a transfer
// controller makes, plus one question about a session's state database. The program uses
// `real_engine()`; tests hand controllers a scripted engine (see testing's ScriptedEngine)
// so transfers run without a network.
//
// Threads: `run_transfer` and `fetch_delivery_status` block and run on worker threads only;
// `load_saved_session` and `records_parts` read local files and run under the Host lock.
// An implementation is shared by every controller and must accept calls from several
// threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "lib/transfer_options.h"
#include "transfer/saved_status.h"

namespace reelhaul {

class Engine {
 public:
  virtual ~Engine() = default;

  // One whole transfer, every event handed to `sink` in order; success also after a pause.
  [[nodiscard]] virtual Status run_transfer(const TransferOptions& options, const PauseFlag& pause,
                                            EventSink sink) = 0;
  // Opens or reuses the receiver session and reads the delivery's remote state.
  [[nodiscard]] virtual Result<SessionSummary> fetch_delivery_status(
      const TransferOptions& options) = 0;
  // Reads the session file beside the state database; no request, nothing written.
  [[nodiscard]] virtual Result<SessionSummary> load_saved_session(
      const std::filesystem::path& state_path) = 0;
  // Whether the state database records at least one uploaded part; false when there is no
  // database. Read only.
  [[nodiscard]] virtual Result<bool> records_parts(const std::filesystem::path& state_path) = 0;
};

using EnginePtr = std::shared_ptr<Engine>;

// The upload engine of this program.
EnginePtr real_engine();

}  // namespace reelhaul
