// Applying the background jobs' results to the workspace: the sign-in card, the lists of
// deliveries and authorizations, the screen, the notices and busy flags, and the follow-up
// work an answer calls for (a refresh, opening a delivery or an authorization, a transfer).
// Nothing here blocks or makes a request: follow-ups are new jobs.
//
// Late answers are recognised here, not by the jobs: a grant must name the delivery still
// being opened, a grant re-check the delivery still waiting for it, a failed facts send the
// facts still recorded. The results that carry an account's records or act on them
// (deliveries, authorizations, profile, account profile, members, a created delivery, a moved
// delivery or authorization, an account change) are applied only when their job started
// under the current sign-in generation, so nothing asked for by one account shows, or opens,
// after another account signed in or after a sign-out. A dropped new upload still lowers
// `authorization_busy`; the account screen's counted results are dropped whole, since the
// sign-in change that raised the generation also set `account_busy` to 0 (at the latest when
// the sign-out's own result is applied). Every other result is applied whatever its
// generation, so that no busy or opening flag stays raised.
//
// Threads: only inside the poll (or a starter whose job could not start), Host lock held.
#pragma once

#include "workspace/job_result.h"

namespace reelhaul {

struct Workspace;

// Consumes one result.
void apply_job_result(Workspace& workspace, JobResult result);

// Forgets the account's lists and what depends on them; used after a sign-in by code and
// after a sign-out. Sessions, the screen, the list notice, the opening delivery and the facts
// generation counters stay.
void clear_account_data(Workspace& workspace);

// Raises the sign-in generation: results of data loads started before are dropped.
void begin_sign_in_generation(Workspace& workspace);

}  // namespace reelhaul
