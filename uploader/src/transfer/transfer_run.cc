/*
 * Runs one transfer end to end. It resolves and checks the source folder and the state path before
 * any network use, builds the HTTP client, opens the receiver session, then opens the state
 * database pinned to the trimmed receiver URL, the delivery and the folder. Next it opens the
 * journal, attaches its sender and records the start, and run_delivery does the work with events
 * forwarded through the journal. A pause from any step becomes success with a Paused event.
 */
#include "transfer/transfer_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cloud/service_requests.h"
#include "journal/journal.h"
#include "journal/journal_sender.h"
#include "network/http_client.h"
#include "transfer/delivery_run.h"
#include "transfer/receiver_session.h"
#include "transfer/state_db.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// True when `inner`'s components start with all of `outer`'s.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Walks both paths component by component. "/a/bc" is not inside "/a/b" because "bc" differs
  // from "b", and a path equal to `outer` counts as inside.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct Prepared {
  fs::path folder;
  fs::path state;
};

Result<Prepared> prepare_paths(const TransferOptions& options) {
  std::error_code ec;
  // Canonical form resolves links and dot components, so the later containment check compares real
  // locations.
  fs::path folder = fs::canonical(fs::absolute(options.folder, ec), ec);
  if (ec) return std::unexpected(Error::msg(ec.message()).context("Source folder not found"));
  if (!fs::is_directory(folder, ec)) return fail("--folder must be a directory");

  fs::path state = options.state;
  // A state path not starting with "/" is taken relative to the working directory.
  if (!state.native().starts_with("/")) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail("Cannot read the working directory: " + ec.message());
    state = cwd / state;
  }
  fs::path parent = state.parent_path();
  // For example, "state/" has an empty filename and is refused here before any folder is created.
  if (parent.empty() || state.filename().empty()) return fail("Invalid state path");
  fs::create_directories(parent, ec);
  // Named by role, not by path: the path holds the user's home folder.
  if (ec) return fail("Cannot create the folder of the state database: " + ec.message());
  // The parent is canonicalized so that a link pointing into the source folder is still caught. A
  // state folder equal to the source folder counts as inside and is refused.
  fs::path canonical_parent = fs::canonical(parent, ec);
  if (ec) return fail("Cannot open the folder of the state database: " + ec.message());
  if (lies_inside(canonical_parent, folder)) {
    return fail("The state database must be outside the source folder");
  }
  return Prepared{folder, state};
}

}  // namespace

Status run_transfer(const TransferOptions& options, const PauseFlag& pause, EventSink sink) {
  // All steps run inside one lambda so that a pause from any of them is turned into success in a
  // single place below.
  auto outcome = [&]() -> Status {
    if (auto s = check_pause(pause); !s) return s;
    auto paths = prepare_paths(options);
    if (!paths) return std::unexpected(paths.error());
    auto http = build_http_client();
    if (!http) return std::unexpected(http.error());
    auto session = open_receiver_session(options, paths->state, *http);
    if (!session) return std::unexpected(session.error());
    // The same trimmed URL pins the state database and feeds the journal sender, so trailing
    // slashes on the session URL do not break a resume.
    const std::string base_url = trim_trailing_slashes(session->base_url);
    auto state = open_state_db(paths->state, base_url, session->delivery_id, paths->folder);
    if (!state) return std::unexpected(state.error());
    auto journal = open_journal(paths->state, paths->folder);
    if (!journal) return std::unexpected(journal.error());
    if (auto s =
            attach_journal_sender(*journal, base_url, session->delivery_id, session->upload_token);
        !s) {
      return s;
    }
    Json started = Json::object();
    started["client"] = describe_client(options);
    started["local_validation"] = options.local_validation;
    journal->record("info", "transfer.started", "", started);
    journal->flush();

    EventSink engine_sink = forward_event(*journal, sink);
    Status result =
        run_delivery(*session, *http, options, *state, paths->folder, pause, engine_sink);
    // A finished run or a pause only flushes the journal; any other error is recorded in the
    // journal before being returned.
    if (result || result.error().is<PauseRequested>()) {
      journal->flush();
    } else {
      journal->record_error(result.error());
    }
    return result;
  }();
  // The Paused event is sent only when a sink was given, and the pause is still reported as
  // success.
  if (!outcome && outcome.error().is<PauseRequested>()) {
    if (sink) sink(TransferEvent::Paused{});
    return {};
  }
  return outcome;
}

}  // namespace reelhaul
