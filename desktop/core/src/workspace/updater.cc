#include "workspace/updater.h"

#include "workspace/controller_event.h"
#include "workspace/transfer_controller.h"
#include "workspace/worker_thread.h"

namespace reelhaul {

std::uint64_t Updater::check_count() const {
  std::lock_guard lock(mutex_);
  return check_count_;
}

UpdateCheckOutcome check_for_update(Updater& updater) {
  std::lock_guard lock(updater.mutex_);
  ++updater.check_count_;
  updater.last_check_.reset();
  auto release = query_update_endpoint(updater.config_);
  if (!release) return std::unexpected(release.error());
  if (!*release) return std::optional<UpdateOffer>();
  updater.last_check_ = **release;
  return std::optional<UpdateOffer>(build_update_offer(**release, updater.check_count_));
}

std::expected<std::optional<UpdateRelease>, UpdateCheckCode> query_update_endpoint(
    const UpdateConfig& /*config*/) {
  // This build carries no release checker: a configured check can only fail.
  return std::unexpected(UpdateCheckCode::Failed);
}

std::expected<std::optional<UpdateRelease>, UpdateCheckCode> judge_release(
    const UpdateRelease& release, const std::string& current_version) {
  (void)release;
  (void)current_version;
  return std::unexpected(UpdateCheckCode::Failed);
}

UpdateOffer build_update_offer(const UpdateRelease& release, std::uint64_t check_count) {
  return UpdateOffer{release.version, release.notes, check_count};
}

void start_update_check(TransferController& controller) {
  if (controller.update_checking || !controller.updater) return;
  controller.update_checking = true;
  controller.update_offer.reset();
  controller.update_state = UpdateState::Checking;
  auto events = controller.events.sender;
  auto notifier = controller.notifier;
  auto updater = controller.updater;
  bool started = start_detached([events, notifier, updater] {
    auto outcome = check_for_update(*updater);
    post_event(events, notifier, ControllerEvent::UpdateChecked{std::move(outcome)});
  });
  if (!started) {
    controller.update_checking = false;
    controller.update_state = UpdateState::Unavailable;
  }
}

}  // namespace reelhaul
