// Time to build and write the View of a large account: 500 local sessions, 2,000 deliveries
// and 200 upload authorizations (a third of the deliveries made from one), one session
// sending. Measured:
//   - the whole View built afresh and written (`write_fresh_view`, as the program's fresh View),
//     on the list screen and on the delivery screen of the sending session; target for the list
//     screen under 5 ms; the list screen's once more with the caches evicted before every round
//     (not judged), as in the program, where the engine hashes package files between Views;
//   - the View after one progress tick of the sending session, as the publisher builds it
//     (`ViewCache`: rows and authorizations whose inputs did not change are kept), on both
//     screens; target under 1 ms; the part spent under the workspace lock is shown apart;
//   - the same at 10 times the sizes: the View after a tick under 50 ms (half the publication
//     interval), the fresh list View under 100 ms and at most 12 times the time of the first
//     (linear growth, with room for noise).
//
//   view_bench [--rounds R] [--scale N [--fresh] [--sessions S]]
//
// With --scale, only that multiple of the sizes is run and nothing is judged (for profiling);
// with --fresh as well, only the fresh list View (for counting its events with perf stat);
// with --sessions, that many local sessions instead (at least one: the sending one), as in an
// account with a long list of deliveries and few sessions of its own.
// Times are processor time of the benchmark's thread (they leave out the time other programs
// take the processor away, not their effect on the caches). Each measure starts with one
// round that is not counted (it fills the caches and the allocator's free lists), then prints
// the best and median time of R rounds (default 50, the same at both sizes, so that the growth
// compares like with like), the JSON size and the median count of minor page faults per round
// (memory the round touched for the first time since the system gave it), and exits with
// status 1 when a best round misses its target, or when a View built from kept parts differs
// from the fresh one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include "account/account_client.h"
#include "bench_args.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "thread_cpu_clock.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_cache.h"
#include "view/view_json.h"
#include "workspace/workspace.h"

namespace {

using namespace reelhaul;

constexpr std::size_t kSessions = 500;
constexpr std::size_t kDeliveries = 2000;
constexpr std::size_t kAuthorizations = 200;
constexpr double kFreshTargetMs = 5.0;
constexpr double kTickTargetMs = 1.0;
constexpr double kScaledTickTargetMs = 50.0;    // half the publication interval
constexpr double kScaledFreshTargetMs = 100.0;  // the publication interval
constexpr double kGrowthLimit = 12.0;

std::string id_of(const char* prefix, std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-%04zx-4000-8000-%012zx", prefix, n, n * 7919);
  return text;
}

OrganizationRef organization(std::size_t n) {
  static const char* kNames[] = {"North Screens", "Harbor Films", "Lakeside Cinemas",
                                 "Ana Mar\u00eda L\u00f3pez"};
  return {"org-" + std::to_string(n % 4), kNames[n % 4]};
}

void fill(Workspace& ws, std::size_t scale, std::size_t sessions) {
  const std::size_t authorizations = kAuthorizations * scale;
  const std::size_t deliveries = kDeliveries * scale;
  for (std::size_t i = 0; i < authorizations; ++i) {
    Authorization a;
    a.id = id_of("5d6e7f80", i);
    a.partner = Partner{"partner", "Festival Office " + std::to_string(i), std::nullopt};
    a.label = "Selection " + std::to_string(i);
    a.instructions = "Trailers only, 2K flat, 5.1 sound.";
    a.dcp_limit = 20;
    a.remaining = 12;
    a.in_progress = 3;
    a.expires_at = "2027-03-31T00:00:00Z";
    a.state = i % 10 == 0 ? "expired" : "active";
    a.organization = organization(i);
    a.dcp_kind = DcpKind::Trailer;
    ws.authorizations.push_back(std::move(a));
  }
  for (std::size_t i = 0; i < deliveries; ++i) {
    Delivery d;
    d.id = id_of("3f2a9c1e", i);
    d.partner =
        Partner{"partner", "Cin\u00e9ma Lumi\u00e8re " + std::to_string(i % 97), std::nullopt};
    d.film = "The Long Night, part " + std::to_string(i);
    static const char* kStates[] = {"pending", "pending", "received", "failed", "abandoning"};
    d.state = kStates[i % 5];
    d.organization = organization(i);
    if (i % 3 == 0) {
      d.authorization_id = ws.authorizations[i % authorizations].id;
      d.dcp_title = "Trailer " + std::to_string(i);
      d.sender_note = "Second cut";
    }
    ws.deliveries.push_back(std::move(d));
  }
  for (std::size_t i = 0; i < sessions; ++i) {
    SessionEntry s;
    s.id = ws.deliveries[i * 4].id;  // every fourth delivery has a local session
    s.organization = organization(i * 4);
    s.status.film = "The Long Night, part " + std::to_string(i * 4);
    s.status.recipient = "Cin\u00e9ma Lumi\u00e8re";
    s.status.total_bytes = 182'400'000'000;
    s.status.completed_bytes = 1'000'000'000 * (i % 180);
    static const SavedTransferStatus kStatuses[] = {
        SavedTransferStatus::Paused, SavedTransferStatus::Received,
        SavedTransferStatus::Interrupted, SavedTransferStatus::NotStarted};
    s.status.status = kStatuses[i % 4];
    s.status.updated_at = 1'797'238'800 - i * 600;
    s.status.facts.kind = "FTR";
    s.status.facts.audio_languages = {"en", "fr"};
    s.status.facts.subtitle_languages = {"de"};
    s.status.facts.durations = {7265};
    s.status.facts.versions = {VersionKind::Ov};
    s.status.facts.title = "The Long Night";
    TransferController& c = s.controller;
    c.session = SessionSummary{};
    c.session->company.name = "Lumi\u00e8re Exploitation";
    c.session->context.film = s.status.film;
    c.options = TransferOptions{};
    c.options->folder = "/home/ana/DCP/LongNight_FTR-1_F_EN-FR_51_2K";
    c.phase = i % 4 == 1 ? TransferPhase::Received : TransferPhase::Paused;
    c.received = i % 4 == 1;
    c.upload_started = i % 4 != 3;
    c.total_bytes = s.status.total_bytes;
    c.sent_bytes = s.status.completed_bytes;
    c.facts = s.status.facts;
    c.poster_image = "data:image/jpeg;base64,AAAA";
    c.poster_thumbnail = "data:image/jpeg;base64,AAAA";
    c.image_epoch = i % 3;
    c.last_saved_status = s.status;
    for (std::size_t f = 0; f < 12; ++f) {
      c.files.push_back(FileProgress{"reel" + std::to_string(f) + "_picture.mxf", 15'000'000'000,
                                     f < 5 ? std::uint64_t{15'000'000'000} : 0, f < 6});
    }
    ws.sessions.push_back(std::move(s));
  }
  // The first session is sending.
  TransferController& sending = ws.sessions[0].controller;
  sending.running = true;
  sending.received = false;
  sending.phase = TransferPhase::Uploading;
  sending.upload_started = true;
  ws.deliveries_loaded = true;
  ws.authorizations_loaded = true;
}

struct Figures {
  double best_ms = 0;
  double median_ms = 0;
  std::size_t json_bytes = 0;
  double faults = -1;  // minor page faults per round, the median; negative when not counted
};

Figures figures(std::vector<double> times, std::size_t bytes) {
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], bytes};
}

// Minor page faults of this thread so far: memory the process touches for the first time
// since the system gave it (or took it back).
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Processor time of this thread: unlike the wall clock it does not count the time other
// programs on a busy machine take the processor away.
std::chrono::nanoseconds now() {
  return testing::thread_cpu_time();
}

double ms_since(std::chrono::nanoseconds start) {
  return std::chrono::duration<double, std::milli>(now() - start).count();
}

// Writes and reads 64 MiB, more than the private caches of all the processors together, so
// that what a View reads is no longer in them: as in the program, where the engine hashes
// package files between two Views. Not timed.
void evict_caches() {
  static std::vector<unsigned char> buffer(std::size_t{64} << 20);
  static unsigned char pass = 0;
  ++pass;
  std::fill(buffer.begin(), buffer.end(), pass);
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < buffer.size(); i += 64) sum = sum + buffer[i];
}

// The program's fresh View: `write_fresh_view`, the text of `write_view(build_view(...))`.
// With `evicted`, the caches are evicted before every round.
Figures measure_fresh(const Workspace& ws, int rounds, bool evicted = false) {
  std::vector<double> times;
  std::vector<double> faults;
  std::size_t bytes = write_fresh_view(ws).json.size();  // not counted
  for (int round = 0; round < rounds; ++round) {
    if (evicted) evict_caches();
    const long faults_before = minor_faults();
    const auto start = now();
    std::string json = write_fresh_view(ws).json;
    times.push_back(ms_since(start));
    bytes = json.size();
    json = std::string();  // freed inside the round, as the program frees each View it sends
    faults.push_back(static_cast<double>(minor_faults() - faults_before));
  }
  Figures out = figures(std::move(times), bytes);
  std::sort(faults.begin(), faults.end());
  out.faults = faults[faults.size() / 2];
  return out;
}

// One upload progress event of the sending session, as the poll applies it.
void progress_tick(Workspace& ws) {
  TransferController& c = ws.sessions[0].controller;
  c.sent_bytes = std::min(c.sent_bytes + 5 * 1024 * 1024, c.total_bytes);
  for (FileProgress& file : c.files) {
    if (file.sent < file.size) {
      file.sent = std::min(file.sent + 5 * 1024 * 1024, file.size);
      file.touched = true;
      break;
    }
  }
}

struct TickFigures {
  Figures whole;      // read and write
  Figures locked;     // the read alone: the time the workspace lock is held
  std::size_t rows_built = 0;  // in the last round
  bool same_as_fresh = false;  // the last View equals the one built afresh
};

TickFigures measure_tick(Workspace& ws, int rounds) {
  ViewCache cache;
  std::string previous = cache.view_json(ws);
  progress_tick(ws);  // one tick not counted
  cache.read(ws);
  previous = cache.write();
  std::vector<double> whole;
  std::vector<double> locked;
  std::vector<double> faults;
  std::size_t bytes = 0;
  bool changed = true;
  for (int round = 0; round < rounds; ++round) {
    progress_tick(ws);
    const long faults_before = minor_faults();
    const auto start = now();
    cache.read(ws);
    locked.push_back(ms_since(start));
    std::string json = cache.write();
    whole.push_back(ms_since(start));
    faults.push_back(static_cast<double>(minor_faults() - faults_before));
    bytes = json.size();
    changed = changed && json != previous;
    previous = std::move(json);
  }
  TickFigures out{figures(std::move(whole), bytes), figures(std::move(locked), bytes),
                  cache.rows_built(), false};
  std::sort(faults.begin(), faults.end());
  out.whole.faults = faults[faults.size() / 2];
  out.same_as_fresh = changed && previous == write_view(build_view(ws));
  return out;
}

void print(const char* what, const Figures& f) {
  std::printf("%-34s best %7.3f ms, median %7.3f ms, JSON %zu bytes", what, f.best_ms,
              f.median_ms, f.json_bytes);
  if (f.faults >= 0) std::printf(", %.0f page faults", f.faults);
  std::printf("\n");
}

Workspace make_workspace(const std::filesystem::path& dir, std::size_t scale,
                         std::size_t sessions) {
  Workspace ws;
  ws.data_dir = dir;
  ws.account = load_account("https://central.invalid", false, "Reelhaul 1.0.5 \u00b7 Linux",
                            std::make_shared<testing::MemoryCredentialStore>(), dir);
  ws.account->restore("ana@example.com", Language::English, "refresh-token");
  fill(ws, scale, sessions);
  return ws;
}

struct ScaleFigures {
  Figures fresh_list;
  Figures fresh_list_evicted;
  bool fresh_same = false;  // the program's fresh View is `write_view(build_view(...))`
  TickFigures tick_list;
  TickFigures tick_delivery;
};

ScaleFigures run_scale(const std::filesystem::path& dir, std::size_t scale, int rounds,
                       bool fresh_only, std::size_t sessions = 0) {
  Workspace ws = make_workspace(dir, scale, sessions == 0 ? kSessions * scale : sessions);
  std::printf("%zu sessions, %zu deliveries, %zu authorizations, %d rounds\n",
              ws.sessions.size(), ws.deliveries.size(), ws.authorizations.size(), rounds);
  ScaleFigures out;
  ws.screen = WorkspaceScreen::list();
  out.fresh_list = measure_fresh(ws, rounds);
  print("  list screen, fresh:", out.fresh_list);
  if (fresh_only) return out;
  out.fresh_list_evicted = measure_fresh(ws, rounds, true);
  print("  list screen, fresh, evicted:", out.fresh_list_evicted);
  out.fresh_same = write_fresh_view(ws).json == write_view(build_view(ws));
  ws.screen = WorkspaceScreen::transfer(ws.sessions[0].id);
  print("  delivery screen, fresh:", measure_fresh(ws, rounds));

  ws.screen = WorkspaceScreen::list();
  out.tick_list = measure_tick(ws, rounds);
  print("  list screen, after a tick:", out.tick_list.whole);
  print("    of which under the lock:", out.tick_list.locked);
  ws.screen = WorkspaceScreen::transfer(ws.sessions[0].id);
  out.tick_delivery = measure_tick(ws, rounds);
  print("  delivery screen, after a tick:", out.tick_delivery.whole);
  print("    of which under the lock:", out.tick_delivery.locked);
  std::printf("  rows rebuilt per tick: %zu (list), %zu (delivery)\n", out.tick_list.rows_built,
              out.tick_delivery.rows_built);

  const auto start = now();
  const std::uint64_t fingerprint = artwork_fingerprint(ws);
  std::printf("  artwork fingerprint: %.3f ms (%llu)\n", ms_since(start),
              static_cast<unsigned long long>(fingerprint));
  return out;
}

bool check(bool met, const char* what, double value, double target, const char* unit) {
  std::printf("%s %s: %.3f %s (target %s %.1f %s)\n", met ? "met   " : "MISSED", what, value,
              unit, "under", target, unit);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  std::size_t only_scale = 0;  // 0: both
  bool fresh_only = false;
  std::size_t sessions = 0;  // 0: as the scale says
  constexpr const char* kUsage =
      "usage: view_bench [--rounds R] [--scale N [--fresh] [--sessions S]]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool read = true;
    if (arg == "--rounds") {
      read = bench::read_option(argc, argv, i, rounds, 1, 100'000);
    } else if (arg == "--scale") {
      read = bench::read_option<std::size_t>(argc, argv, i, only_scale, 1, 1'000);
    } else if (arg == "--fresh") {
      fresh_only = true;
    } else if (arg == "--sessions") {
      read = bench::read_option<std::size_t>(argc, argv, i, sessions, 1, 1'000'000);
    } else {
      return bench::print_usage(kUsage, bench::asks_for_help(arg));
    }
    if (!read) return bench::print_usage(kUsage, false);
  }
  testing::TempDir dir;
  std::printf("view_bench\n");
  if (only_scale != 0) {
    // One size only, for profiling: the figures are printed, no target is judged.
    run_scale(dir.path(), only_scale, rounds, fresh_only, sessions);
    return 0;
  }
  const ScaleFigures one = run_scale(dir.path(), 1, rounds, false);
  const ScaleFigures ten = run_scale(dir.path(), 10, rounds, false);

  bool ok = true;
  ok &= check(one.fresh_list.best_ms < kFreshTargetMs, "fresh list View", one.fresh_list.best_ms,
              kFreshTargetMs, "ms");
  ok &= check(one.tick_list.whole.best_ms < kTickTargetMs, "list View after a tick",
              one.tick_list.whole.best_ms, kTickTargetMs, "ms");
  ok &= check(one.tick_delivery.whole.best_ms < kTickTargetMs, "delivery View after a tick",
              one.tick_delivery.whole.best_ms, kTickTargetMs, "ms");
  ok &= check(ten.fresh_list.best_ms < kScaledFreshTargetMs, "fresh list View at 10x",
              ten.fresh_list.best_ms, kScaledFreshTargetMs, "ms");
  for (const TickFigures* tick : {&ten.tick_list, &ten.tick_delivery}) {
    ok &= check(tick->whole.best_ms < kScaledTickTargetMs, "View after a tick at 10x",
                tick->whole.best_ms, kScaledTickTargetMs, "ms");
  }
  const double growth = ten.fresh_list.best_ms / one.fresh_list.best_ms;
  ok &= check(growth < kGrowthLimit, "growth of the fresh list View at 10x", growth, kGrowthLimit,
              "times");
  // The same from the medians, not judged: a best of short rounds is likelier than one of long
  // rounds to fall in a quiet moment of a shared machine, which the ratio of bests counts too.
  std::printf("       growth of the median fresh list View at 10x: %.3f times\n",
              ten.fresh_list.median_ms / one.fresh_list.median_ms);
  // Not judged either: the program evicts the caches between two Views (the engine hashes
  // package files), so that its 1x View reads from memory too.
  std::printf(
      "       growth of the fresh list View at 10x, caches evicted: %.3f times (medians %.3f)\n",
      ten.fresh_list_evicted.best_ms / one.fresh_list_evicted.best_ms,
      ten.fresh_list_evicted.median_ms / one.fresh_list_evicted.median_ms);
  if (!one.fresh_same || !ten.fresh_same) {
    std::printf("MISSED: the fresh View written row by row differs from the written View\n");
    ok = false;
  }
  for (const TickFigures* tick :
       {&one.tick_list, &one.tick_delivery, &ten.tick_list, &ten.tick_delivery}) {
    if (!tick->same_as_fresh) {
      std::printf("MISSED: a View built from kept parts differs from the fresh one\n");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
