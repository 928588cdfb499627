/*
 * Prepares the process before the window toolkit starts. It fills closed standard descriptors with
 * /dev/null and builds the service configuration from defaults or development variables. It
 * derives the application id, runs work on a thread with a chosen stack size and reports start-up
 * failures. Environment access goes through an EnvironmentReader, so the caller chooses the
 * source.
 */
#include "shell/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "network/url.h"

namespace reelhaul {
namespace {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 2;  // "127" and the part being read
  int digits = 0;
  for (char c : host.substr(4)) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

// The pair holds the work and its answer. An exception becomes false, so none leaves the thread
// function.
void* run_work(void* data) {
  auto* work = static_cast<std::pair<const std::function<bool()>*, bool>*>(data);
  try {
    work->second = (*work->first)();
  } catch (...) {
    work->second = false;
  }
  return nullptr;
}

}  // namespace

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only a descriptor that fcntl reports as EBADF counts as closed. An open one, or any other
    // error, is left alone.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd < 0) continue;
    // open takes the lowest free descriptor, usually fd itself because lower ones were filled by
    // earlier passes. Otherwise it is copied onto fd.
    if (null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

ServiceConfig default_service_config() {
  ServiceConfig config;
  config.central_url = REELHAUL_CENTRAL_URL;
  config.version = REELHAUL_VERSION;
  config.environment = std::string("production");
  config.build.reset();
  config.update.reset();
  config.allow_http = false;
  return config;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_production(const ServiceConfig& config) {
  return !config.environment || config.environment->empty() || *config.environment == "production";
}

Result<ServiceConfig> service_config_from_environment(const EnvironmentReader& env) {
  ServiceConfig config = default_service_config();
  const std::optional<std::string> environment = env("REELHAUL_DEV_ENVIRONMENT");
  if (!environment || environment->empty() || *environment == "production") return config;

  const std::optional<std::string> url = env("REELHAUL_DEV_CENTRAL_URL");
  if (!url || url->empty()) {
    return fail("REELHAUL_DEV_CENTRAL_URL must name the central service of environment " +
                *environment);
  }
  auto parsed = parse_url(*url);
  if (!parsed)
    return std::unexpected(parsed.error().context("REELHAUL_DEV_CENTRAL_URL is not a URL"));
  if (parsed->scheme != "https" && parsed->scheme != "http") {
    return fail("REELHAUL_DEV_CENTRAL_URL must be an http or https URL");
  }
  config.environment = *environment;
  config.central_url = *url;
  config.allow_http = is_loopback_host(parsed->host);
  if (parsed->scheme == "http" && !config.allow_http) {
    return fail("REELHAUL_DEV_CENTRAL_URL may use plain http only on a loopback address");
  }
  return config;
}

std::string application_id(const ServiceConfig& config) {
  std::string id = "org.reelhaul.desktop";
  if (is_production(config)) return id;
  std::string element;
  // is_production was false, so environment is set and not empty, which keeps front() valid.
  // "qa-2" gives "org.reelhaul.desktop.qa_2", and "2x" gives "_2x".
  for (char c : *config.environment) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    element += ok ? c : '_';
  }
  // An element may not start with a digit.
  if (element.front() >= '0' && element.front() <= '9') element.insert(element.begin(), '_');
  return id + "." + element;
}

StackRun run_on_large_stack(const std::function<bool()>& work, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return StackRun::NoThread;
  std::pair<const std::function<bool()>*, bool> data{&work, false};
  pthread_t thread;
  // The thread is created only when the stack size is accepted. The attributes are not needed
  // after pthread_create returns.
  const bool created = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                       pthread_create(&thread, &attr, run_work, &data) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return StackRun::NoThread;
  // Joining keeps data, which lives on this stack, valid while the thread writes its answer.
  pthread_join(thread, nullptr);
  return data.second ? StackRun::Done : StackRun::Failed;
}

int report_startup_failure(const std::string& description, const EnvironmentReader& env) {
  if (const auto log = env("REELHAUL_STARTUP_LOG"); log && !log->empty()) {
    std::ofstream out(*log, std::ios::binary | std::ios::trunc);
    if (out) out << "Desktop startup failed: " << description << '\n';
  }
  std::fprintf(stderr, "Error: %s\n", description.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace reelhaul
