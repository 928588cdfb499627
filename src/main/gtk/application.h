// The GTK application around window "main": single instance over D-Bus (a second start hands
// its links to the first through `open` and ends), the set-up hook run once when the event
// loop is ready, the close guard of the window, and SIGINT/SIGTERM taken as exit requests
// that wait for running transfers like a close does.
//
// Threads: everything here runs on the main thread; the restore thread and the publisher
// thread it starts only post to the main loop.
#pragma once

#include <filesystem>

#include "gtk/gtk_toolkit.h"
#include "shell/notify_channel.h"
#include "workspace/notifier.h"
#include "workspace/service_config.h"

namespace reelhaul::gtk {

// What `main` moves into the set-up hook.
struct ProgramStart {
  std::filesystem::path data_dir;
  ServiceConfig config;
  NotifySender setup_sender;
  NotifySender host_sender;
  NotifyReceiver receiver;
  Notifier notifier;
  MainWindowOptions window;
};

// Builds the application with `application_id` and runs its event loop; gives the process's
// exit status. A failure to build the application gives the error.
[[nodiscard]] Result<int> run_application(const std::string& application_id, ProgramStart start,
                                          int argc, char** argv);

}  // namespace reelhaul::gtk
