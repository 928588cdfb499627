// What the program entry does before the window toolkit runs: standard streams that survive a
// start from a desktop menu, the service configuration (production, or the development one of
// the demo and the tests), the application id, the large-stack configuration thread and the
// reporting of start-up failures.
//
// Threads: the main thread, before the event loop; `run_on_large_stack` waits for its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/error.h"
#include "workspace/service_config.h"

namespace reelhaul {

// Opens /dev/null on any of the three standard streams that is closed, and ignores SIGPIPE:
// the engine treats a failed progress write as an error, and a program started from a menu
// may have no terminal.
void prepare_standard_streams();

// The production configuration: the build's central service, version 1.0.5, environment
// "production", no build label, no update checks, https only.
ServiceConfig default_service_config();

// Reads an environment variable; none when unset. Replaceable in tests.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The configuration of this run. REELHAUL_DEV_ENVIRONMENT unset, empty or "production" gives the
// production configuration, and nothing else is read. Any other name gives the development
// configuration: that environment, the central URL of REELHAUL_DEV_CENTRAL_URL (required), and
// plain http allowed only when that URL's host is a loopback address.
[[nodiscard]] Result<ServiceConfig> service_config_from_environment(const EnvironmentReader& env);

// "org.reelhaul.desktop", with the development environment appended as one more element
// (letters, digits and "_" only) so that a demo never hands its links to the real program.
std::string application_id(const ServiceConfig& config);

// Whether the configuration is the production one (no environment, empty or "production").
bool is_production(const ServiceConfig& config);

inline constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;

enum class StackRun : std::uint8_t { Done = 0, Failed = 1, NoThread = 2 };
// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. Failed when
// `work` answered false, NoThread when the thread could not be created.
StackRun run_on_large_stack(const std::function<bool()>& work,
                            std::size_t stack_bytes = kConfigurationStackBytes);

// A start-up failure: when REELHAUL_STARTUP_LOG names a file, it is replaced by the line
// "Desktop startup failed: <description>" (a failure to write it is ignored); then
// "Error: <description>" goes to standard error. Gives the exit status, 1.
int report_startup_failure(const std::string& description, const EnvironmentReader& env);

}  // namespace reelhaul
