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

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "account/delivery_records.h"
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
 public:
  explicit ListIndex(const Workspace& workspace);

  const Workspace& workspace() const { return workspace_; }
  bool signed_in() const { return signed_in_; }

  const Delivery* delivery(std::string_view id) const;
  const Authorization* authorization(std::string_view id) const;
  const SessionEntry* session(std::string_view id) const;

  // `is_known_delivery` of the workspace, answered from the index.
  bool known_delivery(std::string_view id) const;
  // `delivery_authorization_id` of the workspace, answered from the index.
  std::optional<std::string> delivery_authorization_id(std::string_view id) const;
  // `can_abandon_delivery` of the workspace: a listed delivery made from an authorization, in
  // state "pending" or "abandoning", whose session (`snapshot`, when it has one) is neither
  // pausing nor running, waiting, verifying, received or refused.
  bool can_abandon(std::string_view id, const TransferSnapshot* snapshot) const;

 private:
  using Map = std::unordered_map<std::string_view, std::size_t>;
  const Workspace& workspace_;
  bool signed_in_ = false;
  Map deliveries_;
  Map authorizations_;
  Map sessions_;
};

// Status class of a list entry that `list_summary` does not count.
inline constexpr std::uint8_t kNotCounted = kUncountedStatusClass;

// One candidate row.
struct ListEntry {
  std::optional<OrganizationRef> organization;
  std::optional<TransferSnapshot> snapshot;  // exactly for session entries
  std::optional<std::string> authorization_id;
  const SessionEntry* session = nullptr;
  const Delivery* delivery = nullptr;  // the listed delivery with the same id
  std::uint8_t status_class = 0;       // 0 to 7 as SavedTransferStatus, 8 not counted
};

struct ListRows {
  std::vector<TransferRow> rows;  // rows that belong to no authorization, in list order
  std::vector<std::pair<std::string, TransferRow>> authorization_rows;  // (authorization id, row)
};

// Session entries (known deliveries only), then deliveries that have no session.
std::vector<ListEntry> list_entries(const ListIndex& index);
// Filtered, ordered and built rows.
ListRows build_list_rows(const ListIndex& index);
// The same from entries already collected by `list_entries`.
ListRows build_list_rows(const ListIndex& index, std::vector<ListEntry> entries);
TransferRow build_transfer_row(const ListIndex& index, ListEntry entry);
std::pair<std::optional<std::string>, TransferRow> list_row_with_actions(const ListIndex& index,
                                                                         ListEntry entry);
std::vector<std::pair<std::optional<std::string>, TransferRow>> collect_list_rows(
    const ListIndex& index, std::vector<ListEntry> sessions, std::vector<ListEntry> deliveries);

// The count lines of the list over every entry, whatever the organisation filter.
std::vector<std::string> list_summary(std::span<const ListEntry> entries);

// Row order: entries in progress (running, waiting for the network, verifying) first, in their
// order; the others by session time, newest first. Stable.
void sort_session_entries(std::vector<ListEntry>& entries);
// The time that orders a session among the others: the controller's last saved status, else
// the entry's own.
std::uint64_t session_time(const SessionEntry& entry);

// The title of a delivery's package.
std::string dcp_title(const ListIndex& index, const Delivery& delivery);

// The partner's name, then " · " and the label when the label is not blank.
std::string authorization_title(const Authorization& authorization);
// The authorization's record with the rows of its deliveries.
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
