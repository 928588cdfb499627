// The View of a large account's Account screen, as the publisher builds and hands it on: N
// deliveries and N authorizations to move (default 100,000 each), a roster of N members and N
// open invitations. The card carries a window of each list; the View also carries the list
// screen's rows of the N deliveries, which every publication of it costs whatever the screen.
// Measured, in processor time of this thread:
//   - the list screen's first read, which builds every row and authorization record;
//   - the first View of the screen (the card's windows written): read under the lock, written,
//     and the changes against the list screen's View before it;
//   - publications after it: nothing changed but the busy flag, one member's role changed, one
//     delivery's film changed, the deliveries' window moved down by 40 entries (a scroll): the
//     read, the write, the entries whose text was written again, and the size of the changes
//     handed to the page.
// Each figure is the best of R rounds (default 5). Exits 1 when the first View writes more
// entries than its four windows hold, when a publication after it writes more entries than
// changed or hands on changes of more than 64 KiB, when a publication after it costs (write
// and changes) more than kCopiesAtMost copies of its View's bytes into memory already in use
// (a fresh buffer faulted in 4 KiB at a time cost about 50 such copies per pass over the text),
// when a publication that left the deliveries and authorizations alone reads for more than
// kLaterReadShare of the list's first read, or when a View built from kept parts differs from
// the fresh one.
//
//   account_view_bench [--entries N] [--rounds R]
//   account_view_bench --profile K   # only K later publications, nothing judged (perf, callgrind)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "account/account_client.h"
#include "memory_credential_store.h"
#include "shell/view_changes.h"
#include "temp_dir.h"
#include "thread_cpu_clock.h"
#include "view/account_view.h"
#include "view/view_builder.h"
#include "view/view_cache.h"
#include "view/view_json.h"
#include "workspace/workspace.h"

namespace {

using namespace reelhaul;

constexpr std::size_t kChangesAtMost = 64 * 1024;
// A later publication's write and changes, in copies of its View's bytes (9 to 18 measured
// at load 9-12; about 130 before its buffers asked for huge pages).
constexpr double kCopiesAtMost = 32;
// A later publication's read, when the lists did not change, as a share of the list's first
// read (which builds every row and authorization record).
constexpr double kLaterReadShare = 0.05;

std::string id_of(const char* prefix, std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-%04zx-4000-8000-%012zx", prefix, n % 0x10000, n);
  return text;
}

void fill(Workspace& ws, std::size_t n) {
  const OrganizationRef personal{"org-personal", "Personal"};
  for (std::size_t i = 0; i < n; ++i) {
    Delivery d;
    d.id = id_of("e0e0e0e0", i);
    d.partner = Partner{"partner", "Cin\u00e9ma Le Grand Palais, salle " + std::to_string(i % 97),
                        std::nullopt};
    d.film = "The Extraordinary Voyage of the Lighthouse Keeper's Daughter, part " +
             std::to_string(i + 1);
    d.state = "pending";
    d.organization = personal;
    ws.deliveries.push_back(std::move(d));

    Authorization a;
    a.id = id_of("a0a0a0a0", i);
    a.partner = Partner{"partner", "Festival du film de la C\u00f4te " + std::to_string(i % 89),
                        std::nullopt};
    a.label = "Short films in competition, selection " + std::to_string(i + 1);
    a.dcp_limit = 3;
    a.remaining = 3;
    a.expires_at = "2027-06-30T23:59:59Z";
    a.state = "active";
    a.organization = personal;
    ws.authorizations.push_back(std::move(a));
  }
  ws.deliveries_loaded = true;
  ws.authorizations_loaded = true;
  ws.account_profile = Me{.account = {.id = "user-demo", .email = "demo@reelhaul.test"},
                          .organizations = {{"org-personal", "Personal", "personal", "admin"},
                                            {"org-northlight", "Northlight Films", "shared", "admin"}},
                          .pending_member_invitations = {}};
  ws.selected_organization = "org-northlight";
  Members roster;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    roster.members.push_back({"acct-7f3e9a21-" + number,
                              "projectionist." + number + "@cinema-network.example.com",
                              i % 10 == 0 ? "admin" : "member"});
    roster.invitations.push_back({"invitation-5b2c8d40-" + number,
                                  "new.booker." + number + "@cinema-network.example.com", "member",
                                  "2027-01-15T12:00:00Z"});
  }
  ws.members = std::pair{std::string("org-northlight"), std::move(roster)};
}

double ms(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

struct Publication {
  double read_ms = 0;
  double write_ms = 0;
  double encode_ms = 0;
  std::size_t entries_written = 0;
  std::size_t view_bytes = 0;
  std::size_t changes_bytes = 0;  // head and held elements
  bool same_as_fresh = true;
};

// One publication as the publisher makes it: the read under the lock, the write, the changes.
Publication publish(ViewCache& cache, ListedViewEncoder& encoder, const Workspace& ws,
                    bool check) {
  Publication p;
  auto start = testing::thread_cpu_time();
  cache.read(ws);
  p.read_ms = ms(testing::thread_cpu_time() - start);
  start = testing::thread_cpu_time();
  std::vector<WrittenList> lists;
  std::string json = cache.write(&lists);
  p.write_ms = ms(testing::thread_cpu_time() - start);
  start = testing::thread_cpu_time();
  const auto out = encoder.next(json, lists);
  p.encode_ms = ms(testing::thread_cpu_time() - start);
  p.entries_written = cache.account_entries_built();
  p.view_bytes = json.size();
  if (out && out->held_changes) {
    p.changes_bytes = out->held_changes->head.size();
    for (const auto& element : out->held_changes->held) p.changes_bytes += element.size() + 1;
  } else if (out && out->changes) {
    p.changes_bytes = out->changes->size();
  } else {
    p.changes_bytes = json.size();
  }
  if (check) p.same_as_fresh = json == write_view(build_view(ws));
  cache.give_back(std::move(json));  // as the publisher does, for the next write
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t entries = 100'000;
  int rounds = 5;
  int profile_rounds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--entries" && i + 1 < argc) {
      entries = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--profile" && i + 1 < argc) {
      profile_rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--entries N] [--rounds R] [--profile K]\n", argv[0]);
      return 2;
    }
  }
  if (entries == 0 || rounds < 1) return 2;

  testing::TempDir dir;
  Workspace ws;
  ws.account = load_account("https://central.invalid", false, "Reelhaul 1.0.5 \u00b7 Linux",
                            std::make_shared<testing::MemoryCredentialStore>(), dir.path());
  fill(ws, entries);
  std::printf("account_view_bench: %zu deliveries, %zu authorizations, %zu members, %zu "
              "invitations; best of %d rounds, processor time\n",
              entries, entries, entries, entries, rounds);

  if (profile_rounds > 0) {
    // Later publications of the Account screen with only the busy flag changed, for a
    // profiler: read, write and changes, each timed.
    ViewCache cache;
    ListedViewEncoder encoder;
    ws.screen = WorkspaceScreen::account();
    publish(cache, encoder, ws, false);
    // For a profile's samples of the later publications alone (perf record -k CLOCK_MONOTONIC).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "later publications from %ld.%09ld\n", static_cast<long>(now.tv_sec),
                 now.tv_nsec);
    std::vector<Publication> runs;
    for (int round = 0; round < profile_rounds; ++round) {
      ws.account_busy = round % 2;
      runs.push_back(publish(cache, encoder, ws, false));
    }
    auto best = [&](double Publication::*field) {
      double b = 1e300;
      for (const Publication& p : runs) b = std::min(b, p.*field);
      return b;
    };
    std::printf("later publications, best of %d: read %.2f ms, write %.2f ms, changes %.2f ms\n",
                profile_rounds, best(&Publication::read_ms), best(&Publication::write_ms),
                best(&Publication::encode_ms));
    return 0;
  }

  int result = 0;
  // The list screen's first read, which builds every row and authorization record.
  double fresh_read_ms = 1e300;
  // A publication can do no better than copy its View's text: the yardstick of a later one.
  double copy_ms = 0;
  auto measure_copy = [&](std::size_t bytes) {
    const std::string from(bytes, 'x');
    std::string to(bytes, 'y');
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
      const auto start = testing::thread_cpu_time();
      std::memcpy(to.data(), from.data(), bytes);
      best = std::min(best, ms(testing::thread_cpu_time() - start));
    }
    if (to.back() != 'x') std::abort();  // the copy is used
    copy_ms = best;
    std::printf("one copy of the View's text into memory in use: %.1f ms\n", copy_ms);
  };
  auto report = [&](const char* what, const std::vector<Publication>& runs, bool judged,
                    std::size_t changed, bool lists_kept) {
    auto best = [&](auto field) {
      double b = 1e300;
      for (const Publication& p : runs) b = std::min(b, static_cast<double>(p.*field));
      return b;
    };
    const Publication& last = runs.back();
    const double read_ms = best(&Publication::read_ms);
    std::printf("%-34s read %8.1f ms, write %8.1f ms, changes %8.1f ms; %7zu entries written, "
                "View %9zu bytes, changes %9zu bytes%s\n",
                what, read_ms, best(&Publication::write_ms),
                best(&Publication::encode_ms), last.entries_written, last.view_bytes,
                last.changes_bytes, last.same_as_fresh ? "" : " (NOT the fresh View)");
    if (!last.same_as_fresh) result = 1;
    if (judged && last.entries_written > changed) result = 1;
    // The first View of the screen hands its windows over; later ones only what changed.
    if (judged && changed < kAccountWindowEntries && last.changes_bytes > kChangesAtMost) {
      result = 1;
    }
    // A publication that left the long lists alone reads them for a small part of what
    // building them cost.
    if (judged && lists_kept && read_ms > kLaterReadShare * fresh_read_ms) {
      std::printf("  read %.1f ms: more than %.2f of the list's first read\n", read_ms,
                  kLaterReadShare);
      result = 1;
    }
    // Best of the rounds as a sum: write and changes of the same publication.
    double cost = 1e300;
    for (const Publication& p : runs) cost = std::min(cost, p.write_ms + p.encode_ms);
    if (judged && copy_ms > 0 && cost > kCopiesAtMost * copy_ms) {
      std::printf("  write and changes %.1f ms: more than %.0f copies of the View's text\n", cost,
                  kCopiesAtMost);
      result = 1;
    }
  };

  std::vector<Publication> first;
  for (int round = 0; round < rounds; ++round) {
    ViewCache cache;
    ListedViewEncoder encoder;
    ws.screen = WorkspaceScreen::list();
    fresh_read_ms = std::min(fresh_read_ms, publish(cache, encoder, ws, false).read_ms);
    ws.screen = WorkspaceScreen::account();
    first.push_back(publish(cache, encoder, ws, round == 0));
  }
  std::printf("%-34s read %8.1f ms\n", "the list's first read", fresh_read_ms);
  report("opened (from the list screen)", first, true, 4 * kAccountWindowEntries, true);

  ViewCache cache;
  ListedViewEncoder encoder;
  ws.screen = WorkspaceScreen::account();
  measure_copy(publish(cache, encoder, ws, false).view_bytes);
  // `lists_kept`: the workspace's deliveries and authorizations were left alone.
  struct Step {
    const char* what;
    std::function<void(Workspace&, int)> change;
    std::size_t changed;
    bool lists_kept;
  } steps[] = {
      {"the busy flag", [](Workspace& w, int round) { w.account_busy = round % 2; }, 0, true},
      {"one member's role",
       [](Workspace& w, int round) {
         w.members->second.members[5].role = round % 2 == 0 ? "admin" : "member";
       },
       1, true},
      {"one delivery's film",
       [](Workspace& w, int round) { w.deliveries.edit()[7].film = "Renamed " + std::to_string(round); },
       1, false},
      {"the deliveries' window, 40 down",
       [](Workspace& w, int round) {
         w.account_windows.deliveries = static_cast<std::uint32_t>(40 * (round + 1));
       },
       40, true},
  };
  for (const Step& step : steps) {
    std::vector<Publication> runs;
    for (int round = 0; round < rounds; ++round) {
      step.change(ws, round);
      runs.push_back(publish(cache, encoder, ws, round == rounds - 1));
    }
    report(step.what, runs, true, step.changed, step.lists_kept);
  }
  std::printf("%s\n", result == 0 ? "account_view_bench: every target met"
                                  : "account_view_bench: a target was missed");
  return result;
}
