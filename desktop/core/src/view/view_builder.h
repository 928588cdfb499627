// `build_view`: the workspace as the one `View` the page renders. It chooses the screen and
// the main card, fills the list data that every screen but the sign-in screen carries and
// completes the delivery
// screen with the note of a delivery made from an authorization. It only reads: nothing of the
// workspace changes and nothing is cached, every call rebuilds the whole record.
//
// Threads: called with the Host lock held (the main thread for the "view" command, the
// publisher thread before a publication). It asks the account client for its sign-in step and
// displayed e-mail (its state mutex, briefly: Host lock first, then the account state).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "view/list_rows.h"
#include "view/view_records.h"
#include "workspace/workspace.h"

namespace reelhaul {

View build_view(const Workspace& workspace);

// Whether the View carries the account's list data (rows, authorizations, summary, filter
// choices, list notice, pending confirmations). The sign-in screen carries none of it: after a
// sign-out, and after a sign-in that was lost, whoever uses the computer next sees nothing of
// the account that was signed in.
bool view_shows_lists(const Workspace& workspace);

// The text of `write_view(build_view(workspace))`, byte for byte, and the View's window title,
// for a caller that writes the View and drops it: the rows are written as they are built,
// without a record per row kept until the whole View is written.
struct ViewText {
  std::string window_title;
  std::string json;
};
ViewText write_fresh_view(const Workspace& workspace);

// The rows of an authorization, in list order, for the authorization card.
using UploadsOf = std::function<std::vector<TransferRow>(const std::string& authorization_id)>;
// Everything of `build_view` but the list's "transfers" and "authorizations", which the caller
// fills; `entries` are those of `list_entries` (the summary counts them).
View build_view_frame(const ListIndex& index, std::span<const ListEntry> entries,
                      const UploadsOf& uploads_of);

}  // namespace reelhaul
