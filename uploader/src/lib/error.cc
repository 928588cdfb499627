/*
 * Builds the engine's Error values. Each kind's constructor stores the kind with its display()
 * text as the only chain entry, and msg() and caused_by() make errors without a kind. context()
 * puts messages in front of the chain and counts them in contexts_, so own_message() can skip past
 * them.
 */
#include "lib/error.h"

#include <string>

namespace reelhaul {

std::string_view network_issue_name(NetworkIssue issue) {
  switch (issue) {
    case NetworkIssue::Offline:
      return "Offline";
    case NetworkIssue::Unreachable:
      return "Unreachable";
    case NetworkIssue::Blocked:
      return "Blocked";
  }
  // Reached only for a value outside the three enumerators, such as one cast from a raw byte.
  return "Offline";
}

std::string display(const NetworkError& e) {
  return "Network " + std::string(network_issue_name(e.issue)) + ": " + e.detail;
}
std::string display(const HttpError& e) {
  return "Service returned " + std::to_string(e.status) + ": " + e.detail;
}
std::string display(const PauseRequested&) { return "Transfer paused"; }
std::string display(const StorageRefusal& e) {
  return "Storage refused part " + std::to_string(e.part) + " of " + e.path + " (" +
         std::to_string(e.status) + ")";
}

Error Error::msg(std::string message) { return Error(std::monostate{}, {std::move(message)}); }

Error Error::caused_by(std::string message, const Error& cause) {
  std::vector<std::string> chain{std::move(message)};
  // The cause's whole chain follows the new message, but the cause's context count is not carried
  // over, so own_message() of the result is the new message.
  chain.insert(chain.end(), cause.chain_.begin(), cause.chain_.end());
  return Error(std::monostate{}, std::move(chain));
}

Error::Error(NetworkError e) : kind_(e), chain_{display(e)} {}
Error::Error(HttpError e) : kind_(e), chain_{display(e)} {}
Error::Error(PauseRequested e) : kind_(e), chain_{display(e)} {}
Error::Error(StorageRefusal e) : kind_(e), chain_{display(e)} {}

Error Error::context(std::string message) const& {
  // Copies the error and hands the copy to the rvalue form, leaving this error unchanged.
  Error copy = *this;
  return std::move(copy).context(std::move(message));
}

Error Error::context(std::string message) && {
  chain_.insert(chain_.begin(), std::move(message));
  ++contexts_;
  return std::move(*this);
}

std::string Error::full() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace reelhaul
