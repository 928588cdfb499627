// The GTK and WebKitGTK side of the toolkit seam: window "main" with the page in a web view,
// the page interface injected at document start, the command bridge's message handler, the
// events, the navigation lock, the close guard and the folder picker.
//
// Threads: `post` from any thread (a GLib idle source on the default main context, so posted
// tasks keep their order); everything else on the main thread. The object lives until the
// process ends; posted tasks keep it alive through a counted reference.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/json.h"
#include "shell/command_outcome.h"
#include "shell/toolkit.h"

typedef struct _GtkApplication GtkApplication;

namespace reelhaul::gtk {

struct MainWindowOptions {
  std::string title = "Reelhaul";
  int width = 1120;
  int height = 820;
  // Web inspector and the page's context menu; never in the optimised build.
  bool developer_extras = false;
  // The folder of the modules WebKit loads into the web process (gtk/heap_scavenger.h); none
  // when empty or missing.
  std::string web_process_modules;
  // Main thread. The page's commands (name, arguments object); the answer goes back to the
  // page's promise.
  std::function<CommandOutcome(std::string_view, const Json&)> on_command;
  // Main thread. Asked for each close request of the window; false keeps it open.
  std::function<bool()> may_close;
  // Main thread. Called when the window becomes hidden (minimized, unmapped or entirely
  // covered) and when it is shown again; it starts shown.
  std::function<void(bool hidden)> on_hidden;
};

class GtkToolkit final : public Toolkit, public std::enable_shared_from_this<GtkToolkit> {
 public:
  static std::shared_ptr<GtkToolkit> create(GtkApplication* app);
  ~GtkToolkit() override;

  // Main thread. Creates window "main", loads the page into it and shows it.
  [[nodiscard]] Status create_main_window(MainWindowOptions options);

  void post(std::function<void()> task) override;
  bool has_main_window() override;
  bool set_title(const std::string& title) override;
  void emit(std::string_view event, const std::string& payload_json) override;
  void emit_revision(std::string_view event, const Revision& revision) override;
  void close_main_window() override;
  void focus_main_window() override;
  void open_folder_picker(const std::string& title,
                          const std::optional<std::filesystem::path>& start,
                          std::function<void(std::optional<std::filesystem::path>)> done) override;

  struct Impl;

 private:
  explicit GtkToolkit(GtkApplication* app);
  std::unique_ptr<Impl> impl_;
};

}  // namespace reelhaul::gtk
