// Interim starters until the background-jobs module lands: they start nothing, so a refresh
// loads no list and a delivery created from an authorization waits for its grant check.
#include "workspace/workspace.h"

namespace reelhaul {

void start_refresh_jobs(Workspace& /*workspace*/) {}

void start_grant_check_job(Workspace& /*workspace*/, std::string_view /*delivery_id*/) {}

}  // namespace reelhaul
