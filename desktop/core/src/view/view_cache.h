// The View's JSON for a run of publications, built again only where the workspace changed: a
// list row is rebuilt (record and JSON) only when what it reads changed, an authorization's
// record only when the authorization, the busy flag or the identity of its rows changed, and
// the list's arrays are put together from the kept texts. The rest of the View (screen, card,
// steps, footer, summary, organisation choices, account header) is built every time, as
// `build_view` builds it. The text is always `write_view(build_view(workspace))`, byte for byte;
// only its cost changes, so that a progress tick costs about what the transfer card costs and
// not what every row of a long list costs.
//
// What a row reads is listed beside `build_transfer_row` (view/list_rows.h); a change of the
// current language drops everything kept.
//
// A session's snapshot is kept between reads and brought up to date in place; each change
// gives it a new version number, and a row compares that number instead of the snapshot.
// The deliveries and the authorizations carry a stamp (workspace/listed_records.h): while a
// list keeps its stamp its records are not compared again, only what else a row or an
// authorization reads, so that a publication of a long account that left its lists alone
// costs a look at each kept row and record, not a comparison or a look-up by id.
//
// Threads: one owner at a time (the publisher thread). `read` runs with the Host lock held and
// uses no reference into the workspace once it returns (the list entries it keeps are refilled
// by the next read before any use); `write` needs no lock, so the JSON is written after the
// lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account/delivery_records.h"
#include "i18n/language.h"
#include "lib/text_index.h"
#include "view/list_rows.h"
#include "view/view_records.h"
#include "view/written_list.h"
#include "workspace/status_file.h"
#include "workspace/workspace.h"

namespace reelhaul {

class ViewCache {
 public:
  // With the Host lock held: reads what the View needs from the workspace.
  void read(const Workspace& workspace);
  // The View read last, as JSON (`write_view` of it). Needs no lock; call `read` first. With
  // `lists`, also says where its two lists' elements are.
  std::string write(std::vector<WrittenList>* lists = nullptr);
  // A text that `write` gave and its caller no longer needs: the next `write` writes into its
  // memory.
  void give_back(std::string text) { spare_ = std::move(text); }
  // The window title of the View read last.
  const std::string& window_title() const { return frame_.window_title; }

  // `read` then `write`, for a caller that holds the lock for both.
  std::string view_json(const Workspace& workspace);

  // Rows and authorization records the last `read` had to build (not found unchanged).
  std::size_t rows_built() const { return rows_built_; }
  std::size_t authorizations_built() const { return authorizations_built_; }
  // Entries of the account card's long lists whose JSON the last `read` had to write.
  std::size_t account_entries_built() const { return account_entries_built_; }

 private:
  // What a row's record is made from (see `build_transfer_row`). The fields that every read
  // compares come first, so that a kept row of a long list is checked in one cache line.
  struct RowInputs {
    std::uint64_t snapshot_version = 0;  // of the entry's snapshot; 0 without one
    // The stamp of the deliveries that the listed delivery's fields below were last found the
    // same in (while the list keeps that stamp, they are not compared again).
    std::uint64_t deliveries_stamp = 0;
    bool session = false;
    // Of the listed delivery with the entry's id, when there is one: the fields a row reads.
    bool delivery = false;
    std::optional<std::string> organization;  // the organisation's name
    std::string state;
    std::string partner;  // the partner's name
    std::optional<std::string> film;
    std::optional<std::string> authorization_id;
    std::optional<std::string> dcp_title;
    bool thumbnail = false;  // the session's poster and thumbnail are both there
    std::uint64_t image_epoch = 0;
  };
  // What each read touches of every kept row (its place, its inputs' first fields, the read
  // that used it last) comes first; a long list's rows live apart from one another, and each
  // cache line more is a miss per row.
  struct Row {
    const std::string* id = nullptr;  // its key in `rows_`
    // The listed delivery its inputs were last read from, in the list with their stamp.
    const Delivery* delivery = nullptr;
    std::uint64_t seen = 0;  // the read that last used it
    std::uint64_t version = 0;
    RowInputs inputs;
    std::string json;  // empty until written
    TransferRow record;
  };
  // One listed authorization with the rows made from it. What a read of an unchanged list
  // touches comes first.
  struct AuthorizationSlot {
    std::uint64_t seen = 0;
    bool busy = false;
    std::uint64_t version = 0;  // changes whenever `json` is cleared
    std::vector<std::pair<Row*, std::uint64_t>> uploads;  // row and its version
    Authorization authorization;
    AuthorizationView record;  // without its uploads
    std::string json;  // the whole value with its uploads; empty until written
  };

  // Whether `kept` are the inputs of `entry`; brings their deliveries' stamp up to date when
  // they are.
  static bool same_inputs(RowInputs& kept, const ListEntry& entry,
                          std::uint64_t snapshot_version, std::uint64_t deliveries_stamp);
  static RowInputs inputs_of(const ListEntry& entry, std::uint64_t snapshot_version,
                             std::uint64_t deliveries_stamp);
  // The row of `entry`, the `position`-th of `list_entries`.
  Row& row_of(const ListIndex& index, const ListEntry& entry, std::size_t position);
  AuthorizationSlot& authorization_of(const ListIndex& index, const Authorization& authorization,
                                      std::span<Row* const> uploads);
  // The slot of the authorization at `position` of the workspace's authorizations: the one
  // that position had in the last read when the list has kept its stamp, else found by id.
  AuthorizationSlot& authorization_at(const ListIndex& index, std::size_t position,
                                      bool same_list);
  // The rows of the listed authorization with that id, in list order.
  std::span<Row* const> uploads_of(const ListIndex& index, std::string_view id) const;
  // Whether `slot` holds exactly these rows, at their versions.
  static bool same_uploads(const AuthorizationSlot& slot, std::span<Row* const> uploads);
  // Makes `slot` hold these rows; its JSON is written again.
  void set_uploads(AuthorizationSlot& slot, std::span<Row* const> uploads);
  // Marks a kept row or authorization used by this read, counting it once.
  void mark_seen(std::uint64_t& seen, std::size_t& count) const;
  const std::string& row_json(Row& row);
  const std::string& authorization_json(AuthorizationSlot& slot);

  std::optional<Language> language_;
  std::uint64_t reads_ = 0;
  // Kept rows and authorizations used by the read under way: when all are, none is dropped.
  std::size_t rows_seen_ = 0;
  std::size_t authorizations_seen_ = 0;
  std::uint64_t versions_ = 0;
  // The lookup tables by id of the last read, for as long as the ids stay the same.
  ListIndex::Memo index_memo_;
  // The list entries of the last read, with the version of each one's snapshot.
  ListEntries entries_;
  std::vector<std::uint8_t> snapshot_changed_;
  std::vector<std::uint64_t> snapshot_versions_;
  std::unordered_map<std::string, Row, TextHash> rows_;  // by entry id (from outside)
  // The kept row of each position of `list_entries` in the last read (null where none was),
  // and the same for the read under way.
  std::vector<Row*> by_position_;
  std::vector<Row*> next_by_position_;
  std::unordered_map<std::string, AuthorizationSlot, TextHash> authorizations_;  // by id
  // The stamp of the workspace's authorizations, the busy flag, whether the lists were shown
  // and the organisation filter in the last read, and the kept slot that each position of the
  // list used then (null where none was); the same for the read under way. While all four
  // hold, a position's slot is that one, without a lookup or a comparison of the record.
  std::uint64_t authorizations_stamp_ = 0;
  bool authorizations_busy_ = false;
  bool authorizations_listed_ = false;
  std::optional<std::string> authorizations_filter_;
  std::vector<AuthorizationSlot*> slot_by_position_;
  std::vector<AuthorizationSlot*> next_slot_by_position_;
  // The rows of each authorization in the read under way, by the position of the first
  // authorization with its id (the inner vectors are kept for their room).
  std::vector<std::vector<Row*>> uploads_;
  // Rows and authorizations that cannot be kept by id (a second entry with an id already
  // used), built for one read only.
  std::deque<Row> scratch_rows_;
  std::deque<AuthorizationSlot> scratch_authorizations_;

  // The window of one of the account card's long lists as read last: each element's record
  // with its JSON and token, kept while the record stays the same (found at its place, or else
  // by its id), so that a window moved by a scroll, or with one entry changed, is written and
  // handed on again only where it changed, and the page keeps the entries it already drew.
  template <class R>
  struct KeptList {
    std::vector<R> records;
    std::vector<std::string> json;
    std::vector<std::uint64_t> tokens;
    void clear() { *this = KeptList(); }
  };
  // Takes `built` (emptied) as the list's new records.
  template <class R>
  void keep(KeptList<R>& kept, std::vector<R>& built);

  KeptList<MemberRow> members_;
  KeptList<InvitationRow> invitations_;
  KeptList<MoveEntry> move_deliveries_;
  KeptList<MoveEntry> move_authorizations_;

  // The View read last: its record without the lists, and the lists as kept rows.
  View frame_;
  std::vector<Row*> transfers_;
  std::vector<AuthorizationSlot*> shown_authorizations_;
  std::size_t rows_built_ = 0;
  std::size_t authorizations_built_ = 0;
  std::size_t account_entries_built_ = 0;
  std::size_t last_size_ = 0;
  std::string spare_;  // see give_back

  friend class CachedLists;
};

}  // namespace reelhaul
