// The command bridge: the page's single road into the program.
//
// `dispatch_command` matches the name against the command table (name -> arguments, one
// workspace call, notify or not), reads the arguments (command_args.h), and runs the command:
// take the workspace lock, make the one workspace call, release the lock, send one message on
// the notify channel. "view" and "artwork" answer their records instead and notify nothing;
// "choose_folder" opens the folder picker (closing.h). A refused command touches nothing: no
// lock, no message.
//
// Threads: the main thread only (the shell delivers every invocation there, one at a time).
#pragma once

#include <string_view>
#include <vector>

#include "lib/json.h"
#include "shell/command_outcome.h"
#include "shell/host.h"
#include "shell/toolkit.h"
#include "shell/view_snapshot.h"

namespace reelhaul {

// `views` builds the records of "view" and "artwork".
CommandOutcome dispatch_command(Host& host, Toolkit& toolkit, const ViewSource& views,
                                std::string_view name, const Json& args);

// The names of every command, in the table's order.
std::vector<std::string_view> command_names();

// "set_source_check": sets the source-check option of the transfer on screen when it is idle
// and its upload has not started.
void apply_source_check(Workspace& workspace, bool enabled);
// "pause": asks the transfer on screen to pause when it runs and is not already stopping.
void pause_current_transfer(Workspace& workspace);

}  // namespace reelhaul
