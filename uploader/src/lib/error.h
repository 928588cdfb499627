// The upload engine's error value and its four kinds.
//
// An Error carries an optional kind (one of the four engine kinds below), a chain of
// messages, and may be wrapped in context messages. Callers test the kind with find<K>(),
// which sees through any amount of context. Results are std::expected<T, Error>; nothing is
// thrown across module or thread boundaries.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelhaul {

// What a network failure is. The display text is the enumerator's name.
enum class NetworkIssue : std::uint8_t { Offline = 0, Unreachable = 1, Blocked = 2 };
std::string_view network_issue_name(NetworkIssue issue);

struct NetworkError {
  NetworkIssue issue = NetworkIssue::Offline;
  std::string detail;
  bool operator==(const NetworkError&) const = default;
};

struct HttpError {
  std::uint16_t status = 0;
  std::string detail;
  bool operator==(const HttpError&) const = default;
};

struct PauseRequested {
  bool operator==(const PauseRequested&) const = default;
};

struct StorageRefusal {
  std::string path;
  std::uint64_t part = 0;
  std::uint16_t status = 0;
  bool operator==(const StorageRefusal&) const = default;
};

std::string display(const NetworkError& e);     // "Network Offline: detail"
std::string display(const HttpError& e);        // "Service returned 503: detail"
std::string display(const PauseRequested& e);   // "Transfer paused"
std::string display(const StorageRefusal& e);   // "Storage refused part 3 of a/b (403)"

class Error {
 public:
  using Kind = std::variant<std::monostate, NetworkError, HttpError, PauseRequested, StorageRefusal>;

  // A plain error (no kind) with one message.
  static Error msg(std::string message);
  // A plain error whose underlying cause is `cause` (the cause's kind is not inherited: the
  // new error is a refusal or failure of its own, the cause only explains it).
  static Error caused_by(std::string message, const Error& cause);

  Error(NetworkError e);     // NOLINT(google-explicit-constructor)
  Error(HttpError e);        // NOLINT(google-explicit-constructor)
  Error(PauseRequested e);   // NOLINT(google-explicit-constructor)
  Error(StorageRefusal e);   // NOLINT(google-explicit-constructor)

  // Wraps the error in a context message; the kind stays visible through find<K>().
  [[nodiscard]] Error context(std::string message) const&;
  [[nodiscard]] Error context(std::string message) &&;

  // The kind behind any context, or nullptr.
  template <class K>
  const K* find() const {
    return std::get_if<K>(&kind_);
  }
  template <class K>
  bool is() const {
    return find<K>() != nullptr;
  }
  const Kind& kind() const { return kind_; }

  // The outermost message only (the context, or the error's own message without causes).
  const std::string& message() const { return chain_.front(); }
  // The error's own message below every context, without its causes.
  const std::string& own_message() const { return chain_[contexts_]; }
  // Every message from the outermost context to the deepest cause.
  const std::vector<std::string>& chain() const { return chain_; }
  // The whole chain joined with ": ".
  std::string full() const;

 private:
  Error(Kind kind, std::vector<std::string> chain) : kind_(std::move(kind)), chain_(std::move(chain)) {}
  Kind kind_;
  std::vector<std::string> chain_;  // never empty
  std::size_t contexts_ = 0;        // how many leading entries of chain_ are contexts
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for returning a plain error.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error::msg(std::move(message)));
}

}  // namespace reelhaul
