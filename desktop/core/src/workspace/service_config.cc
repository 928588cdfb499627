/*
 * Builds the device label and the upload client text from the configured version, adding the build
 * label when one is present.
 */
#include "workspace/service_config.h"

namespace reelhaul {

std::string device_label(const ServiceConfig& config) {
  return "Reelhaul " + config.version + " \u00b7 Linux";
}

std::string transfer_client_text(const ServiceConfig& config) {
  std::string text = "desktop " + config.version;
  if (config.build) text += " build " + *config.build;
  return text;
}

}  // namespace reelhaul
