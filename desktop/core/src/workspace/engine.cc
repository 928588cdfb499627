/*
 * Connects the workspace to the transfer code: RealEngine passes three calls straight to the
 * transfer functions and answers the parts question itself with a read-only SQLite look at the
 * state database. real_engine hands every caller one shared instance, made on first use.
 */
#include "workspace/engine.h"

#include <fcntl.h>

#include <system_error>

#include "lib/regular_file.h"
#include "lib/sqlite.h"
#include "transfer/transfer_run.h"

namespace reelhaul {
namespace {

class RealEngine final : public Engine {
 public:
  Status run_transfer(const TransferOptions& options, const PauseFlag& pause,
                      EventSink sink) override {
    return reelhaul::run_transfer(options, pause, std::move(sink));
  }
  Result<SessionSummary> fetch_delivery_status(const TransferOptions& options) override {
    return reelhaul::fetch_delivery_status(options);
  }
  Result<SessionSummary> load_saved_session(const std::filesystem::path& state_path) override {
    return reelhaul::load_saved_session(state_path);
  }
  Result<bool> records_parts(const std::filesystem::path& state_path) override {
    // Only a regular file goes to SQLite: its first read of a FIFO left in the state
    // database's place would wait for ever.
    auto file = open_regular_file(state_path, O_RDONLY);
    if (!file) return std::unexpected(std::move(file.error()));
    // An empty result (nothing usable at that path) answers false without opening SQLite, the same
    // as a missing database.
    if (!*file) return false;
    auto db = SqliteDb::open(state_path);
    if (!db) return std::unexpected(db.error());
    // A writer holding the database lock is waited on up to this timeout instead of failing the
    // question at once.
    if (auto s = db->set_busy_timeout(2000); !s) return std::unexpected(s.error());
    auto table = db->query_text("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                {"parts"});
    if (!table) return std::unexpected(table.error());
    // No parts table means no part was ever recorded.
    if (!*table) return false;
    auto part = db->query_text("SELECT file_id FROM parts LIMIT 1");
    if (!part) return std::unexpected(part.error());
    // One row is enough: true when the parts table holds any row at all.
    return part->has_value();
  }
};

}  // namespace

EnginePtr real_engine() {
  static const EnginePtr engine = std::make_shared<RealEngine>();
  return engine;
}

}  // namespace reelhaul
