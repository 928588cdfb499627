/*
 * Carries out the shell callbacks of closing.h against the workspace held by Host. Functions given
 * a Host lock the workspace in an inner scope and make any notify or toolkit call only after that
 * scope has ended. The folder picker works in two halves: choose_folder records the screen it
 * opened on and sets dialog_open, and on_folder_picked clears that flag and applies the answer
 * only when that same screen is still shown.
 */
#include "shell/closing.h"

#include "i18n/translate.h"
#include "workspace/open_deep_link.h"

namespace reelhaul {

bool can_exit(Host& host) {
  bool idle = false;
  bool picker_open = false;
  {
    auto workspace = host.lock();
    picker_open = host.dialog_open.load();
    // request_close runs even while the picker is open, so busy controllers are asked to stop
    // either way; the open picker alone still keeps the program from exiting.
    idle = request_close(*workspace);
  }
  host.notify();
  return idle && !picker_open;
}

bool flush_before_exit(Host& host, std::chrono::milliseconds limit) {
  std::shared_ptr<AccountClient> account;
  {
    auto workspace = host.lock();
    account = workspace->account;
  }
  // The shared_ptr copy keeps the client alive once the lock is gone; with no client there is
  // nothing to flush, which counts as success.
  return !account || account->flush_credentials(limit);
}

std::optional<std::filesystem::path> last_chosen_folder(Workspace& workspace) {
  const SessionEntry* entry = current_transfer(workspace);
  if (entry == nullptr || !entry->controller.options) return std::nullopt;
  const std::filesystem::path& folder = entry->controller.options->folder;
  if (folder.empty()) return std::nullopt;
  return folder;
}

void choose_folder(Host& host, Toolkit& toolkit) {
  // exchange returns the old value, so a second request while a picker is open returns here
  // without locking the workspace.
  if (host.dialog_open.exchange(true)) return;
  PickerScreen remembered;
  std::optional<std::filesystem::path> start;
  {
    auto workspace = host.lock();
    remembered.kind = workspace->screen.kind;
    if (remembered.kind == ScreenKind::Authorization || remembered.kind == ScreenKind::Transfer) {
      remembered.id = workspace->screen.id;
    }
    start = last_chosen_folder(*workspace);
  }
  // The callback holds host by reference, so the Host must outlive the open picker; remembered is
  // copied into it.
  toolkit.open_folder_picker(translate_current("app.choose_folder"), start,
                             [&host, remembered](std::optional<std::filesystem::path> folder) {
                               on_folder_picked(host, remembered, std::move(folder));
                             });
}

void on_folder_picked(Host& host, const PickerScreen& remembered,
                      std::optional<std::filesystem::path> folder) {
  // Cleared before locking, so can_exit stops counting the picker as open from here on, whether or
  // not the folder is applied.
  host.dialog_open.exchange(false);
  {
    auto workspace = host.lock();
    (void)apply_folder_if_current(*workspace, remembered, std::move(folder));
  }
  host.notify();
}

bool apply_folder_if_current(Workspace& workspace, const PickerScreen& remembered,
                             std::optional<std::filesystem::path> folder) {
  if (workspace.screen.kind != remembered.kind) return false;
  // Other kinds keep an empty id, so only Authorization and Transfer compare ids; another item of
  // the same kind refuses the folder.
  if ((remembered.kind == ScreenKind::Authorization || remembered.kind == ScreenKind::Transfer) &&
      workspace.screen.id != remembered.id) {
    return false;
  }
  SessionEntry* entry = current_transfer(workspace);
  if (entry == nullptr) return false;
  select_folder(entry->controller, std::move(folder));
  return true;
}

void accept_app_links(Workspace& workspace, const std::vector<std::string>& links) {
  constexpr std::string_view kScheme = "reelhaul://";
  for (const std::string& link : links) {
    // The prefix match is exact and case-sensitive; other texts are dropped without an error.
    if (link.starts_with(kScheme)) open_deep_link(workspace, link);
  }
}

void open_deep_links(Host& host, Toolkit& toolkit, const std::vector<std::string>& links) {
  {
    auto workspace = host.lock();
    accept_app_links(*workspace, links);
  }
  host.notify();
  // Focus comes after the lock is released and the notify sent, keeping the window call out of the
  // lock.
  toolkit.focus_main_window();
}

}  // namespace reelhaul
