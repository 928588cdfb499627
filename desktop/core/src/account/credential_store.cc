/*
 * Implements the credential store on the desktop Secret Service through libsecret's blocking
 * calls. Every operation identifies an item by two attributes: the fixed service name and the key
 * used as the user name. Any GError is turned into a message and freed by take_message, so callers
 * only see texts. The service name comes from credential_service_name, which keeps builds for
 * different environments apart.
 */
#include "account/credential_store.h"

#include <libsecret/secret.h>

namespace reelhaul {

std::string credential_service_name(const std::optional<std::string>& environment) {
  std::string name = "org.reelhaul.desktop";
  // For example, "staging" gives "org.reelhaul.desktop-staging", while an absent label, "" or
  // "production" gives the bare name.
  if (environment && !environment->empty() && *environment != "production") {
    name += "-";
    name += *environment;
  }
  return name;
}

namespace {

// Items are found by these two attributes only; the schema's own name is not matched, so
// items written by other tools under the same service and user name are found too.
const SecretSchema* schema() {
  // The attribute list ends with a null-named entry, which libsecret reads as its terminator; the
  // trailing zero and nulls fill the schema's remaining fields.
  static const SecretSchema kSchema = {"org.reelhaul.desktop.Credential",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

std::string take_message(GError* error) {
  // This fallback text covers a missing GError, or one without a message.
  std::string message = error != nullptr && error->message != nullptr
                            ? std::string(error->message)
                            : std::string("Secret Service failure");
  // Freeing here means every caller hands the error over and must not free or read it afterwards.
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service_name)
    : service_(std::move(service_name)) {}

std::expected<std::optional<std::string>, std::string> SecretServiceStore::get(
    std::string_view key) {
  const std::string user(key);
  GError* error = nullptr;
  // The attribute pairs end with nullptr, as libsecret's variadic calls require. The call blocks
  // until the Secret Service answers.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                              service_.c_str(), "username", user.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return std::unexpected(take_message(error));
  }
  // No matching item is a success with an empty value, not an error.
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> value(std::in_place, secret);
  secret_password_free(secret);  // wipes the copy libsecret handed us
  return value;
}

std::expected<void, std::string> SecretServiceStore::set(std::string_view key,
                                                         std::string_view value) {
  const std::string user(key);
  const std::string secret(value);
  const std::string label = service_ + " " + user;
  GError* error = nullptr;
  // Stores into the default collection. The label, such as "org.reelhaul.desktop refresh_token",
  // is what keyring tools display; storing with the same attributes replaces the item.
  const gboolean ok = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
      "service", service_.c_str(), "username", user.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_message(error));
  // A failure reported without a GError still becomes an error, with a fixed text.
  if (!ok) return std::unexpected(std::string("Secret Service refused to store the entry"));
  return {};
}

std::expected<void, std::string> SecretServiceStore::remove(std::string_view key) {
  const std::string user(key);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete, which is success.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "username",
                             user.c_str(), nullptr);
  // Only a reported GError counts as failure; the return value is ignored, as the comment above
  // explains.
  if (error != nullptr) return std::unexpected(take_message(error));
  return {};
}

}  // namespace reelhaul
