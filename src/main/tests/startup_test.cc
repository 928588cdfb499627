/*
 * Exercises start-up helpers through an injected EnvironmentReader, so the test process's own
 * environment is never read. service_config_from_environment defaults to production and accepts a
 * development environment only with a usable central URL. run_on_large_stack reports Done, Failed
 * or NoThread. report_startup_failure writes the same description to stderr and to a one-line log,
 * and returns 1. When the build provides the program binary, the binary itself is spawned with a
 * bare environment to show that a missing data folder, a refused configuration or a missing
 * display each end with status 1.
 */
#include "shell/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Unset names give nullopt, while a name mapped to "" yields an empty string; the "empty
// environment" case relies on this difference.
EnvironmentReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServiceConfiguration, ProductionUnlessAnotherEnvironmentIsNamed) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> environment;
    std::string central_url;
    bool allow_http;
    std::string app_id;
  };
  // Taken from the default configuration, so these cases do not pin the production URL.
  const std::string production_url = default_service_config().central_url;
  const Case cases[] = {
      {.name = "nothing set",
       .env = {},
       .environment = "production",
       .central_url = production_url,
       .allow_http = false,
       .app_id = "org.reelhaul.desktop"},
      {.name = "production named: the development URL is never used",
       .env = {{"REELHAUL_DEV_ENVIRONMENT", "production"},
               {"REELHAUL_DEV_CENTRAL_URL", "http://127.0.0.1:9"}},
       .environment = "production",
       .central_url = production_url,
       .allow_http = false,
       .app_id = "org.reelhaul.desktop"},
      {.name = "empty environment",
       .env = {{"REELHAUL_DEV_ENVIRONMENT", ""},
               {"REELHAUL_DEV_CENTRAL_URL", "http://127.0.0.1:9"}},
       .environment = "production",
       .central_url = production_url,
       .allow_http = false,
       .app_id = "org.reelhaul.desktop"},
      {.name = "demo on loopback allows http",
       .env = {{"REELHAUL_DEV_ENVIRONMENT", "demo"},
               {"REELHAUL_DEV_CENTRAL_URL", "http://127.0.0.1:8080"}},
       .environment = "demo",
       .central_url = "http://127.0.0.1:8080",
       .allow_http = true,
       .app_id = "org.reelhaul.desktop.demo"},
      {.name = "localhost counts as loopback",
       .env = {{"REELHAUL_DEV_ENVIRONMENT", "gui-test"},
               {"REELHAUL_DEV_CENTRAL_URL", "http://localhost:1"}},
       .environment = "gui-test",
       .central_url = "http://localhost:1",
       .allow_http = true,
       .app_id = "org.reelhaul.desktop.gui_test"},
      {.name = "https elsewhere keeps https only",
       .env = {{"REELHAUL_DEV_ENVIRONMENT", "2staging"},
               {"REELHAUL_DEV_CENTRAL_URL", "https://staging.example"}},
       .environment = "2staging",
       .central_url = "https://staging.example",
       .allow_http = false,
       .app_id = "org.reelhaul.desktop._2staging"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = service_config_from_environment(env_of(c.env));
    ASSERT_TRUE(config) << config.error().full();
    EXPECT_EQ(config->environment, c.environment);
    EXPECT_EQ(config->central_url, c.central_url);
    EXPECT_EQ(config->allow_http, c.allow_http);
    // Version, build and update do not depend on the environment in any case.
    EXPECT_EQ(config->version, "1.0.5");
    EXPECT_FALSE(config->build);
    EXPECT_FALSE(config->update);
    EXPECT_EQ(application_id(*config), c.app_id);
  }
}

TEST(ServiceConfiguration, RefusesAnUnusableDevelopmentURL) {
  const std::map<std::string, std::string> cases[] = {
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"}},
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"}, {"REELHAUL_DEV_CENTRAL_URL", ""}},
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"}, {"REELHAUL_DEV_CENTRAL_URL", "not a url"}},
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"},
       {"REELHAUL_DEV_CENTRAL_URL", "http://central.example"}},
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"},
       {"REELHAUL_DEV_CENTRAL_URL", "http://127.0.0.1.example"}},
      {{"REELHAUL_DEV_ENVIRONMENT", "demo"}, {"REELHAUL_DEV_CENTRAL_URL", "ftp://127.0.0.1/"}},
  };
  for (const auto& env : cases) {
    // count is checked first because at() would throw for the unset case.
    SCOPED_TRACE(env.count("REELHAUL_DEV_CENTRAL_URL") ? env.at("REELHAUL_DEV_CENTRAL_URL")
                                                       : "(unset)");
    EXPECT_FALSE(service_config_from_environment(env_of(env)));
  }
}

TEST(ServiceConfiguration, ProductionUsesTheBuildsHttpsService) {
  const ServiceConfig config = default_service_config();
  EXPECT_TRUE(config.central_url.starts_with("https://"));
  EXPECT_TRUE(is_production(config));
  EXPECT_FALSE(config.allow_http);
}

// run_on_large_stack returns Done only when the work returns true; the work's side effect on deep
// shows that it really ran.
TEST(LargeStack, RunsTheWorkAndReportsItsOutcome) {
  std::size_t deep = 0;
  EXPECT_EQ(run_on_large_stack([&] {
              // Uses more stack than a default 8 MiB thread would leave after this much.
              volatile char buffer[6 * 1024 * 1024];
              buffer[0] = 1;
              buffer[sizeof buffer - 1] = 2;
              deep = sizeof buffer;
              return true;
            }),
            StackRun::Done);
  EXPECT_EQ(deep, 6u * 1024 * 1024);
  // A stack size of 2^62 bytes cannot be allocated, so the thread is never made and NoThread is
  // reported instead of running the work.
  EXPECT_EQ(run_on_large_stack([] { return false; }), StackRun::Failed);
  // A stack no machine can give.
  EXPECT_EQ(run_on_large_stack([] { return true; }, std::size_t{1} << 62), StackRun::NoThread);
}

TEST(StartupFailure, ReplacesTheLogFileWithOneLine) {
  TempDir dir;
  // A two-line log from an earlier run must be replaced, not appended to.
  write_file(dir / "startup.log", "an older run\nwith two lines\n");
  ::testing::internal::CaptureStderr();
  // The same description appears twice: after "Error: " on stderr and after "Desktop startup
  // failed: " in the log.
  const int status =
      report_startup_failure("Application data directory unavailable",
                             env_of({{"REELHAUL_STARTUP_LOG", (dir / "startup.log").string()}}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(dir / "startup.log"),
            "Desktop startup failed: Application data directory unavailable\n");
  EXPECT_EQ(err, "Error: Application data directory unavailable\n");
}

TEST(StartupFailure, AnUnwritableLogChangesNothingElse) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  const int status = report_startup_failure(
      "boom", env_of({{"REELHAUL_STARTUP_LOG", (dir / "missing" / "log").string()}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: boom\n");
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

#ifdef REELHAUL_DESKTOP_PROGRAM
// The real program, started where no data folder can be made: it must end with status 1
// before it ever needs a display.
struct ProgramRun {
  int status = -1;
  std::string err;
};

// Spawns the program with exactly the given environment, inheriting nothing. Its stderr goes to
// dir/stderr, created or truncated with mode 0600. The status stays -1 if the spawn fails or the
// child did not exit normally.
ProgramRun run_program(const TempDir& dir, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string err_path = (dir / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is stderr, opened in the child before the program runs.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::string program = REELHAUL_DESKTOP_PROGRAM;
  // posix_spawn takes non-const char*, hence the copy and data().
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.err = read_file(dir / "stderr");
  return run;
}

#endif

TEST(StartupFailure, ProgramWithoutADataFolderEndsWithStatusOne) {
#ifndef REELHAUL_DESKTOP_PROGRAM
  GTEST_SKIP() << "reelhaul-desktop is not part of this build";
#else
  TempDir dir;
  write_file(dir / "startup.log", "old content");
  // Turns off the leak sanitizer's report in sanitizer builds, so that a leak at exit cannot
  // change the status or the stderr checked below.
  const std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool log_written;
  };
  // With no HOME or XDG_DATA_HOME there is nowhere to put the data folder. XDG_DATA_HOME under a
  // regular file cannot be made. The demo environment without a central URL is refused, as in
  // RefusesAnUnusableDevelopmentURL.
  const Case cases[] = {
      {.name = "no home, log named",
       .env = {sanitizer, "REELHAUL_STARTUP_LOG=" + (dir / "startup.log").string()},
       .log_written = true},
      {.name = "no home, no log", .env = {sanitizer}, .log_written = false},
      {.name = "data folder under a file",
       .env = {sanitizer, "XDG_DATA_HOME=" + (dir / "startup.log").string() + "/share"},
       .log_written = false},
      {.name = "development environment without its central service",
       .env = {sanitizer, "HOME=" + dir.path().string(), "REELHAUL_DEV_ENVIRONMENT=demo",
               "REELHAUL_STARTUP_LOG=" + (dir / "dev.log").string()},
       .log_written = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_program(dir, c.env);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    if (c.log_written) {
      std::string log_path;
      for (const auto& e : c.env) {
        // 21 is the length of "REELHAUL_STARTUP_LOG=". At 867, 24 is the length of "Desktop
        // startup failed: " and 7 that of "Error: ", so only the descriptions are compared.
        if (e.starts_with("REELHAUL_STARTUP_LOG=")) log_path = e.substr(21);
      }
      const std::string log = read_file(log_path);
      // The log was seeded with "old content", so this prefix shows the file was replaced, not
      // appended to.
      EXPECT_TRUE(log.starts_with("Desktop startup failed: ")) << log;
      EXPECT_EQ(log.substr(24), run.err.substr(7)) << "the same description in both";
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
  }
#endif
}

// Without a display the window toolkit cannot start: reported like every other start-up
// failure, not with the toolkit's own message.
TEST(StartupFailure, ProgramWithoutADisplayEndsWithStatusOne) {
#ifndef REELHAUL_DESKTOP_PROGRAM
  GTEST_SKIP() << "reelhaul-desktop is not part of this build";
#else
  TempDir dir;
  const std::string log_path = (dir / "startup.log").string();
  struct Case {
    const char* name;
    std::vector<std::string> display;
    std::string description;
  };
  // No DISPLAY is inherited, so the first case names none. The second names an X display that is
  // not there, and its name appears in the description.
  const Case cases[] = {
      {.name = "no display named", .display = {}, .description = "cannot open a display for the window"},
      {.name = "a display that is not there",
       .display = {"DISPLAY=:9731", "GDK_BACKEND=x11"},
       .description = "cannot open a display for the window (:9731)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // HOME is a fresh temporary directory, so the data folder can be made and the failure can only
    // come later, from the display.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "HOME=" + dir.path().string(),
                                    "REELHAUL_STARTUP_LOG=" + log_path};
    env.insert(env.end(), c.display.begin(), c.display.end());
    const ProgramRun run = run_program(dir, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + c.description + "\n");
    EXPECT_EQ(read_file(log_path), "Desktop startup failed: " + c.description + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".local/share/Reelhaul"))
        << "the failure comes after the data folder was prepared";
  }
#endif
}

}  // namespace
}  // namespace reelhaul
