#include "workspace/open_deep_link.h"

#include <string>
#include <utility>

#include "workspace/deep_link.h"
#include "workspace/job_result.h"
#include "workspace/worker_thread.h"
#include "workspace/workspace.h"

namespace reelhaul {

namespace {

// The job of a sign-in link: verifies the code only if its attempt is still the pending one.
// A link that lost that race verified nothing and is reported as a success that signed no
// one in, which only lowers the busy flag.
bool start_link_verification(Workspace& workspace, LoginLink login) {
  if (!workspace.account) return false;
  return start_detached([account = workspace.account, jobs = workspace.jobs.sender,
                         notifier = workspace.notifier, login = std::move(login)] {
    auto applied = account->verify_code_for_attempt(login.attempt_id, login.code);
    ApiStatus outcome;
    if (!applied) outcome = std::unexpected(applied.error());
    if (jobs.send(JobResult{JobResult::CodeVerified{std::move(outcome)}})) notifier();
  });
}

}  // namespace

void open_deep_link(Workspace& workspace, std::string_view text) {
  DeepLink link = parse_deep_link(text);
  if (link.kind == DeepLinkKind::None) return;
  const bool is_signed_in = signed_in(workspace);
  if (!is_signed_in && link.email) workspace.link_email = std::move(*link.email);

  switch (link.kind) {
    case DeepLinkKind::Authorization:
      // Signed in, the link opens the authorization through the delivery commands, which
      // are not part of the workspace yet: until then it changes nothing.
      if (!is_signed_in) workspace.pending_authorization = std::move(link.id);
      return;
    case DeepLinkKind::Delivery:
      // Signed in, the link opens the delivery through the delivery commands, which are not
      // part of the workspace yet: until then it changes nothing.
      if (!is_signed_in) workspace.pending_delivery = std::move(link.id);
      return;
    case DeepLinkKind::SignIn: {
      if (workspace.sign_in_busy || !workspace.account) return;
      auto pending = workspace.account->pending_attempt_id();
      if (!pending || *pending != link.login.attempt_id) return;
      workspace.sign_in_busy = true;
      if (!start_link_verification(workspace, std::move(link.login))) {
        workspace.sign_in_busy = false;
      }
      return;
    }
    case DeepLinkKind::Open:
    case DeepLinkKind::None:
      return;
  }
}

}  // namespace reelhaul
