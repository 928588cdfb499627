// The account screen's records: the header shown on every screen but the sign-in screen while
// an account is signed in, and the card of the account screen with its organisations, members,
// invitations, the deliveries and authorizations that can change organisation, and the
// language choice. They read the workspace and change nothing.
//
// Threads: called with the Host lock held; `build_account_card` asks the account client for
// the displayed e-mail when no profile is loaded (its state mutex, briefly).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_records.h"
#include "account/delivery_records.h"
#include "view/list_rows.h"
#include "view/view_records.h"
#include "workspace/workspace.h"

namespace reelhaul {

// `organizations` null when no profile applies (then the four organisation lines are null).
AccountHeader build_account_header(std::string_view email, const std::optional<std::string>& name,
                                   const std::vector<Organization>* organizations);

// Most entries of one long list that the account card carries.
inline constexpr std::size_t kAccountWindowEntries = 200;

// The window of a list of `total` entries that starts at the entry asked for; a start past the
// end (the list shrank) gives the list's last window, so that a list with entries never shows
// an empty one.
ListWindow account_list_window(std::uint32_t asked, std::size_t total);
// The entries of `list` that `window` holds.
template <class T>
std::span<const T> window_entries(const std::vector<T>& list, const ListWindow& window) {
  const std::size_t from = std::min<std::size_t>(window.from, list.size());
  return std::span<const T>(list).subspan(from,
                                          std::min(kAccountWindowEntries, list.size() - from));
}

// Only the windows of the long lists are built (see AccountCard).
AccountCard build_account_card(const ListIndex& index);

AccountOrganization account_organization_row(const Organization& organization);
MemberRow member_row(const Member& member, const std::optional<std::string>& signed_in_account);
InvitationRow invitation_row(const MemberInvitation& invitation);
PendingInvitationRow pending_invitation_row(const PendingMemberInvitation& invitation);
// The four languages, French, English, Spanish, German, each named in its own tongue.
std::vector<LanguageOption> language_options();

// The profile's organisations as the account screen lists them: the personal one first, then
// the shared ones, each group by name (bytes); stable. Pointers into `organizations`, so that a
// name of any length is not copied for every View.
std::vector<const Organization*> sorted_organizations(
    const std::vector<Organization>& organizations);
std::vector<const Organization*> sorted_organizations(std::vector<Organization>&&) = delete;
bool is_shared(const Organization& organization);
std::vector<const Organization*> shared_organizations(
    const std::vector<Organization>& organizations);
std::vector<std::string> shared_organization_names(const std::vector<Organization>& organizations);

// The organisations of the account that decide where a move is suggested to.
class MoveContext {
 public:
  // Empty without a profile.
  explicit MoveContext(const std::optional<Me>& profile);
  // Whether the organisation with this id is listed and is the personal one.
  bool is_personal(std::string_view organization_id) const;
  // The only shared organisation, when there is exactly one.
  const std::optional<OrganizationItem>& only_shared() const { return only_shared_; }

 private:
  std::vector<std::string> personal_ids_;  // an account has one or very few
  std::optional<OrganizationItem> only_shared_;
};

MoveEntry build_move_entry(const MoveContext& context, std::string id, std::string title,
                           const OrganizationRef& current,
                           const std::optional<OrganizationRef>& suggested);
MoveEntry delivery_move_entry(const ListIndex& index, const MoveContext& context,
                              const Delivery& delivery);
MoveEntry authorization_move_entry(const MoveContext& context, const Authorization& authorization);

}  // namespace reelhaul
