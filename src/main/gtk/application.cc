#define G_LOG_DOMAIN "reelhaul"
#include "gtk/application.h"

#include <gio/gdesktopappinfo.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "account/credential_store.h"
#include "lib/clock.h"
#include "lib/thread_name.h"
#include "shell/bounded_read_store.h"
#include "shell/closing.h"
#include "shell/commands.h"
#include "shell/host.h"
#include "shell/model_views.h"
#include "shell/publication_outbox.h"
#include "shell/start_restore.h"
#include "shell/startup.h"
#include "shell/workspace_publisher.h"
#include "workspace/updater.h"
#include "workspace/workspace.h"

#ifndef REELHAUL_INSTALLED_PROGRAM
#define REELHAUL_INSTALLED_PROGRAM ""
#endif
#ifndef REELHAUL_INSTALLED_WEB_PROCESS_MODULES
#define REELHAUL_INSTALLED_WEB_PROCESS_MODULES ""
#endif

namespace reelhaul::gtk {
namespace {

constexpr const char* kDesktopFile = "org.reelhaul.desktop.desktop";

struct Program {
  GtkApplication* app = nullptr;
  std::optional<ProgramStart> start;  // moved out by the set-up hook, then by make_host
  std::shared_ptr<GtkToolkit> toolkit;
  std::shared_ptr<const ViewSource> views;
  std::shared_ptr<Host> host;      // set by make_host once the workspace is restored
  std::vector<std::string> links;  // handed to the starts, opened once the host exists
  // The keyring as the restore reads it, and the restore's thread: joined before the program
  // ends, the keyring given up on first so that the join waits for the local files only.
  std::shared_ptr<BoundedReadStore> keyring;
  std::thread restore;
  bool set_up = false;
  bool window_hidden = false;  // handed to the host when it is made
  // The publisher thread, and a sender kept to end it: the program waits for it before it
  // exits, since it reads the translations and the workspace that the exit destroys.
  std::thread publisher;
  std::optional<NotifySender> publisher_stop;
};

// Main thread, after the main loop has ended: no publication runs past this point, and no
// restore. A workspace restored too late to be shown is left where it was handed over.
void stop_publisher(Program& program) {
  if (program.keyring) program.keyring->give_up();
  if (program.restore.joinable()) program.restore.join();
  if (program.publisher_stop) program.publisher_stop->close();
  if (program.publisher.joinable()) program.publisher.join();
}

[[noreturn]] void setup_failed(const std::string& message) {
  std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::string own_executable() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  return std::string(exe, static_cast<std::size_t>(n));
}

bool running_installed_program() {
  const std::string installed = REELHAUL_INSTALLED_PROGRAM;
  return !installed.empty() && own_executable() == installed;
}

// The installed program's modules are where they were installed; a build's are in the folder
// "web-process" beside its program, and only its own: never a folder found by a search path.
std::string web_process_modules() {
  if (running_installed_program()) return REELHAUL_INSTALLED_WEB_PROCESS_MODULES;
  const std::string exe = own_executable();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash) + "/web-process";
}

// Makes the installed program the handler of "reelhaul://" links for this user. Only the
// installed program of the production configuration does it, so a build tree, the demo or a
// test never takes the user's links; failures are ignored.
void register_link_handler(const ServiceConfig& config) {
  if (!is_production(config) || !running_installed_program()) return;
  GDesktopAppInfo* info = g_desktop_app_info_new(kDesktopFile);
  if (info == nullptr) return;
  GAppInfo* current = g_app_info_get_default_for_uri_scheme("reelhaul");
  if (current == nullptr || !g_app_info_equal(current, G_APP_INFO(info))) {
    (void)g_app_info_set_as_default_for_type(G_APP_INFO(info), "x-scheme-handler/reelhaul",
                                             nullptr);
  }
  if (current != nullptr) g_object_unref(current);
  g_object_unref(info);
}

std::vector<std::string> uris_of(GFile** files, gint count) {
  std::vector<std::string> uris;
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) uris.emplace_back(uri);
    g_free(uri);
  }
  return uris;
}

// Main thread: the restored workspace becomes the host; the links handed over meanwhile are
// opened and the publisher starts, publishing the first View at once.
void make_host(Program& program, Workspace workspace) {
  ProgramStart start = std::move(*program.start);
  program.start.reset();

  start_update_check(selected_controller(workspace));
  program.host = std::make_shared<Host>(std::move(workspace), std::move(start.host_sender));
  program.host->window_hidden = program.window_hidden;

  register_link_handler(start.config);
  const std::vector<std::string> links = std::move(program.links);
  program.links.clear();
  if (!links.empty()) open_deep_links(*program.host, *program.toolkit, links);

  (void)start.setup_sender.send();
  program.publisher_stop.emplace(start.setup_sender);
  auto outbox = PublicationOutbox::create(program.toolkit);
  try {
    program.publisher = std::thread([host = program.host, views = program.views, outbox,
                                     receiver = std::move(start.receiver)]() mutable {
      name_this_thread("publisher");
      WorkspacePublisher publisher(host, views, outbox);
      run_publisher(receiver, *real_clock(), publisher);
    });
  } catch (const std::exception& e) {
    setup_failed(std::string("the publisher cannot start: ") + e.what());
  }
}

// Main thread: the restore, off this thread, once the window has been created (so the web
// process starts, and the window maps and paints, without waiting for it).
void start_restore(Program& program) {
  const ProgramStart& start = *program.start;
  program.keyring = std::make_shared<BoundedReadStore>(
      std::make_shared<SecretServiceStore>(credential_service_name(start.config.environment)),
      kStartKeyringWait);
  Program* self = &program;
  program.restore = restore_off_main(
      program.toolkit,
      [data_dir = start.data_dir, config = start.config, notifier = start.notifier,
       keyring = program.keyring] {
        return restore_workspace(data_dir, config, notifier, keyring);
      },
      [self](Workspace workspace) { make_host(*self, std::move(workspace)); });
}

// Main thread: what the page asks before the workspace is there. It shows its loading state
// then and asks only for the View and the Artwork, which come as events once the publisher
// runs; anything else waits for a page that shows something to act on.
CommandOutcome before_host(std::string_view name) {
  if (name == "view" || name == "artwork") {
    return {.kind = CommandOutcome::Kind::Answer, .text = "null"};
  }
  return {.kind = CommandOutcome::Kind::Error, .text = "the program is still starting"};
}

void setup_application(Program& program, const std::vector<std::string>& links) {
  // The window first, so that the web process starts and loads the page while the workspace
  // is restored on a thread of its own; the window is drawn and answers meanwhile.
  program.toolkit = GtkToolkit::create(program.app);
  program.views = model_view_source();
  program.links = links;
  Program* self = &program;
  MainWindowOptions window = std::move(program.start->window);
  window.web_process_modules = web_process_modules();
  window.on_command = [self](std::string_view name, const Json& args) {
    if (!self->host) return before_host(name);
    return dispatch_command(*self->host, *self->toolkit, *self->views, name, args);
  };
  // Before the host exists nothing can be running: no command has been taken.
  window.may_close = [self] { return !self->host || can_exit(*self->host); };
  // The publisher sends a hidden window nothing; shown again, it is notified so that the page
  // catches up at once. Before the host exists the state is kept for it.
  window.on_hidden = [self](bool hidden) {
    self->window_hidden = hidden;
    if (!self->host) return;
    self->host->window_hidden = hidden;
    if (!hidden) self->host->notify();
  };
  if (auto created = program.toolkit->create_main_window(std::move(window)); !created) {
    setup_failed(created.error().full());
  }
  start_restore(program);
}

void on_activate(GApplication*, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (!program.set_up) {
    program.set_up = true;
    setup_application(program, {});
    return;
  }
  // A second start without links only brings the window to the front.
  g_debug("another start brought the window to the front");
  program.toolkit->focus_main_window();
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  const std::vector<std::string> links = uris_of(files, count);
  if (!program.set_up) {
    program.set_up = true;
    setup_application(program, links);
    return;
  }
  g_debug("%d link(s) handed over by another start", count);
  if (!program.host) {
    program.links.insert(program.links.end(), links.begin(), links.end());
    return;
  }
  open_deep_links(*program.host, *program.toolkit, links);
}

// SIGINT and SIGTERM are exit requests: let through when nothing is busy, otherwise the
// running transfers are asked to stop and the window closes once they have.
gboolean on_exit_signal(gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (!program.host || can_exit(*program.host)) g_application_quit(G_APPLICATION(program.app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<int> run_application(const std::string& application_id, ProgramStart start, int argc,
                            char** argv) {
  if (!g_application_id_is_valid(application_id.c_str())) {
    return fail("invalid application id " + application_id);
  }
  // Named before GTK starts, which takes the window class from the program name. The toolkit
  // also gives the program name to the accessibility bus as the application's name, which a
  // screen reader says: the person's name of the program, not its file's.
  g_set_prgname("Reelhaul");
  g_set_application_name("Reelhaul");
  // Without a display GTK would end the process from inside the application's start-up with
  // its own message; opened here first, the failure is reported like every other one.
  // Arguments are left to the application, as before.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    if (display == nullptr) display = g_getenv("DISPLAY");
    std::string message = "cannot open a display for the window";
    if (display != nullptr && *display != '\0') message += std::string(" (") + display + ")";
    return fail(message);
  }
  GtkApplication* app = gtk_application_new(application_id.c_str(), G_APPLICATION_HANDLES_OPEN);
  if (app == nullptr) return fail("the application cannot be created");

  // Lives until the process ends: the publisher and every callback reach it.
  auto* program = new Program;
  program->app = app;
  program->start.emplace(std::move(start));
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), program);
  g_signal_connect(app, "open", G_CALLBACK(on_open), program);
  g_unix_signal_add(SIGINT, on_exit_signal, program);
  g_unix_signal_add(SIGTERM, on_exit_signal, program);

  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  stop_publisher(*program);
  // A keyring that does not answer (an unlock prompt nobody answers, a hung service) never holds
  // the exit: a sign-out's token is void by its mark meanwhile, and the next start removes it.
  if (program->host && !flush_before_exit(*program->host)) {
    std::fprintf(stderr,
                 "Reelhaul: the keyring has not answered within %lld s; the program ends "
                 "without it\n",
                 static_cast<long long>(kStoreWaitLimit.count() / 1000));
    std::fflush(stderr);
  }
  return status;
}

}  // namespace reelhaul::gtk
