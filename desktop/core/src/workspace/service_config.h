// The build configuration handed to the workspace by the program entry: which central
// service to talk to, the version and build that name this program, and the optional update
// configuration (absent in this build: no update check ever runs).
#pragma once

#include <optional>
#include <string>

namespace reelhaul {

// Where and how to look for a newer release. Only its presence matters to the workspace.
struct UpdateConfig {
  std::string endpoint;         // the release manifest's URL
  std::string public_key;       // signs releases
  std::string current_version;  // semantic version of this program
  bool operator==(const UpdateConfig&) const = default;
};

struct ServiceConfig {
  std::string central_url;
  std::string version = "1.0.5";
  std::optional<std::string> environment = std::string("production");
  std::optional<std::string> build;
  std::optional<UpdateConfig> update;
  bool allow_http = false;
  bool operator==(const ServiceConfig&) const = default;
};

// "Reelhaul <version> · Linux": names this device on the account.
std::string device_label(const ServiceConfig& config);

// "desktop <version>", or "desktop <version> build <build>" when a build label is present:
// the client text handed to the upload engine.
std::string transfer_client_text(const ServiceConfig& config);

}  // namespace reelhaul
