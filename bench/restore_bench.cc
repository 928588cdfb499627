// How long the start-up restore takes for a data folder of many sessions, and how many
// descriptors stay open afterwards (each restored session keeps its lock file open).
//
//   restore_bench [sessions]      (default 1000; target: under 300 ms)
//
// Every session has its session file, status file, folder file and lock file, as after a
// run of the program. The account is signed out, so no request is made. Exits with status 1
// when the target is missed or a session was not restored whole.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_args.h"
#include "cloud/records.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/workspace.h"

namespace {

using namespace reelhaul;

constexpr double kTargetMs = 300.0;

std::size_t open_descriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    --count;  // the listing's own descriptor
  }
  return count;
}

std::string session_id(unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 1000;
  if (const auto end = bench::read_count_argument(
          argc, argv, "usage: restore_bench [sessions]      (default 1000)\n", 1'000'000, count)) {
    return *end;
  }
  const auto sessions = static_cast<unsigned>(count);
  testing::TempDir dir;
  for (unsigned n = 0; n < sessions; ++n) {
    const std::string id = session_id(n);
    const auto state = session_state_path(dir.path(), id);
    SavedSession saved;
    saved.central_url = "https://central.example";
    saved.receiver_url = "https://receiver.example";
    saved.delivery_id = id;
    saved.upload_token = "token";
    saved.invitation_id = id;
    saved.company = Company{"c1", "Cinema " + std::to_string(n), Json(nullptr)};
    saved.context.film = "Film " + std::to_string(n);
    testing::write_file(session_file(state, "session.json"), saved_session_json(saved));
    SavedStatus status;
    status.film = saved.context.film;
    status.recipient = saved.company.name;
    status.total_bytes = 1000000;
    status.completed_bytes = n;
    status.status = SavedTransferStatus::Paused;
    status.facts.title = "FILM_FTR";
    status.updated_at = 1700000000 + n % 97;
    testing::write_file(status_file_path(state), encode_saved_status(status));
    testing::write_file(session_file(state, "folder"), "/films/" + id);
    testing::write_file(session_file(state, "lock"), "");
  }

  const std::size_t before = open_descriptors();
  const auto started = std::chrono::steady_clock::now();
  Workspace ws = restore_workspace(dir.path(), ServiceConfig{}, Notifier(),
                                   std::make_shared<testing::MemoryCredentialStore>());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();

  std::size_t held = 0;
  for (const auto& entry : ws.sessions) held += entry.controller.session.has_value() ? 1 : 0;
  std::printf(
      "restored %zu of %u sessions (%zu holding their session) in %.1f ms (target < %.0f ms)\n",
      ws.sessions.size(), sessions, held, ms, kTargetMs);
  std::printf("open descriptors: %zu before, %zu after\n", before, open_descriptors());
  if (ws.sessions.size() != sessions || held != sessions) {
    std::printf("MISSED: not every session was restored with its session\n");
    return 1;
  }
  if (ms >= kTargetMs) {
    std::printf("MISSED: the restore took %.1f ms, target under %.0f ms\n", ms, kTargetMs);
    return 1;
  }
  std::printf("target met\n");
  return 0;
}
