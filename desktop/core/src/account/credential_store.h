// Where the refresh token lives between runs: a small store of named secrets. The one real
// implementation keeps them in the desktop's Secret Service; tests use an in-memory store.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

// A stored-secret interface, shared between threads; every operation is thread-safe. Failures
// carry a message text (never the secret).
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, or none when there is no entry for the key.
  virtual std::expected<std::optional<std::string>, std::string> get(std::string_view key) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> set(std::string_view key, std::string_view value) = 0;
  // Deletes the entry; deleting an entry that does not exist succeeds.
  virtual std::expected<void, std::string> remove(std::string_view key) = 0;
};

// The only key the account client uses.
inline constexpr std::string_view kRefreshTokenKey = "refresh_token";

// "org.reelhaul.desktop", with "-" and the label appended when the environment label is set,
// not empty and not "production".
std::string credential_service_name(const std::optional<std::string>& environment);

// The store on the desktop's Secret Service (libsecret): each key is an item identified by
// the service name and by the key as the user name. Holds nothing but the name; nothing is
// asked of the Secret Service until the first operation.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service_name);
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) override;
  std::expected<void, std::string> set(std::string_view key, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view key) override;
  const std::string& service_name() const { return service_; }

 private:
  std::string service_;
};

}  // namespace reelhaul
