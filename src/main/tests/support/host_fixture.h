// A Host over a freshly restored workspace for headless tests: a temporary data folder, an
// in-memory credential store (signed out), a central service address where nothing listens,
// a recording toolkit, and the receiving end of the notify channel to count notifications.
#pragma once

#include <memory>
#include <string>

#include "memory_credential_store.h"
#include "shell/host.h"
#include "support/fake_toolkit.h"
#include "temp_dir.h"

namespace reelhaul::testing {

class HostFixture {
 public:
  HostFixture();

  Host& host() { return *host_; }
  FakeToolkit& toolkit() { return *toolkit_; }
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
};

}  // namespace reelhaul::testing
