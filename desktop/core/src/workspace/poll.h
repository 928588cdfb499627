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
// Threads: the publisher thread, Host lock held for the whole call. It never waits: every
// channel read is a non-blocking take, so a worker blocked on a full channel cannot block it.
#pragma once

#include "workspace/controller_event.h"

namespace reelhaul {

struct Workspace;
struct TransferController;

void poll_workspace(Workspace& workspace);

// Applies every event queued on the controller's channel, in order; true when there was one.
bool drain_controller_events(TransferController& controller);

// Applies one event, then saves the controller's status when it changed enough.
void apply_controller_event(TransferController& controller, ControllerEvent event);

}  // namespace reelhaul
