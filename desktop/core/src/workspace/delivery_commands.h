// The commands of the list and the Authorization screen that act on deliveries and
// authorizations (the `Workspace` members set_filter, open_delivery, open_authorization,
// new_upload, save_note, abandon_upload and account_move_authorization), and the lookups that
// the view and the job results share with them.
//
// Ids from the page are stripped of surrounding Unicode white space and lower-cased
// (`normalize_id`) before anything is compared; the lists hold lower-case ids, and the
// lookups below do not normalise what they are given.
//
// Threads: main thread, Host lock held; nothing here waits for the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/delivery_records.h"

namespace reelhaul {

struct Workspace;

// Longest sender note, in Unicode scalar values.
inline constexpr std::size_t kMaxNoteLength = 1000;

// An id as the page sent it, without surrounding Unicode white space, lower-cased.
std::string normalize_id(std::string_view id);

// The first listed delivery with exactly this id, or null.
const Delivery* find_delivery(const Workspace& workspace, std::string_view id);
Delivery* find_delivery(Workspace& workspace, std::string_view id);
// The authorization the listed delivery was created from, if any.
std::optional<std::string> delivery_authorization_id(const Workspace& workspace,
                                                     std::string_view id);
// Whether the delivery may be abandoned: created from an authorization, still pending (or an
// abandon was asked before), and without a session that runs, stops or has finished.
bool can_abandon_delivery(const Workspace& workspace, std::string_view id);
// Whether a listed delivery, or failing that a listed authorization, is in this organisation.
bool lists_contain_organization(const Workspace& workspace, std::string_view organization_id);

}  // namespace reelhaul
