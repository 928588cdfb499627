// Time to build and write the View of a large account: 500 local sessions, 2,000 deliveries
// and 200 upload authorizations (a third of the deliveries made from one), on the list screen
// and on the delivery screen of one session. This is the time the publisher holds the Host
// lock for one publication. Target: under 5 ms.
//
//   view_bench [--rounds R]
//
// Prints the best and median time of R rounds (default 50) per screen, the JSON size, and exits
// with status 1 when the best list-screen round misses the target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_client.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_json.h"
#include "workspace/workspace.h"

namespace {

using namespace reelhaul;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kSessions = 500;
constexpr std::size_t kDeliveries = 2000;
constexpr std::size_t kAuthorizations = 200;
constexpr double kTargetMs = 5.0;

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

void fill(Workspace& ws) {
  for (std::size_t i = 0; i < kAuthorizations; ++i) {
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
  for (std::size_t i = 0; i < kDeliveries; ++i) {
    Delivery d;
    d.id = id_of("3f2a9c1e", i);
    d.partner =
        Partner{"partner", "Cin\u00e9ma Lumi\u00e8re " + std::to_string(i % 97), std::nullopt};
    d.film = "The Long Night, part " + std::to_string(i);
    static const char* kStates[] = {"pending", "pending", "received", "failed", "abandoning"};
    d.state = kStates[i % 5];
    d.organization = organization(i);
    if (i % 3 == 0) {
      d.authorization_id = ws.authorizations[i % kAuthorizations].id;
      d.dcp_title = "Trailer " + std::to_string(i);
      d.sender_note = "Second cut";
    }
    ws.deliveries.push_back(std::move(d));
  }
  for (std::size_t i = 0; i < kSessions; ++i) {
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
                                     f < 5 ? 15'000'000'000 : 0, f < 6});
    }
    ws.sessions.push_back(std::move(s));
  }
  ws.deliveries_loaded = true;
  ws.authorizations_loaded = true;
}

struct Figures {
  double best_ms;
  double median_ms;
  std::size_t json_bytes;
};

Figures measure(const Workspace& ws, int rounds) {
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Steady::now();
    std::string json = write_view(build_view(ws));
    times.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    bytes = json.size();
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], bytes};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: view_bench [--rounds R]\n");
      return 2;
    }
  }
  testing::TempDir dir;
  Workspace ws;
  ws.data_dir = dir.path();
  ws.account = load_account("https://central.invalid", false, "Reelhaul 1.0.5 \u00b7 Linux",
                            std::make_shared<testing::MemoryCredentialStore>(), dir.path());
  ws.account->restore("ana@example.com", Language::English, "refresh-token");
  fill(ws);

  std::printf("view_bench: %zu sessions, %zu deliveries, %zu authorizations, %d rounds\n",
              ws.sessions.size(), ws.deliveries.size(), ws.authorizations.size(), rounds);
  ws.screen = WorkspaceScreen::list();
  const Figures list = measure(ws, rounds);
  std::printf("list screen:     best %.2f ms, median %.2f ms, JSON %zu bytes\n", list.best_ms,
              list.median_ms, list.json_bytes);
  ws.screen = WorkspaceScreen::transfer(ws.sessions[0].id);
  const Figures delivery = measure(ws, rounds);
  std::printf("delivery screen: best %.2f ms, median %.2f ms, JSON %zu bytes\n", delivery.best_ms,
              delivery.median_ms, delivery.json_bytes);
  const auto start = Steady::now();
  const std::uint64_t fingerprint = artwork_fingerprint(ws);
  std::printf("artwork fingerprint: %.3f ms (%llu)\n",
              std::chrono::duration<double, std::milli>(Steady::now() - start).count(),
              static_cast<unsigned long long>(fingerprint));
  if (list.best_ms > kTargetMs) {
    std::printf("MISSED: the list-screen view took %.2f ms, target %.1f ms\n", list.best_ms,
                kTargetMs);
    return 1;
  }
  std::printf("target met: under %.1f ms\n", kTargetMs);
  return 0;
}
