/*
 * Turns transfer events and errors into coded journal rows, keeps them in a SQLite table and ships
 * them to the receiver in batches. Each record first goes to an in-memory queue, with the source
 * folder path masked and the message cut. persist then moves queued entries into the table through
 * one prepared insert, stopping at the first failure so the failed entry and those after it stay
 * queued in order. flush reads unsent rows in seq order, twenty at a time, posts each batch
 * through the poster and marks the rows sent only when the poster reports success. No failure
 * reaches the caller: unsent work waits in the queue or the table for a later persist or flush.
 */
#include "journal/journal.h"

#include <chrono>
#include <type_traits>

#include "lib/unicode.h"
#include "transfer/path_text.h"

namespace reelhaul {
namespace {

// Messages are cut to this many characters (code points, not bytes) by first_chars.
constexpr std::size_t kMaxMessageChars = 500;
// Rows per shipped batch; a batch that comes back this full means more unsent rows may remain, so
// flush goes round again.
constexpr int kBatchRows = 20;

constexpr char kInsertRow[] =
    "INSERT INTO journal (at, level, code, message, data)\n"
    "                     VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char kSelectUnsent[] =
    "SELECT seq, at, level, code, message, data FROM journal\n"
    "             WHERE sent = 0 ORDER BY seq LIMIT ?1";

// Milliseconds since the Unix epoch by the wall clock; a clock set before the epoch gives 0
// instead of a negative time.
std::int64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Replaces every occurrence of `from`, searching on after each inserted `to` so the replacement is
// never searched again; an empty `from` would match at every position, so it does nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The first `limit` characters; a byte that does not start a valid sequence counts as one.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
    // When no valid sequence starts at pos, the loop steps one byte itself, so that byte still
    // counts as one character.
    if (!next_code_point(text, pos)) ++pos;
  }
  // pos is a byte offset, so the result is a prefix of the original bytes; text shorter than the
  // limit comes back whole.
  return text.substr(0, pos);
}

Json strings(const std::vector<std::string>& items) {
  Json array = Json::array();
  for (const auto& s : items) array.push_back(s);
  return array;
}

// One journal row before masking and cutting; level and code are set only from string literals in
// record_event, which last for the whole program.
struct Row {
  const char* level;
  const char* code;
  std::string message;
  Json data = Json::object();
};

}  // namespace

std::string_view network_issue_code(NetworkIssue issue) {
  switch (issue) {
    case NetworkIssue::Offline:
      return "offline";
    case NetworkIssue::Unreachable:
      return "unreachable";
    case NetworkIssue::Blocked:
      return "blocked";
  }
  // Reached only for a value outside the three named issues, which is then reported as offline.
  return "offline";
}

const char kJournalSchema[] =
    "CREATE TABLE IF NOT EXISTS journal (\n"
    "                seq INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL,\n"
    "                level TEXT NOT NULL, code TEXT NOT NULL, message TEXT NOT NULL,\n"
    "                data TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0\n"
    "            );";

// replace_extension swaps only the last extension, so state.db becomes state.journal.sqlite; a
// name with no extension gets .journal.sqlite added.
std::filesystem::path journal_path(const std::filesystem::path& state_path) {
  std::filesystem::path p = state_path;
  p.replace_extension("journal.sqlite");
  return p;
}

// Keeps the folder both as native bytes and as text, plus its last component for the mask that
// record puts in place of either.
Journal::Journal(SqliteDb db, const std::filesystem::path& folder)
    : db_(std::move(db)),
      folder_bytes_(folder.native()),
      folder_path_(path_text(folder)),
      folder_name_(path_text(folder.filename())) {}

Result<Journal> open_journal(const std::filesystem::path& state_path,
                             const std::filesystem::path& source_folder) {
  auto db = SqliteDb::open(journal_path(state_path), "journal");
  if (!db) return std::unexpected(db.error());
  // A zero busy timeout makes a locked database fail at once instead of waiting; the insert or
  // select then fails and entries wait for a later persist or flush.
  if (auto s = db->set_busy_timeout(0); !s) return std::unexpected(s.error());
  // The schema uses IF NOT EXISTS, so reopening an existing journal keeps its rows, sent or not.
  if (auto s = db->exec(kJournalSchema); !s) return std::unexpected(s.error());
  return Journal(std::move(*db), source_folder);
}

void Journal::record(std::string_view level, std::string_view code, std::string_view message,
                     const Json& data) {
  std::string text(message);
  // A message can hold the path as the file system gave it or as text; when the path is not
  // valid UTF-8 the two differ, and both must be hidden.
  const std::string mask = "<" + folder_name_ + ">";
  // Example: with folder /media/in/Film, the message "cannot read /media/in/Film/a.mxf" becomes
  // "cannot read <Film>/a.mxf".
  replace_all(text, folder_bytes_, mask);
  // The text form is only searched when it differs, so a path that is valid UTF-8 is not replaced
  // twice.
  if (folder_path_ != folder_bytes_) replace_all(text, folder_path_, mask);
  // Masking runs before the cut, so a path is never split and left partly visible; null data
  // becomes an empty object, so each stored data text is a JSON object.
  queue_.push_back(JournalEntry{now_millis(), std::string(level), std::string(code),
                                first_chars(text, kMaxMessageChars),
                                write_json(data.is_null() ? Json::object() : data)});
  // Persisting at once means an entry waits in memory only while the database refuses it.
  persist();
}

void Journal::persist() {
  while (!queue_.empty()) {
    // Without a prepared insert nothing can be written; the whole queue stays for the next call.
    if (!insert_is_ready()) return;
    const JournalEntry& e = queue_.front();
    // reset clears the previous run so the one prepared statement serves each entry in turn.
    insert_.reset();
    bool ok = insert_.bind_int64(1, e.at) && insert_.bind_text(2, e.level) &&
              insert_.bind_text(3, e.code) && insert_.bind_text(4, e.message) &&
              insert_.bind_text(5, e.data) && insert_.run();
    // The failed entry stays at the front, so the next persist retries it before anything newer.
    if (!ok) return;
    queue_.pop_front();
  }
}

// Prepares the insert on first need and keeps it; a failed prepare is tried again on the next
// persist.
bool Journal::insert_is_ready() {
  if (insert_.ready()) return true;
  auto stmt = db_.prepare(kInsertRow);
  if (!stmt) return false;
  insert_ = std::move(*stmt);
  return true;
}

void Journal::record_event(const TransferEvent& event) {
  std::optional<Row> row;
  // Cleared only for a network wait row, which is stored and then goes out with a later flush
  // instead of now.
  bool ship = true;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        using T = TransferEvent;
        if constexpr (std::is_same_v<E, T::SourceCheckStarted>) {
          row = Row{"info", "source_check.started", ""};
        } else if constexpr (std::is_same_v<E, T::SourceCheckPassed>) {
          row = Row{"info", "source_check.passed", ""};
        } else if constexpr (std::is_same_v<E, T::SourceCheckSkipped>) {
          row = Row{"warning", "source_check.skipped", "Source check disabled by the user"};
        } else if constexpr (std::is_same_v<E, T::InventoryReady>) {
          row = Row{"info", "inventory.ready", ""};
          row->data["file_count"] = e.file_count;
          row->data["total_bytes"] = e.total_bytes;
        } else if constexpr (std::is_same_v<E, T::FactsReady>) {
          row = Row{"info", "inventory.content_kinds", ""};
          const DcpFacts& f = e.facts;
          row->data["kind"] = f.kind;
          row->data["kinds"] = strings(f.content_kinds);
          row->data["audio_languages"] = strings(f.audio_languages);
          row->data["subtitle_languages"] = strings(f.subtitle_languages);
          Json durations = Json::array();
          for (auto d : f.durations) durations.push_back(d);
          row->data["durations_secs"] = std::move(durations);
          Json versions = Json::array();
          for (auto v : f.versions) versions.push_back(version_kind_code(v));
          row->data["versions"] = std::move(versions);
          row->data["total_bytes"] = f.dcp_bytes;
        } else if constexpr (std::is_same_v<E, T::Ignored>) {
          row = Row{"info", "inventory.ignored", ""};
          row->data["count"] = e.count;
          row->data["paths"] = strings(e.paths);
        } else if constexpr (std::is_same_v<E, T::InCloud>) {
          row = Row{"warning", "inventory.in_cloud", ""};
          row->data["count"] = e.count;
          row->data["bytes"] = e.bytes;
          row->data["paths"] = strings(e.paths);
        } else if constexpr (std::is_same_v<E, T::CloudDownload>) {
          row = Row{"info", "source.cloud_download", e.path};
        } else if constexpr (std::is_same_v<E, T::Progress>) {
          // Logs a file only when the completed count rises: counts 3, 3, 4 give rows for 3 and 4,
          // and since last_completed_ starts at 0, a progress with 0 completed files gives none.
          if (e.completed_files > last_completed_) {
            last_completed_ = e.completed_files;
            row = Row{"info", "file.uploaded", e.path};
            row->data["completed_files"] = e.completed_files;
            row->data["size"] = e.file_size;
          }
        } else if constexpr (std::is_same_v<E, T::ValidationFailed>) {
          row = Row{"error", "validation.failed", e.message};
          // Any stage other than Arrival is reported as source.
          row->data["stage"] = e.stage == ValidationStage::Arrival ? "arrival" : "source";
        } else if constexpr (std::is_same_v<E, T::StorageRefused>) {
          // A refusal that will be retried is a warning; one that will not is an error.
          row = Row{e.retrying ? "warning" : "error", "storage.refused", e.path};
          row->data["part"] = e.part;
          row->data["http_status"] = e.http_status;
          row->data["retrying"] = e.retrying;
        } else if constexpr (std::is_same_v<E, T::ArrivalCheckStarted>) {
          row = Row{"info", "arrival_check.started", ""};
        } else if constexpr (std::is_same_v<E, T::DeliveryReceived>) {
          row = Row{"info", "delivery.received", ""};
        } else if constexpr (std::is_same_v<E, T::Paused>) {
          row = Row{"info", "transfer.paused", ""};
        } else if constexpr (std::is_same_v<E, T::NetworkWaiting>) {
          // Logs a wait only when the issue changes, so repeated Offline waits give one row;
          // NetworkRestored clears last_issue_ so the next wait is logged again.
          if (last_issue_ != e.issue) {
            last_issue_ = e.issue;
            row = Row{"warning", "network.waiting", ""};
            row->data["issue"] = network_issue_code(e.issue);
            row->data["retry_in_secs"] = e.retry_in_secs;
            row->data["waited_secs"] = e.waited_secs;
            ship = false;
          }
        } else if constexpr (std::is_same_v<E, T::NetworkRestored>) {
          last_issue_.reset();
          row = Row{"info", "network.restored", ""};
          row->data["waited_secs"] = e.waited_secs;
        }
        // HashProgress and ListingProgress are never journaled.
      },
      event.value);
  // Events with no row (the progress kinds, unchanged completion counts, repeated waits) end here
  // without recording or shipping.
  if (!row) return;
  record(row->level, row->code, row->message, row->data);
  if (ship) flush();
}

void Journal::record_error(const Error& error) {
  Json data = Json::object();
  // Both keys are always present, null when the error holds no such part, so each transfer.error
  // row has the same shape.
  if (const auto* n = error.find<NetworkError>()) {
    data["network_issue"] = network_issue_code(n->issue);
  } else {
    data["network_issue"] = nullptr;
  }
  if (const auto* h = error.find<HttpError>()) {
    data["http_status"] = h->status;
  } else {
    data["http_status"] = nullptr;
  }
  record("error", "transfer.error", error.full(), data);
  flush();
}

Json journal_row_json(std::int64_t seq, std::int64_t at, std::string_view level,
                      std::string_view code, std::string_view message, std::string_view data) {
  Json row = Json::object();
  row["seq"] = seq;
  row["at"] = at;
  row["level"] = level;
  row["code"] = code;
  row["message"] = message;
  auto parsed = parse_json(data);
  // A stored data text that does not parse is shipped as null instead of dropping the row.
  row["data"] = parsed ? std::move(*parsed) : Json(nullptr);
  return row;
}

void Journal::flush() {
  // Without a poster nothing is shipped, and queued entries are not persisted here either; they
  // stay for the next record or flush.
  if (!poster_) return;
  // Persists first so entries still queued in memory are in the table before it is read.
  persist();
  for (;;) {
    auto select = db_.prepare(kSelectUnsent);
    // Any database failure ends the flush; unsent rows keep sent = 0 and are read again next time.
    if (!select || !select->bind_int64(1, kBatchRows)) return;
    Json entries = Json::array();
    std::int64_t last_seq = 0;
    int rows = 0;
    for (;;) {
      auto more = select->step();
      if (!more) return;
      if (!*more) break;
      // Rows come in seq order, so last_seq ends as the highest seq of the batch.
      last_seq = select->column_int64(0);
      entries.push_back(journal_row_json(last_seq, select->column_int64(1), select->column_text(2),
                                         select->column_text(3), select->column_text(4),
                                         select->column_text(5)));
      ++rows;
    }
    // The select is released before the UPDATE below writes to the same table.
    select = SqliteStatement();
    if (rows == 0) return;
    Json body = Json::object();
    body["entries"] = std::move(entries);
    // A failed post leaves the whole batch unsent, to be sent again by the next flush.
    if (!poster_(write_json(body))) return;
    // Marking every row up to last_seq covers exactly this batch, since the select took the lowest
    // unsent seqs.
    auto update = db_.prepare("UPDATE journal SET sent = 1 WHERE seq <= ?1");
    if (!update || !update->bind_int64(1, last_seq) || !update->run()) return;
    // A short batch means no unsent rows were left: 45 unsent rows ship as 20, 20, 5; exactly 40
    // take a third pass that finds none.
    if (rows < kBatchRows) return;
  }
}

EventSink forward_event(Journal& journal, EventSink sink) {
  // The journal is held by reference and must outlive the returned sink; journaling comes first so
  // the row is stored before the event is handed on.
  return [&journal, sink = std::move(sink)](TransferEvent event) {
    journal.record_event(event);
    // An empty sink is allowed; the event is then only journaled.
    if (sink) sink(std::move(event));
  };
}

Error report_source_error(const EventSink& sink, Error error) {
  // A pause is not a validation failure, so it is given back without an event.
  if (error.is<PauseRequested>()) return error;
  if (sink) sink(TransferEvent::ValidationFailed{error.own_message(), ValidationStage::Source});
  return error;
}

}  // namespace reelhaul
