// The Account screen's share of the job results: the profile and members it loads, the
// profile a refresh loads, and the results of its changes (renames, organisations, members,
// invitations, moves, the language). They keep the profile shown, the organisation selected,
// its members, the screen's notice and its busy count.
//
// The job results' dispatcher (job_results.h) hands over only results of jobs started under
// the current sign-in generation: one of an older generation, the language save included,
// would show the other account's records or texts, or switch the next account's language.
// It is dropped there whole; the sign-in change that raised the generation set the busy
// count to 0, so that count no longer includes it.
//
// Threads: inside the poll, Host lock held (like job_results.h).
#pragma once

#include "account/account_records.h"
#include "workspace/job_result.h"

namespace reelhaul {

struct Workspace;

void apply_account_result(Workspace& workspace, JobResult::ProfileLoaded result);
void apply_account_result(Workspace& workspace, JobResult::AccountProfileLoaded result);
void apply_account_result(Workspace& workspace, JobResult::MembersLoaded result);
void apply_account_result(Workspace& workspace, JobResult::AccountChanged result);
void apply_account_result(Workspace& workspace, JobResult::DeliveryMoved result);
void apply_account_result(Workspace& workspace, JobResult::AuthorizationMoved result);
void apply_account_result(Workspace& workspace, JobResult::LanguageSaved result);

// Installs a loaded profile: the language it names (or the system's), a selection that stays
// valid, and on the Account screen the members of a newly selected shared organisation.
void apply_account_profile(Workspace& workspace, Me profile);

}  // namespace reelhaul
