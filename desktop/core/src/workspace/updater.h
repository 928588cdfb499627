// The optional update check: an `Updater` exists only when the build carries an update
// configuration (this build carries none, so every controller's update state stays
// NotConfigured). A controller starts a check on a thread of its own; the outcome comes back
// as ControllerEvent::UpdateChecked.
//
// Threads: the Updater's mutex is held across one whole check, so checks of several
// controllers run one after the other; it is never taken under the Host lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workspace/activity_guard.h"
#include "workspace/service_config.h"

namespace reelhaul {

struct TransferController;

enum class UpdateState : std::uint8_t {
  NotConfigured = 0,
  Checking = 1,
  Available = 2,
  Latest = 3,
  Unavailable = 4,
};

// Result codes of a failed check.
enum class UpdateCheckCode : std::uint8_t { Failed = 5, Poisoned = 8 };

// A newer release that was found.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::uint64_t check_count = 0;
  bool operator==(const UpdateOffer&) const = default;
};

// A release as the manifest describes it.
struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  bool operator==(const UpdateRelease&) const = default;
};

// No newer version (none), an offer, or a failure code.
using UpdateCheckOutcome = std::expected<std::optional<UpdateOffer>, UpdateCheckCode>;

class Updater {
 public:
  Updater(UpdateConfig config, std::shared_ptr<ActivityGuard> guard)
      : config_(std::move(config)), guard_(std::move(guard)) {}

  const UpdateConfig& config() const { return config_; }
  std::uint64_t check_count() const;

 private:
  friend UpdateCheckOutcome check_for_update(Updater& updater);
  UpdateConfig config_;
  std::shared_ptr<ActivityGuard> guard_;
  mutable std::mutex mutex_;
  std::optional<UpdateRelease> last_check_;
  std::uint64_t check_count_ = 0;
};

// Counts the check, asks the release endpoint and builds the offer of a newer release.
UpdateCheckOutcome check_for_update(Updater& updater);

// The newer release at the configured endpoint, none, or code 5. This build has no release
// checker, so every query fails with code 5.
std::expected<std::optional<UpdateRelease>, UpdateCheckCode> query_update_endpoint(
    const UpdateConfig& config);

// Whether `release` is newer than `current_version` and acceptable (https download URL with a
// host and without user, password or fragment; a signature that is not blank): the release,
// none when it is not newer, code 5 when a version is unreadable or a newer release is not
// acceptable.
std::expected<std::optional<UpdateRelease>, UpdateCheckCode> judge_release(
    const UpdateRelease& release, const std::string& current_version);

UpdateOffer build_update_offer(const UpdateRelease& release, std::uint64_t check_count);

// Starts the controller's update check on a thread of its own, unless one runs or the
// controller has no Updater (then nothing changes: the state stays NotConfigured).
void start_update_check(TransferController& controller);

}  // namespace reelhaul
