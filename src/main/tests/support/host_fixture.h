// A Host over a freshly restored workspace for headless tests: a temporary data folder, an
// in-memory credential store (signed out), a central service address where nothing listens,
// a recording toolkit, and the receiving end of the notify channel to count notifications.
#pragma once

#include <memory>
#include <string>

#include "memory_credential_store.h"
#include "shell/commands.h"
#include "shell/host.h"
#include "shell/view_snapshot.h"
#include "support/fake_toolkit.h"
#include "temp_dir.h"

namespace reelhaul::testing {

// A view source whose records say how many times they were built, unless the test sets the
// View's text; the window title and the artwork fingerprint are set by the test.
class FakeViewSource final : public ViewSource {
 public:
  ViewRecord view(const Workspace& workspace) const override;
  std::string artwork(const Workspace& workspace) const override;
  std::uint64_t artwork_fingerprint(const Workspace&) const override { return fingerprint; }

  std::string title = "Reelhaul";
  std::optional<std::string> json;  // the View's text when set
  std::uint64_t fingerprint = 1;
  mutable int views_built = 0;
  mutable int artworks_built = 0;
};

// The fixture's service configuration: a central service address where nothing listens.
ServiceConfig test_config();

class HostFixture {
 public:
  HostFixture();

  Host& host() { return *host_; }
  FakeToolkit& toolkit() { return *toolkit_; }
  FakeViewSource& views() { return *views_; }
  std::shared_ptr<FakeViewSource> shared_views() { return views_; }
  // dispatch_command with this fixture's host, toolkit and views.
  CommandOutcome dispatch(std::string_view name, const Json& args = Json::object());
  std::shared_ptr<FakeToolkit> shared_toolkit() { return toolkit_; }
  std::shared_ptr<Host> shared_host() { return host_; }
  // Reads the workspace without going through the host's lock counter.
  Workspace& workspace() { return workspace_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }

  // Notifications queued since the last call.
  int take_notifications();

  // Adds a listed session with a controller of its own (no session file) and shows it.
  TransferController& show_transfer(const std::string& id);

 private:
  TempDir dir_;
  Workspace workspace_;
  NotifyChannel channel_;
  std::shared_ptr<Host> host_;
  std::shared_ptr<FakeToolkit> toolkit_ = std::make_shared<FakeToolkit>();
  std::shared_ptr<FakeViewSource> views_ = std::make_shared<FakeViewSource>();
};

}  // namespace reelhaul::testing
