// The Account screen's share of the job results: the profile and members it loads, the
// profile a refresh loads, and the results of its changes (renames, organisations, members,
// invitations, moves, the language). They keep the profile shown, the organisation selected,
// its members, the screen's notice and its busy count.
//
// `current` tells whether the job started under the workspace's current sign-in generation.
// A profile or members load, an account change or a move of an older generation is dropped
// whole: it would show the other account's records or texts, and the sign-in change that
// raised the generation also set the busy count to 0, so that count no longer includes it.
// A language save is applied whatever its generation (it carries no record of the account).
//
// Threads: inside the poll, Host lock held (like job_results.h).
#pragma once

#include "account/account_records.h"
#include "workspace/job_result.h"

namespace reelhaul {

struct Workspace;

void apply_account_result(Workspace& workspace, JobResult::ProfileLoaded result, bool current);
void apply_account_result(Workspace& workspace, JobResult::AccountProfileLoaded result,
                          bool current);
void apply_account_result(Workspace& workspace, JobResult::MembersLoaded result, bool current);
void apply_account_result(Workspace& workspace, JobResult::AccountChanged result, bool current);
void apply_account_result(Workspace& workspace, JobResult::DeliveryMoved result, bool current);
void apply_account_result(Workspace& workspace, JobResult::AuthorizationMoved result, bool current);
void apply_account_result(Workspace& workspace, JobResult::LanguageSaved result, bool current);

// Installs a loaded profile: the language it names (or the system's), a selection that stays
// valid, and on the Account screen the members of a newly selected shared organisation.
void apply_account_profile(Workspace& workspace, Me profile);

}  // namespace reelhaul
