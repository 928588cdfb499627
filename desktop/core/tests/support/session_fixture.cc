/*
 * Writes one session's files into an application data folder in the engine's own format.
 * session.json is a SavedSession with fixed local URLs and token, built from fixture_summary. The
 * optional status, folder and started files come next. The session file's modification time is set
 * last.
 */
#include "support/session_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "cloud/records.h"
#include "temp_dir.h"
#include "workspace/session_files.h"

namespace reelhaul::testing {

std::string test_session_id(std::uint32_t n) {
  char text[40];
  // Both hex fields come from n, between fixed version and variant digits, so n = 26 gives
  // "0000001a-0000-4000-8000-00000000001a".
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

SessionSummary fixture_summary(const FixtureSession& session) {
  SessionSummary summary;
  summary.company.id = "company-1";
  summary.company.name = session.company;
  summary.company.branding = Json(nullptr);
  summary.context.film = session.film;
  summary.context.recipient_name = session.recipient;
  return summary;
}

std::filesystem::path write_fixture_session(const std::filesystem::path& data_dir,
                                            const FixtureSession& session) {
  const auto state = session_state_path(data_dir, session.id);
  SavedSession saved;
  saved.central_url = "http://127.0.0.1:1";
  saved.receiver_url = "http://127.0.0.1:2";
  saved.delivery_id = session.id;
  saved.upload_token = "token";
  saved.invitation_id = session.id;
  SessionSummary summary = fixture_summary(session);
  saved.company = summary.company;
  saved.context = summary.context;
  const auto session_path = session_file(state, "session.json");
  write_file(session_path, saved_session_json(saved));
  if (session.status_json) write_file(status_file_path(state), *session.status_json);
  if (session.folder) write_file(session_file(state, "folder"), *session.folder);
  if (session.started) write_file(session_file(state, "started"), "");
  // The time is set only after session.json is written, because writing it would give it the
  // current time again.
  if (session.session_time) set_file_time(session_path, *session.session_time);
  return state;
}

void set_file_time(const std::filesystem::path& path, std::int64_t unix_seconds) {
  struct timespec times[2];
  times[0].tv_sec = unix_seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Any failure aborts the test program rather than leave a file with an unexpected time.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
}

}  // namespace reelhaul::testing
