// The rows of the list screen: one for every local session that the account knows and one for
// every delivery of the account without a local session, filtered by organisation and put in
// order; the authorization records with the rows of the deliveries made from them; the title
// of a delivery's package; the poster thumbnail of a session.
//
// Everything reads the workspace and changes nothing. Lookups by id go through a `ListIndex`
// built once per view, so a view costs no scan of the lists per row.
//
// Threads: called with the Host lock held; `ListIndex` asks the account client for its sign-in
// step once (its state mutex, briefly: Host lock first, then the account state).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "account/delivery_records.h"
#include "lib/text_index.h"
#include "text/format.h"
#include "view/view_records.h"
#include "view/view_texts.h"
#include "workspace/status_file.h"
#include "workspace/workspace.h"

namespace reelhaul {

// The workspace's lists keyed by id (the first element of each id), and the answers of the
// lookups the rows make per entry. Holds references into the workspace: use it only while the
// workspace is locked and unchanged.
class ListIndex {
  struct Tables;

 public:
  // The tables an index makes from the ids of the three lists alone, kept for the next index
  // of the same lists (see the second constructor), and the organisations of the deliveries
  // and of the authorizations, each kept while its list keeps its stamp. One owner at a time.
  class Memo {
   private:
    friend class ListIndex;
    // Every id of the three lists, each after its length, in three parts: the list sizes and
    // the sessions' ids, the authorizations' ids, the deliveries' ids; `ends_` are where
    // they end.
    std::string ids_;
    std::array<std::size_t, 3> ends_{};
    // Of the deliveries and authorizations when `ids_` was last compared.
    std::uint64_t deliveries_stamp_ = 0;
    std::uint64_t authorizations_stamp_ = 0;
    std::shared_ptr<const Tables> tables_;
    // The organisations of each list with that stamp, each id once, in list order.
    std::uint64_t organizations_stamp_ = 0;
    std::vector<const OrganizationRef*> organizations_;
    std::uint64_t authorization_organizations_stamp_ = 0;
    std::vector<const OrganizationRef*> authorization_organizations_;
  };

  explicit ListIndex(const Workspace& workspace);
  // The same, with the tables kept in `memo` when every id of the three lists is the one at
  // that place when they were made (then no id is hashed again); otherwise the tables are
  // made and `memo` keeps them.
  ListIndex(const Workspace& workspace, Memo& memo);

  const Workspace& workspace() const { return workspace_; }
  bool signed_in() const { return signed_in_; }
  // Tells the tables apart: the same number, the same lists of ids.
  std::uint64_t tables_serial() const { return tables_->serial; }
  // With a memo: the organisations of the deliveries, each id once, in list order (the first
  // record of an id gives its name); null without one.
  const std::vector<const OrganizationRef*>* delivery_organizations() const {
    return delivery_organizations_;
  }
  // The same for the authorizations.
  const std::vector<const OrganizationRef*>* authorization_organizations() const {
    return authorization_organizations_;
  }

  const Delivery* delivery(std::string_view id) const;
  const Authorization* authorization(std::string_view id) const;
  const SessionEntry* session(std::string_view id) const;
  // No two sessions and no two deliveries share an id (then every entry is the one that the
  // lookups by its id find).
  bool unique_ids() const { return tables_->unique_ids; }
  // The position of `authorization(id)` for the id of the authorization at `position` (the
  // position itself unless an earlier one has the same id), found without hashing the id
  // again when no two authorizations share an id.
  std::size_t first_authorization(std::size_t position) const;
  // `delivery(id)` of the session at `position` of the workspace's sessions.
  const Delivery* session_delivery(std::size_t position) const;
  // Whether `session(id)` of the delivery at `position` of the workspace's deliveries finds one.
  bool delivery_has_session(std::size_t position) const;

  // `is_known_delivery` of the workspace, answered from the index.
  bool known_delivery(std::string_view id) const;
  // `delivery_authorization_id` of the workspace, answered from the index.
  std::optional<std::string> delivery_authorization_id(std::string_view id) const;
  // `can_abandon_delivery` of the workspace: a listed delivery made from an authorization, in
  // state "pending" or "abandoning", whose session (`snapshot`, when it has one) is neither
  // pausing nor running, waiting, verifying, received or refused.
  bool can_abandon(std::string_view id, const TransferSnapshotRef* snapshot) const;

 private:
  // The position in its list of the first element of each id: a flat table, built without an
  // allocation per element.
  // The authorizations' distinct ids are also copied one after another, and the lookups
  // compare with the copies: every row made from an authorization looks its id up, and a long
  // list's authorizations and their texts have left the caches by then (a lookup that finds
  // its id would read the record, then its text, one after the other, from memory).
  struct Ids {
    TextIndex index;
    std::vector<std::uint32_t> firsts;  // the list position of each distinct id, in order
    std::string texts;                  // packed: each distinct id, in the order of `firsts`
    std::vector<std::size_t> ends;      // packed: where each of them ends in `texts`

    template <class T>
    std::string_view text(const std::vector<T>& items, std::size_t k) const {
      if (ends.empty()) return items[firsts[k]].id;
      const std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return std::string_view(texts).substr(begin, ends[k] - begin);
    }
  };
  struct Tables {
    std::uint64_t serial = 0;
    Ids deliveries;
    Ids authorizations;
    Ids sessions;
    bool unique_ids = false;
    std::vector<std::uint32_t> session_delivery;  // per session: delivery position + 1, or 0
    std::vector<bool> delivery_has_session;       // per delivery
  };
  static std::shared_ptr<const Tables> make_tables(const Workspace& workspace);
  // With `keys`, the distinct id of each item too (its index among the firsts); `visit` is
  // called with each item's position, id and `TextIndex::code_of` its id, in order, and
  // `ahead` with that code a few items before.
  // With `packed`, the distinct ids are copied into the `Ids`.
  template <class T, class Ahead, class Visit>
  static Ids index_ids(const std::vector<T>& items, std::vector<std::uint32_t>* keys, bool packed,
                       Ahead ahead, Visit visit);
  template <class T>
  static const T* find(const Ids& ids, const std::vector<T>& items, std::string_view id);

  const Workspace& workspace_;
  bool signed_in_ = false;
  std::shared_ptr<const Tables> tables_;
  const std::vector<const OrganizationRef*>* delivery_organizations_ = nullptr;
  const std::vector<const OrganizationRef*>* authorization_organizations_ = nullptr;
};

// Each organisation id of the records once, with the first record's, in list order.
std::vector<const OrganizationRef*> distinct_organizations(const std::vector<Delivery>& list);
std::vector<const OrganizationRef*> distinct_organizations(const std::vector<Authorization>& list);

// Status class of a list entry that `list_summary` does not count.
inline constexpr std::uint8_t kNotCounted = kUncountedStatusClass;

// One candidate row. It refers into the workspace instead of copying from it: use it only
// while the workspace is locked and unchanged.
struct ListEntry {
  const OrganizationRef* organization = nullptr;  // null when the row has none
  // Exactly for session entries: the session's status as its row reads it, held by the
  // `ListEntries` apart from the entries, so that the entries of a long list (most are
  // deliveries) stay small and are read in few cache lines.
  const TransferSnapshotRef* snapshot = nullptr;
  const std::string* authorization_id = nullptr;  // the delivery's, null when it has none
  const SessionEntry* session = nullptr;
  const Delivery* delivery = nullptr;  // the listed delivery with the same id
  std::uint8_t status_class = 0;       // 0 to 7 as SavedTransferStatus, 8 not counted

  // The session's id for a session entry, else the delivery's.
  const std::string& id() const { return session != nullptr ? session->id : delivery->id; }
};

// The list entries, and the snapshots of their sessions that they point to. Moving it keeps
// the entries' pointers.
class ListEntries {
 public:
  ListEntries() = default;
  ListEntries(ListEntries&&) noexcept = default;
  ListEntries& operator=(ListEntries&&) noexcept = default;
  // A copy's entries would point into the original's snapshots.
  ListEntries(const ListEntries&) = delete;
  ListEntries& operator=(const ListEntries&) = delete;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const ListEntry* data() const { return entries_.data(); }
  const ListEntry& operator[](std::size_t i) const { return entries_[i]; }
  std::vector<ListEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<ListEntry>::const_iterator end() const { return entries_.end(); }
  operator std::span<const ListEntry>() const { return entries_; }  // NOLINT: a view of them

 private:
  friend ListEntries list_entries(const ListIndex& index);
  friend void refresh_list_entries(const ListIndex& index, ListEntries& entries,
                                   std::vector<std::uint8_t>* snapshot_changed);
  // What both fill: with `keep`, the kept copies (`refresh_list_entries`), else none.
  void fill(const ListIndex& index, bool keep, std::vector<std::uint8_t>* snapshot_changed);

  std::vector<ListEntry> entries_;
  // One per session entry, in order (the session entries come first): read from the session,
  // or from the kept copy of its status.
  std::vector<TransferSnapshotRef> snapshots_;
  std::vector<std::unique_ptr<TransferSnapshot>> kept_;
  // What the delivery entries of the last fill with `keep` were made from: they are the
  // entries from `deliveries_from_` on, made again only when one of these changed.
  std::uint64_t deliveries_stamp_ = 0;
  std::uint64_t tables_serial_ = 0;
  std::size_t deliveries_from_ = 0;
};

struct ListRows {
  std::vector<TransferRow> rows;  // rows that belong to no authorization, in list order
  std::vector<std::pair<std::string, TransferRow>> authorization_rows;  // (authorization id, row)
};

// Session entries (known deliveries only), then deliveries that have no session. Their
// snapshots point into the sessions: use the entries while the workspace is unchanged.
ListEntries list_entries(const ListIndex& index);
// The same into `entries`, reusing what they held, each session entry's snapshot read from a
// copy of its status that `entries` keeps and brings up to date in place, so that an unchanged
// session costs no copy and a changed one is told from the copy. When `snapshot_changed` is
// given, it gets one flag per entry: 1 for a session entry whose snapshot is not the one its
// position held before (a position that held none included), 0 otherwise.
void refresh_list_entries(const ListIndex& index, ListEntries& entries,
                          std::vector<std::uint8_t>* snapshot_changed);
// Filtered, ordered and built rows.
ListRows build_list_rows(const ListIndex& index);
// The same from entries already collected by `list_entries`.
ListRows build_list_rows(const ListIndex& index, std::span<const ListEntry> entries);
// The entries that pass the organisation filter, in row order: the session entries sorted,
// then the delivery entries in their order.
std::vector<const ListEntry*> ordered_list_entries(const ListIndex& index,
                                                   std::span<const ListEntry> entries);
// The row of one entry. It reads nothing but the entry's id, organisation name and snapshot,
// of its delivery (the listed one with the entry's id) the state, partner's name, film,
// authorization id and package title, the session's thumbnail key (poster and thumbnail
// there, image epoch) and, through `dcp_title`, the snapshot of the first session with that
// id; and the current language. The row cache of view/view_cache.h compares exactly these:
// a row that reads more must be compared there too. The row's texts are cut and cleaned for
// the page (text/shown_text.h): a long film or name costs the row what a short one costs.
TransferRow build_transfer_row(const ListIndex& index, const ListEntry& entry);
// Asks the processor for what `build_transfer_row` will read of `entry`, for a caller that
// builds the rows of a long list in turn and calls it a few rows ahead: `texts` false for the
// lines of the records themselves, true for the texts they hold elsewhere (reading where
// those are, so call it with false some rows earlier still). Changes nothing; a list whose
// records sit in the caches loses nothing by it.
void prefetch_row_inputs(const ListEntry& entry, bool texts);
std::pair<std::optional<std::string>, TransferRow> list_row_with_actions(const ListIndex& index,
                                                                         const ListEntry& entry);
std::vector<std::pair<std::optional<std::string>, TransferRow>> collect_list_rows(
    const ListIndex& index, std::span<const ListEntry* const> entries);

// The count lines of the list over every entry, whatever the organisation filter.
std::vector<std::string> list_summary(std::span<const ListEntry> entries);

// Row order: entries in progress (running, waiting for the network, verifying) first, in their
// order; the others by session time, newest first. Stable.
void sort_session_entries(std::vector<const ListEntry*>& entries);
// The time that orders a session among the others: the controller's last saved status, else
// the entry's own.
std::uint64_t session_time(const SessionEntry& entry);

// The title of a delivery's package, as the page shows it (text/shown_text.h).
std::string dcp_title(const ListIndex& index, const Delivery& delivery);

// The partner's name, then " · " and the label when the label is not blank; each as the page
// shows it (text/shown_text.h).
std::string authorization_title(const Authorization& authorization);
// The authorization's record with the rows of its deliveries. Its texts, as the rows', are
// cut and cleaned for the page (text/shown_text.h); its id is whole.
AuthorizationView authorization_availability(const ListIndex& index,
                                             const Authorization& authorization,
                                             std::vector<TransferRow> uploads);

// The session's poster thumbnail, keyed "<id>/<image epoch>", once both the poster and its
// thumbnail are there.
std::optional<Thumbnail> session_thumbnail(const SessionEntry& entry);
// The key alone, without copying the image.
std::optional<std::string> session_thumbnail_key(const SessionEntry& entry);

bool is_abandon_state(std::string_view state);
std::string delivery_status_text(std::string_view state);

}  // namespace reelhaul
