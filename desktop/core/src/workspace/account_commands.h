// The sign-in card's and the Account screen's commands (the `Workspace` members sign_in,
// verify_code, restart_sign_in, sign_out, open_account, open_account_to_create and the
// account_* changes) and the small Account-screen operations that the job results and the view
// share with them. A command checks its preconditions, changes a few fields and starts at most
// one job (two for the screen's loader); a refused command changes nothing, and only a name
// that is too long gets a notice of its own.
//
// Threads: main thread, Host lock held; nothing here waits for the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/account_records.h"

namespace reelhaul {

struct Workspace;

// Longest account name, in Unicode scalar values.
inline constexpr std::size_t kMaxAccountNameLength = 120;

// Starts the Account screen's loads: the profile, and the members of a selected shared
// organisation; each counts one in `account_busy`.
void load_account_profile(Workspace& workspace);
// Starts the members load of one organisation; counts one in `account_busy`.
void load_members(Workspace& workspace, std::string organization_id);

// The organisation of the loaded profile with exactly this id, or null.
const Organization* find_profile_organization(const Workspace& workspace,
                                              std::string_view organization_id);
// The selected organisation when it is a shared one, or null.
const Organization* selected_shared_organization(const Workspace& workspace);
// The id of the selected shared organisation when the account administers it.
std::optional<std::string> selected_admin_organization(const Workspace& workspace);

// The name as the rename sends it: words split at Unicode white space, joined by one space.
std::string collapse_white_space(std::string_view name);
// The number of Unicode scalar values of a UTF-8 text (a malformed byte counts as one).
std::size_t scalar_count(std::string_view text);

}  // namespace reelhaul
