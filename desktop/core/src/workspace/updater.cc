/*
 * Checks for a newer release and turns a found one into an update offer. check_for_update holds
 * the updater's mutex, counts the check, forgets the last release and asks query_update_endpoint,
 * which in this build always reports Failed. judge_release accepts a release only if its version
 * is strictly newer than the current one, its download URL is https with a host and no credentials
 * or fragment, and its signature is not blank. start_update_check runs check_for_update on a
 * detached thread, which posts UpdateChecked, and marks the controller as checking until then.
 */
#include "workspace/updater.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "network/url.h"
#include "workspace/controller_event.h"
#include "workspace/transfer_controller.h"
#include "workspace/worker_thread.h"

namespace reelhaul {

std::uint64_t Updater::check_count() const {
  std::lock_guard lock(mutex_);
  return check_count_;
}

UpdateCheckOutcome check_for_update(Updater& updater) {
  // The mutex is held through the whole query, so concurrent checks run one after another and the
  // count and last release change together.
  std::lock_guard lock(updater.mutex_);
  ++updater.check_count_;
  // Cleared before the query, so a failed or empty check leaves no earlier release behind.
  updater.last_check_.reset();
  auto release = query_update_endpoint(updater.config_);
  if (!release) return std::unexpected(release.error());
  // An empty result means no newer release: an empty offer, not an error.
  if (!*release) return std::optional<UpdateOffer>();
  updater.last_check_ = **release;
  return std::optional<UpdateOffer>(build_update_offer(**release, updater.check_count_));
}

std::expected<std::optional<UpdateRelease>, UpdateCheckCode> query_update_endpoint(
    const UpdateConfig& /*config*/) {
  // This build carries no release checker: a configured check can only fail.
  return std::unexpected(UpdateCheckCode::Failed);
}

namespace {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // Leading zeros are refused: "07" gives none, while "0" and "70" parse.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above the 64-bit range makes from_chars fail, so the part is refused rather than
  // wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> identifiers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    // With no dot left, a length of npos takes the rest of the text.
    std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Each identifier must be non-empty ASCII letters, digits or hyphens, so "rc..1", a trailing
    // dot or empty text fails.
    bool valid = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!valid) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Build is cut off first because it may hold hyphens. For example, "1.2.3-rc.1+b-7" gives build
  // ["b-7"], then pre ["rc","1"], then 1.2.3.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1));
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return v;
}

// Identifier lists: numeric ones by value and below alphanumeric ones, others by bytes; a
// list that is a prefix of the other is smaller.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]);
    bool bn = all_digits(b[i]);
    if (an && bn) {
      // Numbers without leading zeros order by length first, so "9" ranks below "10"; equal
      // lengths fall through to the byte comparison.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (an != bn) {
      // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
      return an ? -1 : 1;
    }
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release without pre-release identifiers ranks above any pre-release of it.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // With equal core and pre-release, the build identifiers decide the order.
  return compare_identifiers(a.build, b.build);
}

bool blank(std::string_view text) {
  // Space plus tab through carriage return count as blank, and so does an empty signature.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::expected<std::optional<UpdateRelease>, UpdateCheckCode> judge_release(
    const UpdateRelease& release, const std::string& current_version) {
  auto found = parse_version(release.version);
  auto current = parse_version(current_version);
  if (!found || !current) return std::unexpected(UpdateCheckCode::Failed);
  // An equal or older version is no release: "1.2.3" against current "1.2.3" gives an empty
  // result.
  if (compare_versions(*found, *current) <= 0) return std::optional<UpdateRelease>();
  auto url = parse_url(release.download_url);
  if (!url || url->scheme != "https" || url->host.empty() || url->has_credentials() ||
      url->has_fragment || blank(release.signature)) {
    return std::unexpected(UpdateCheckCode::Failed);
  }
  return std::optional<UpdateRelease>(release);
}

UpdateOffer build_update_offer(const UpdateRelease& release, std::uint64_t check_count) {
  return UpdateOffer{release.version, release.notes, check_count};
}

void start_update_check(TransferController& controller) {
  // A check already under way, or no updater, leaves everything as it is.
  if (controller.update_checking || !controller.updater) return;
  controller.update_checking = true;
  controller.update_offer.reset();
  controller.update_state = UpdateState::Checking;
  auto events = controller.events.sender;
  auto notifier = controller.notifier;
  auto updater = controller.updater;
  // The closure copies the sender, notifier and updater pointer, so the thread never touches the
  // controller.
  bool started = start_detached("update-check", [events, notifier, updater] {
    auto outcome = check_for_update(*updater);
    post_event(events, notifier, ControllerEvent::UpdateChecked{std::move(outcome)});
  });
  if (!started) {
    controller.update_checking = false;
    // The thread could not start: the check ends at once and the update state shows Unavailable.
    controller.update_state = UpdateState::Unavailable;
  }
}

}  // namespace reelhaul
