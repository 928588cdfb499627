// Applying the background jobs' results to the workspace: the sign-in card, the lists of
// deliveries and authorizations, the screen, the notices and busy flags, and the follow-up
// work an answer calls for (a refresh, opening a delivery or an authorization, a transfer).
// Nothing here blocks or makes a request: follow-ups are new jobs.
//
// Late answers are recognised here, not by the jobs. Every job carries the sign-in
// generation it started under, and every sign-in change (a sign-out, a sign-in by code, the
// loss of the sign-in) raises it (`begin_sign_in_generation`). The change itself ends what the
// account that leaves had under way: the delivery being opened, a created delivery waiting to
// open, a grant re-check, an abandon confirmation, and the busy marks of its requests
// (`authorization_busy`, `account_busy`). A result of an older generation is then dropped
// whole, whatever its kind (grant, grant re-check, list, profile, members, new upload, note,
// abandon, facts, move, account change, language save); only the sign-in card's own results
// (sign-in, code, sign-out) apply whatever their generation. A saved-delivery check that the
// grant started carries the generation too (on the front controller): the poll drops that
// controller unfiled once its check has ended (poll.h). So nothing asked for by one account
// shows, opens or is requested after another account signed in, or after a sign-out.
//
// Within one generation: a grant must name the delivery still being opened, a grant re-check
// the delivery still waiting for it, a failed facts send the facts still recorded.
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

// A sign-in change: raises the sign-in generation, so that every result of a job started
// before is dropped, and ends what the account that leaves had under way (see above). The
// remembered ids stay: a link opened while signed out is for whoever signs in next, and an
// id remembered for an account (a grant answered "session expired" when its sign-in was
// lost, an authorization waiting for its list) opens only if that same account signs in
// next; a sign-in by another account drops it.
void begin_sign_in_generation(Workspace& workspace);

}  // namespace reelhaul
