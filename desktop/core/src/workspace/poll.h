// The workspace poll: the one place where what worker threads posted enters the workspace.
// One call applies every queued JobResult, reports a failure to store the refresh token,
// handles an expired session, applies every queued ControllerEvent (sessions in list order,
// then the front controller), files a front controller that opened a delivery into the list,
// opens a delivery that waited for the front controller, and starts the jobs that send each
// package's facts.
//
// A front controller whose delivery was opened under an earlier sign-in (another account has
// signed in, or the account left, since the grant came) is never filed: once its check has
// ended the poll drops it, which releases its lock.
//
// It tells what it applied, so that the publisher can let the steady figures of a transfer
// reach the screen less often than what a person or a change of state causes.
//
// Threads: the publisher thread, Host lock held for the whole call. It never waits: every
// channel read is a non-blocking take, so a worker blocked on a full channel cannot block it.
#pragma once

#include <cstdint>

#include "workspace/controller_event.h"

namespace reelhaul {

struct Workspace;
struct TransferController;

// What a poll applied, from the least to the most.
enum class PollChanges : std::uint8_t {
  None = 0,
  // Only new figures of transfers that were sending (or hashing their source) and still are:
  // bytes, rates, the file being sent, its share. No state, text of state or notice changed.
  Figures = 1,
  // Anything else: a job's result, a transfer's change of state, a session filed, ...
  Other = 2,
};

PollChanges poll_workspace(Workspace& workspace);

// Applies every event queued on the controller's channel, in order, and says what they were.
PollChanges drain_controller_events(TransferController& controller);

// Applies one event, then saves the controller's status when it changed enough.
void apply_controller_event(TransferController& controller, ControllerEvent event);

}  // namespace reelhaul
