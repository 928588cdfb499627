/*
 * Finds the receiver session for a transfer. open_receiver_session builds a direct session when
 * the options give both a receiver and a delivery. Otherwise it resolves the central URL. If the
 * session file's status can be read, it reuses that file; if not, it requests a new session. A new
 * session first pins the central URL and invitation in the state database's config table. It then
 * trades the grant for a session and writes that session to the file before returning it.
 */
#include "transfer/receiver_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "cloud/service_requests.h"
#include "lib/atomic_file.h"
#include "lib/regular_file.h"
#include "lib/sqlite.h"
#include "lib/unicode.h"
#include "transfer/log_text.h"
#include "transfer/state_db.h"

namespace reelhaul {
namespace {

// A session file holds what the receiver answered for the session, whose answer the HTTP
// client takes up to its default cap; anything larger was not written by this program.
constexpr std::size_t kMaxSessionFileBytes = HttpClientSettings{}.max_response_bytes;

// Uses WAL journaling with full sync, and a key/value table that holds the pinned values.
constexpr char kPinSchema[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;\n"
    "        CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

Result<std::string> central_url(const TransferOptions& options) {
  std::optional<std::string> url = options.central;
  if (!url) {
    const char* env = std::getenv("REELHAUL_CENTRAL_URL");
    if (env != nullptr && is_utf8(env)) url = std::string(env);
  }
  if (!url) return fail("This client distribution must configure REELHAUL_CENTRAL_URL");
  std::string trimmed = trim_trailing_slashes(*url);
  if (auto s = check_service_url(trimmed, options.allow_http); !s) {
    return std::unexpected(s.error());
  }
  return trimmed;
}

// Pins the state database to the central service and the invitation before any session is
// asked for, so a state database never mixes two of them.
Status pin_central(const std::filesystem::path& state_path, const std::string& central,
                   const std::string& invitation) {
  auto db = SqliteDb::open(state_path, kStateRole);
  if (!db) return std::unexpected(db.error());
  if (auto s = db->exec(kPinSchema); !s) return s;
  // Each key is inserted only when absent and is then read back. The first run stores its value,
  // and a later run with another value finds the stored one and fails.
  for (auto [key, value] :
       {std::pair<const char*, const std::string*>{"central", &central},
        std::pair<const char*, const std::string*>{"invitation_id", &invitation}}) {
    if (auto s =
            db->run("INSERT OR IGNORE INTO config (key, value) VALUES (?1, ?2)", {key, *value});
        !s) {
      return s;
    }
    auto stored = db->query_text("SELECT value FROM config WHERE key=?1", {key});
    if (!stored) return std::unexpected(stored.error());
    // A row that is still missing after the insert also counts as a mismatch.
    if (!stored->has_value() || **stored != *value) {
      return fail(std::string("State belongs to a different ") + key);
    }
  }
  return {};
}

Result<ReceiverSession> request_session(const TransferOptions& options,
                                        const std::filesystem::path& state_path,
                                        const HttpClientPtr& http, const std::string& central) {
  if (!options.invitation) return fail("Set REELHAUL_INVITATION_ID");
  if (!options.grant) return fail("Sign in: this delivery needs a central authorisation");
  const Grant& grant = *options.grant;
  // Pinning comes before any request, so a different central service or invitation fails before a
  // session is asked for.
  if (auto s = pin_central(state_path, central, *options.invitation); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = check_service_url(grant.receiver_url, options.allow_http); !s) {
    return std::unexpected(s.error());
  }
  const std::string base = trim_trailing_slashes(grant.receiver_url);

  HttpRequest request;
  request.method = "POST";
  request.url = base + "/v1/sessions";
  Json body = Json::object();
  body["authorization"] = grant.authorization;
  request.json_body(body);
  auto response = http->send(request);
  if (!response) return std::unexpected(response.error());
  auto answer = decode_response<SessionResponse>(*response, &decode_session_response);
  if (!answer) return std::unexpected(answer.error());

  // The session is saved before it is returned, so later runs reuse it instead of asking again.
  SavedSession saved{
      central,       base,           answer->delivery_id, answer->upload_token, *options.invitation,
      grant.company, answer->context};
  if (auto s = write_file_atomically(session_file_path(state_path), saved_session_json(saved));
      !s) {
    return std::unexpected(s.error());
  }
  std::cout << "Destination: " << log_text(grant.company.name) << "\n" << std::flush;
  return ReceiverSession{base, answer->delivery_id, answer->upload_token};
}

}  // namespace

std::filesystem::path session_file_path(const std::filesystem::path& state_path) {
  std::filesystem::path p = state_path;
  p.replace_extension("session.json");
  return p;
}

Result<SavedSession> read_session_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxSessionFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  // A read that returns no text is reported with the ENOENT message.
  if (!*text) return fail("Cannot open " + path.string() + ": " + std::strerror(ENOENT));
  auto saved = decode_saved_session(**text);
  if (!saved) {
    return std::unexpected(std::move(saved.error()).context("Cannot read " + path.string()));
  }
  return saved;
}

Result<ReceiverSession> open_receiver_session(const TransferOptions& options,
                                              const std::filesystem::path& state_path,
                                              const HttpClientPtr& http) {
  // A receiver without a delivery, or a delivery without a receiver, fails.
  if (options.receiver.has_value() != options.delivery.has_value()) {
    return fail("Direct delivery requires both receiver and delivery");
  }
  if (options.receiver) {
    if (options.central) return fail("Direct delivery and central routing cannot be combined");
    if (auto s = check_service_url(*options.receiver, options.allow_http); !s) {
      return std::unexpected(s.error());
    }
    if (!options.upload_token) return fail("Set REELHAUL_UPLOAD_TOKEN");
    return ReceiverSession{*options.receiver, *options.delivery, *options.upload_token};
  }

  auto central = central_url(options);
  if (!central) return std::unexpected(central.error());

  const std::filesystem::path session_path = session_file_path(state_path);
  std::error_code ec;
  (void)std::filesystem::status(session_path, ec);
  // Any error reading the file's status, not only a missing file, leads to requesting a new
  // session.
  if (ec) return request_session(options, state_path, http, *central);

  auto saved = read_session_file(session_path);
  if (!saved) return std::unexpected(saved.error());
  // A saved session is reused only for the same central URL and, when the options name one, the
  // same invitation. Its receiver URL is checked again against allow_http.
  if (saved->central_url != *central) return fail("State belongs to a different central service");
  if (options.invitation && *options.invitation != saved->invitation_id) {
    return fail("State belongs to a different invitation");
  }
  if (auto s = check_service_url(saved->receiver_url, options.allow_http); !s) {
    return std::unexpected(s.error());
  }
  std::cout << "Destination: " << log_text(saved->company.name) << "\n" << std::flush;
  return ReceiverSession{saved->receiver_url, saved->delivery_id, saved->upload_token};
}

}  // namespace reelhaul
