// reelhaul-demo-services: serves the demo set-up (demo_services.h) until SIGINT or SIGTERM.
//
//   reelhaul-demo-services [--folder DIR] [--feature-bytes N] [--storage-answer-delay-ms MS]
//                          [--extra-deliveries N] [--extra-authorizations N] [--extra-members N]
//                          [--log-requests]
//
// Prints what a person needs to try the program, and the same as KEY=VALUE lines for scripts;
// the line REELHAUL_DEMO_READY=1 comes last, once every service answers. Without --folder the
// demo folder is a new temporary folder, removed at the end. --extra-deliveries lists N more
// deliveries (up to 100,000), to try long lists by hand; --extra-authorizations N as many more
// authorizations, and --extra-members N as many more members and as many open invitations of
// the shared organisation (each up to 100,000), to try a large account's screen. --log-requests prints a line with the time
// of every request the central service answers.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "demo/demo_services.h"
#include "temp_dir.h"

namespace {

std::mutex print_mutex;

void say(const std::string& line) {
  std::lock_guard lock(print_mutex);
  std::cout << line << std::endl;  // flushed: a script may be waiting for it
}

int usage(const char* program) {
  std::cerr << "usage: " << program
            << " [--folder DIR] [--feature-bytes N] [--storage-answer-delay-ms MS]"
               " [--extra-deliveries N] [--extra-authorizations N] [--extra-members N]"
               " [--log-requests]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> folder;
  std::size_t feature_bytes = 32u << 20;
  std::chrono::milliseconds storage_answer_delay{0};
  std::size_t extra_deliveries = 0;
  std::size_t extra_authorizations = 0;
  std::size_t extra_members = 0;
  bool log_requests = false;
  // The count an option of extra records sets, or null for another argument.
  auto extra_count = [&](std::string_view arg) -> std::size_t* {
    if (arg == "--extra-deliveries") return &extra_deliveries;
    if (arg == "--extra-authorizations") return &extra_authorizations;
    if (arg == "--extra-members") return &extra_members;
    return nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--folder" && i + 1 < argc) {
      folder = std::filesystem::absolute(argv[++i]);
    } else if (arg == "--feature-bytes" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || n == 0 || n > (4ull << 30)) return usage(argv[0]);
      feature_bytes = static_cast<std::size_t>(n);
    } else if (arg == "--storage-answer-delay-ms" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long ms = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || ms > 60'000) return usage(argv[0]);
      storage_answer_delay = std::chrono::milliseconds(ms);
    } else if (const auto extra = extra_count(arg); extra != nullptr && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || n > 100'000) return usage(argv[0]);
      *extra = static_cast<std::size_t>(n);
    } else if (arg == "--log-requests") {
      log_requests = true;
    } else {
      return usage(argv[0]);
    }
  }

  // Every thread started from here on inherits the blocked signals, so that sigwait below is
  // the one place that sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::optional<reelhaul::testing::TempDir> temporary;
  try {
    if (!folder) {
      temporary.emplace();
      folder = temporary->path();
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: cannot create a demo folder: " << e.what() << "\n";
    return 1;
  }

  auto started = reelhaul::demo::DemoServices::start(
      {.folder = *folder,
       .feature_bytes = feature_bytes,
       .storage_answer_delay = storage_answer_delay,
       .extra_deliveries = extra_deliveries,
       .extra_authorizations = extra_authorizations,
       .extra_members = extra_members,
       .log_requests = log_requests,
       .notify = say});
  if (!started) {
    std::cerr << "Error: " << started.error().full() << "\n";
    return 1;
  }
  auto& demo = **started;
  const auto& deliveries = demo.deliveries();
  say("Reelhaul demo services");
  say("  central service: " + demo.central_url());
  say("  receiver:        " + demo.receiver_url());
  say("  storage:         " + demo.storage_url());
  say("  sign in with:    " + demo.email() + " and the code " + demo.code());
  say("  demo folder:     " + demo.folder().string());
  say("  package to send: " + deliveries.front().package.string() + " (" + deliveries.front().film +
      ")");
  say("REELHAUL_DEV_CENTRAL_URL=" + demo.central_url());
  say("REELHAUL_DEMO_EMAIL=" + demo.email());
  say("REELHAUL_DEMO_CODE=" + demo.code());
  say("REELHAUL_DEMO_FOLDER=" + demo.folder().string());
  say("REELHAUL_DEMO_PACKAGE=" + deliveries.front().package.string());
  say("REELHAUL_DEMO_DELIVERY=" + deliveries.front().id);
  say("REELHAUL_DEMO_READY=1");

  int received = 0;
  sigwait(&stop_signals, &received);
  say(std::string("Stopping the demo services (") + strsignal(received) + ")");
  started->reset();  // stops every service before the folder goes
  return 0;
}
