// The cost of the workspace poll with a large account: 500 listed sessions, each with a
// session summary and package facts, and 2,000 listed deliveries. Half the sessions are of
// deliveries made from an authorization, whose facts a first, untimed poll hands to a sender;
// the other half are of invitations, whose delivery every poll looks up.
//
//   poll_bench [rounds]      (default 2000)
//
// Prints the average time of a poll with nothing queued (target: under 200 us) and the
// average cost of one upload progress event from its post on a controller's channel through
// its application by the poll (target: under 10 us). Jobs are recorded, not started, so no
// request is made.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_args.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "workspace/jobs.h"
#include "workspace/poll.h"
#include "workspace/workspace.h"

namespace {

using namespace reelhaul;
using Steady = std::chrono::steady_clock;

std::string uuid(unsigned n) {
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n);
  return buf;
}

double micros(Steady::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 2000;
  if (const auto end = bench::read_count_argument(
          argc, argv, "usage: poll_bench [rounds]      (default 2000)\n", 100'000'000, count)) {
    return *end;
  }
  const auto rounds = static_cast<int>(count);
  constexpr unsigned kSessions = 500;
  constexpr unsigned kDeliveries = 2000;

  std::vector<StartedJob> jobs;
  record_job_starts_for_testing(&jobs);
  testing::TempDir dir;
  auto store = std::make_shared<testing::MemoryCredentialStore>();
  store->put("refresh_token", "bench");
  ServiceConfig config;
  config.central_url = "http://127.0.0.1:9";
  config.allow_http = true;
  Workspace ws = restore_workspace(dir.path(), config, Notifier{}, store);
  ws.account->restore("bench@example.com", std::nullopt, "bench");

  DcpFacts facts;
  facts.kind = "FTR";
  facts.title = "Film";
  facts.dcp_bytes = 1;
  for (unsigned i = 0; i < kDeliveries; ++i) {
    Delivery d;
    d.id = uuid(i);
    d.state = "pending";
    d.organization = OrganizationRef{"org", "Org"};
    if (i % 8 == 0) d.authorization_id = uuid(100000 + i);
    ws.deliveries.push_back(std::move(d));
  }
  for (unsigned i = 0; i < kSessions; ++i) {
    TransferController c = new_front_controller(ws);
    c.session = SessionSummary{};
    c.facts = facts;
    c.options = build_transfer_options(c, session_state_path(ws.data_dir, uuid(i * 4)), "/film",
                                       std::nullopt);
    // Every other session's delivery came from an invitation: it is looked up at every poll.
    const std::string id = uuid(i * 4);
    ws.sessions.push_back(SessionEntry{std::move(c), id, SavedStatus{}, std::nullopt});
  }
  poll_workspace(ws);  // hands the facts of the authorization deliveries to senders once
  jobs.clear();

  const auto start = Steady::now();
  for (int r = 0; r < rounds; ++r) poll_workspace(ws);
  const double empty_poll = micros(Steady::now() - start) / rounds;
  if (!jobs.empty()) std::printf("warning: %zu jobs started by empty polls\n", jobs.size());

  // Progress events: 16 (a full channel) on each of 100 controllers, then one poll.
  constexpr unsigned kControllers = 100;
  constexpr unsigned kPerController = 16;
  std::uint64_t sent = 0;
  Steady::duration total{};
  const int event_rounds = std::max(1, rounds / 20);
  for (int r = 0; r < event_rounds; ++r) {
    const auto begin = Steady::now();
    for (unsigned c = 0; c < kControllers; ++c) {
      TransferController& tc = ws.sessions[c].controller;
      for (unsigned e = 0; e < kPerController; ++e) {
        sent += 1000;
        TransferEvent::Progress p;
        p.path = "reel1.mxf";
        p.sent_bytes = sent;
        p.total_bytes = 1'000'000'000'000ull;
        p.run_bytes = sent;
        p.file_sent_bytes = sent;
        p.file_size = 1'000'000'000'000ull;
        p.total_files = 4;
        (void)post_event(tc.events.sender, tc.notifier, ControllerEvent::Upload{TransferEvent{p}});
      }
    }
    poll_workspace(ws);
    total += Steady::now() - begin;
  }
  const double per_event = micros(total) / (double(event_rounds) * kControllers * kPerController);

  std::printf("sessions %u, deliveries %u\n", kSessions, kDeliveries);
  std::printf("empty poll:      %8.2f us  (target < 200 us)\n", empty_poll);
  std::printf("progress event:  %8.2f us  (target < 10 us, post + poll)\n", per_event);
  record_job_starts_for_testing(nullptr);
  return empty_poll < 200 && per_event < 10 ? 0 : 1;
}
