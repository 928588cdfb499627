/*
 * Builds a headless Host fixture. The workspace is restored from a temporary folder with an
 * in-memory credential store and a loopback address on port 9. The Host is built over the
 * workspace's address and the notify channel's sender. The view source's texts carry build
 * counters and the fingerprint, so tests can tell when records were rebuilt.
 */
#include "support/host_fixture.h"

namespace reelhaul::testing {

ServiceConfig test_config() {
  ServiceConfig config;
  config.central_url = "http://127.0.0.1:9";
  config.environment = std::string("test");
  config.allow_http = true;
  return config;
}

ViewRecord FakeViewSource::view(const Workspace& workspace) const {
  // Counts every build, including those that return the test's fixed text.
  ++views_built;
  if (json) return {title, *json};
  // For example, screen kind 0 on the third build gives {"screen":0,"built":3}, so two builds
  // never yield the same text.
  return {title, "{\"screen\":" + std::to_string(static_cast<int>(workspace.screen.kind)) +
                     ",\"built\":" + std::to_string(views_built) + "}"};
}

std::string FakeViewSource::artwork(const Workspace&) const {
  ++artworks_built;
  // For example, fingerprint 1 gives {"generation":1}.
  return "{\"generation\":" + std::to_string(fingerprint) + "}";
}

CommandOutcome HostFixture::dispatch(std::string_view name, const Json& args) {
  return dispatch_command(*host_, *toolkit_, *views_, name, args);
}

// Member order matters: `dir_` exists before the workspace is restored into it, and `workspace_`
// and `channel_` exist before `host_` takes them.
HostFixture::HostFixture()
    : workspace_(restore_workspace(dir_.path(), test_config(), Notifier(),
                                   std::make_shared<MemoryCredentialStore>())),
      channel_(NotifyChannel::create()),
      host_(std::make_shared<Host>(&workspace_, channel_.sender)) {
  // Tests keep references to the controllers they show.
  workspace_.sessions.reserve(16);
}

int HostFixture::take_notifications() {
  // Drains without blocking and stops at the first result other than Message.
  int n = 0;
  while (channel_.receiver.try_take() == NotifyWait::Message) ++n;
  return n;
}

TransferController& HostFixture::show_transfer(const std::string& id) {
  SessionEntry entry{.controller = new_front_controller(workspace_), .id = id};
  entry.controller.pause_flag = make_pause_flag();
  entry.controller.options = TransferOptions{};
  // For example, id "t1" gives "<data folder>/t1.sqlite".
  entry.controller.options->state = dir_.path() / (id + ".sqlite");
  workspace_.sessions.push_back(std::move(entry));
  workspace_.screen = WorkspaceScreen::transfer(id);
  // The reference stays valid while `sessions` does not reallocate.
  return workspace_.sessions.back().controller;
}

}  // namespace reelhaul::testing
