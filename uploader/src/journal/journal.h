// The event journal of a transfer: coded rows in a small SQLite database beside the state
// database, shipped to the receiver's service in batches until it acknowledges them. Nothing
// here reports a failure to record or ship: the journal must never stop a transfer.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/sqlite.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

struct JournalEntry {
  std::int64_t at = 0;
  std::string level;
  std::string code;
  std::string message;
  std::string data;
};

// Sends one batch body ({"entries": [...]}) to the receiver; true when the receiver answered
// with a 2xx status. Built by attach_journal_sender; tests may set their own.
using JournalPoster = std::function<bool(const std::string& body)>;

class Journal {
 public:
  // `folder` is the source folder, whose path messages hide behind its last component.
  Journal(SqliteDb db, const std::filesystem::path& folder);
  Journal(Journal&&) = default;
  Journal& operator=(Journal&&) = default;

  SqliteDb& sql() { return db_; }
  void set_poster(JournalPoster poster) { poster_ = std::move(poster); }
  bool has_sender() const { return static_cast<bool>(poster_); }

  // Queues an entry (message with the folder path masked, cut to 500 characters) and
  // persists the queue. `data` must be a JSON object.
  void record(std::string_view level, std::string_view code, std::string_view message,
              const Json& data);
  // Inserts queued entries, oldest first, until one fails; that one and the rest stay queued.
  void persist();
  // Records the event's row, if it has one, and ships (except after a network wait).
  void record_event(const TransferEvent& event);
  // Records "transfer.error" for the error that ended a run, then ships.
  void record_error(const Error& error);
  // Ships unsent rows in batches of 20 while batches come back full and acknowledged.
  void flush();

  std::size_t queued() const { return queue_.size(); }

 private:
  bool insert_is_ready();

  SqliteDb db_;
  SqliteStatement insert_;    // prepared once, kept with the connection
  std::string folder_bytes_;  // the path as the file system has it
  std::string folder_path_;   // the same as text (invalid UTF-8 replaced)
  std::string folder_name_;
  JournalPoster poster_;
  std::deque<JournalEntry> queue_;
  std::optional<NetworkIssue> last_issue_;
  std::uint64_t last_completed_ = 0;
};

// The journal database path for a state database path: its last extension replaced by
// "journal.sqlite".
std::filesystem::path journal_path(const std::filesystem::path& state_path);

extern const char kJournalSchema[];

// Opens (creating when missing) the journal beside the state database.
Result<Journal> open_journal(const std::filesystem::path& state_path,
                             const std::filesystem::path& source_folder);

// Free-function forms of the journal's operations.
inline void record_journal_entry(Journal& journal, std::string_view level, std::string_view code,
                                 std::string_view message, const Json& data) {
  journal.record(level, code, message, data);
}
inline void persist_journal_entries(Journal& journal) {
  journal.persist();
}
inline void journal_event(Journal& journal, const TransferEvent& event) {
  journal.record_event(event);
}
inline void journal_error(Journal& journal, const Error& error) {
  journal.record_error(error);
}
inline void flush_journal(Journal& journal) {
  journal.flush();
}

// One stored row as the object that is shipped; a data text that is not JSON becomes null.
Json journal_row_json(std::int64_t seq, std::int64_t at, std::string_view level,
                      std::string_view code, std::string_view message, std::string_view data);

// The engine's own sink for one run: journals each event, then hands it to `sink`.
EventSink forward_event(Journal& journal, EventSink sink);

// Reports a failed source check as ValidationFailed (stage Source) unless it is a pause, and
// gives the error back unchanged.
Error report_source_error(const EventSink& sink, Error error);

// The lower-case name of a network issue used on the wire ("offline"...).
std::string_view network_issue_code(NetworkIssue issue);

}  // namespace reelhaul
