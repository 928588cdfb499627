// reelhaul-desktop: prepares the data folder and the wake-up channel, checks the built-in page,
// and hands the main thread to the GTK application (gtk/application.h).
#include <gio/gio.h>

#include <cstdio>

#include "gtk/application.h"
#include "gtk/heap_scavenger.h"
#include "shell/process_watchdog.h"
#include "shell/startup.h"
#include "workspace/session_files.h"

#ifndef REELHAUL_DEVELOPER_EXTRAS
#define REELHAUL_DEVELOPER_EXTRAS 0
#endif

namespace {

// The shell's configuration: the window of the page, and the page itself built into the
// program (a build without it cannot show anything).
bool build_window_configuration(reelhaul::gtk::MainWindowOptions& window) {
  for (const char* path :
       {"/org/reelhaul/desktop/page/index.html", "/org/reelhaul/desktop/shell/page_interface.js"}) {
    if (!g_resources_get_info(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
      return false;
  }
  window.title = "Reelhaul";
  window.width = 1120;
  window.height = 820;
  window.developer_extras = REELHAUL_DEVELOPER_EXTRAS != 0;
  return true;
}

// The web view paints without hardware acceleration (gtk/gtk_toolkit.cc), so its frames travel
// in shared memory and WebKit's DMA-buffer renderer is never used; left on, it still brings up
// the graphics driver while the web context is made (about 60 ms of every start with Mesa's
// software renderer), before the page can be requested. WebKit reads the variable once, when it starts,
// so it is set before anything else runs; a value the user set is kept.
void prefer_shared_memory_frames() {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace reelhaul;
  // First, while the process has one thread: it forks (shell/process_watchdog.h).
  (void)start_process_watchdog();
  prefer_shared_memory_frames();
  (void)gtk::relax_heap_scavenger();
  prepare_standard_streams();

  auto config = service_config_from_environment(process_environment);
  if (!config) return report_startup_failure(config.error().full(), process_environment);
  (void)raise_open_file_limit();
  auto data_dir = app_data_dir("Reelhaul");
  if (!data_dir) return report_startup_failure(data_dir.error().full(), process_environment);

  NotifyChannel channel = NotifyChannel::create();
  NotifySender notifier_sender = channel.sender;
  Notifier notifier([notifier_sender] { (void)notifier_sender.send(); });

  gtk::MainWindowOptions window;
  switch (run_on_large_stack([&window] { return build_window_configuration(window); })) {
    case StackRun::Done:
      break;
    case StackRun::NoThread:
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      return 101;
    case StackRun::Failed:
      std::fprintf(stderr, "The generated shell configuration failed during creation\n");
      return 101;
  }

  gtk::ProgramStart start{
      .data_dir = std::move(*data_dir),
      .config = *config,
      .setup_sender = channel.sender,
      .host_sender = channel.sender,
      .receiver = std::move(channel.receiver),
      .notifier = std::move(notifier),
      .window = std::move(window),
  };
  auto status = gtk::run_application(application_id(*config), std::move(start), argc, argv);
  if (!status) return report_startup_failure(status.error().full(), process_environment);
  return *status;
}
