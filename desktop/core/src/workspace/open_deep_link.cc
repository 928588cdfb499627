/*
 * Applies one deep link to the workspace; a text that parses to nothing changes nothing. While
 * signed out it may prefill the sign-in email. An authorization or delivery link opens at once
 * when signed in, or else parks its id as pending with no owning account. A sign-in link starts
 * verification only when no sign-in is busy and its attempt id equals the account's pending
 * attempt.
 */
#include "workspace/open_deep_link.h"

#include <string>
#include <utility>

#include "workspace/deep_link.h"
#include "workspace/jobs.h"
#include "workspace/workspace.h"

namespace reelhaul {

void open_deep_link(Workspace& workspace, std::string_view text) {
  DeepLink link = parse_deep_link(text);
  if (link.kind == DeepLinkKind::None) return;
  const bool is_signed_in = signed_in(workspace);
  if (!is_signed_in && link.email) workspace.link_email = std::move(*link.email);

  switch (link.kind) {
    case DeepLinkKind::Authorization:
      if (is_signed_in) {
        workspace.open_authorization(link.id);
      } else {
        workspace.pending_authorization = std::move(link.id);
        workspace.pending_authorization_owner.reset();  // for whoever signs in next
      }
      return;
    case DeepLinkKind::Delivery:
      if (is_signed_in) {
        workspace.open_delivery(link.id);
      } else {
        workspace.pending_delivery = std::move(link.id);
        workspace.pending_delivery_owner.reset();  // for whoever signs in next
      }
      return;
    case DeepLinkKind::SignIn: {
      if (workspace.sign_in_busy || !workspace.account) return;
      auto pending = workspace.account->pending_attempt_id();
      if (!pending || *pending != link.login.attempt_id) return;
      // Raised before the job starts, so a second sign-in link arriving meanwhile stops at the
      // busy check above.
      workspace.sign_in_busy = true;
      start_verify_link_job(workspace, std::move(link.login.attempt_id),
                            std::move(link.login.code));
      return;
    }
    case DeepLinkKind::Open:
    case DeepLinkKind::None:
      return;
  }
}

}  // namespace reelhaul
