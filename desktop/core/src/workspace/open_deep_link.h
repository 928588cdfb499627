// What a "reelhaul://" link does to the workspace (the link's grammar is
// workspace/deep_link.h). A link never starts an upload, never names a file, and signs
// nobody in except by completing the sign-in attempt this program itself started.
//
// - While nobody is signed in, the link's first "email" pair, when it is a valid address,
//   prefills the sign-in card (`link_email`).
// - A delivery or authorization link opens it when signed in; otherwise its id is remembered
//   (`pending_delivery`, `pending_authorization`) and opened once the lists arrive after the
//   sign-in.
// - A sign-in link whose attempt is the pending one raises `sign_in_busy` and verifies the
//   code on a job thread (result `JobResult::CodeVerified`); any other does nothing.
// Malformed links change nothing and show no notice.
//
// Threads: under the Host lock, on the thread that delivered the link; reads the account
// client's step through its own state lock; starts at most one job.
#pragma once

#include <string_view>

namespace reelhaul {

struct Workspace;

void open_deep_link(Workspace& workspace, std::string_view text);

}  // namespace reelhaul
