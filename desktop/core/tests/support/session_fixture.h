// Builds application data folders for workspace tests: session files in the engine's own
// format, status files, folder files and started markers, with chosen modification times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "transfer/saved_status.h"
#include "workspace/status_file.h"

namespace reelhaul::testing {

// A lowercase UUID made from a number, for tests that need many ids: the same number gives
// the same id.
std::string test_session_id(std::uint32_t n);

struct FixtureSession {
  std::string id;
  std::string company = "Cinema Receiver";
  std::optional<std::string> film;
  std::optional<std::string> recipient;
  // Modification time of the session file in Unix seconds; none keeps the current time.
  std::optional<std::int64_t> session_time;
  std::optional<std::string> status_json;  // written as is when present
  std::optional<std::string> folder;       // written as is when present
  bool started = false;
};

// Writes "<id>.session.json" (and the other files asked for); gives the state path.
std::filesystem::path write_fixture_session(const std::filesystem::path& data_dir,
                                            const FixtureSession& session);

// The summary that load_saved_session gives for such a session.
SessionSummary fixture_summary(const FixtureSession& session);

// Sets the modification time of a file, links not followed.
void set_file_time(const std::filesystem::path& path, std::int64_t unix_seconds);

}  // namespace reelhaul::testing
