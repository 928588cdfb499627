// The credential store against a real Secret Service: a private session bus and an unlocked
// keyring started by the test itself, with a temporary HOME, so nothing of the user's own
// desktop is touched.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "account/account_client.h"
#include "account/credential_store.h"
#include "fake_account_api.h"
#include "temp_dir.h"
#include "thread_cpu_clock.h"

extern char** environ;

namespace reelhaul {
namespace {

using Text = std::optional<std::string>;

// The value of a successful get; a failed get fails the test with the store's message.
Text got(CredentialStore& store, std::string_view key) {
  auto r = store.get(key);
  EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error());
  return r ? *r : Text("<failed>");
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

// Starts `argv` with the current environment; when `stdin_text` is given it is written to
// the child's standard input, which is then closed. Returns the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string* stdin_text) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (stdin_text != nullptr) {
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stdin_text != nullptr) {
    ::close(fds[0]);
    if (rc == 0) {
      const ssize_t written = ::write(fds[1], stdin_text->data(), stdin_text->size());
      (void)written;
    }
    ::close(fds[1]);
  }
  return rc == 0 ? pid : -1;
}

// Whether someone owns `name` on the session bus, asked without starting anything by D-Bus
// activation (so the keyring the test started is the one that answers).
bool bus_name_has_owner(const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
      nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dbus = find_program("dbus-daemon");
    const std::string keyring = find_program("gnome-keyring-daemon");
    if (dbus.empty() || keyring.empty()) {
      skip_reason_ = "dbus-daemon or gnome-keyring-daemon is not installed";
      return;
    }
    home_ = new reelhaul::testing::TempDir();
    const auto home = home_->path();
    const auto runtime = home / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::unsetenv("GNOME_KEYRING_CONTROL");

    const auto socket = runtime / "bus";
    bus_pid_ =
        spawn({dbus, "--session", "--nofork", "--address=unix:path=" + socket.string()}, nullptr);
    ASSERT_GT(bus_pid_, 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the private session bus did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);

    const std::string password = "reelhaul-test-keyring";
    keyring_pid_ = spawn({keyring, "--foreground", "--unlock", "--components=secrets"}, &password);
    ASSERT_GT(keyring_pid_, 0);

    for (int i = 0; i < 400 && !bus_name_has_owner("org.freedesktop.secrets"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The keyring answers once it has unlocked the login keyring.
    SecretServiceStore probe(credential_service_name(std::nullopt));
    std::string last_error;
    for (int i = 0; i < 200; ++i) {
      if (probe.set("probe", "x")) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready_) << "the keyring did not become ready";
    ASSERT_TRUE(probe.remove("probe"));
  }

  static void TearDownTestSuite() {
    stop(keyring_pid_);
    stop(bus_pid_);
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(ready_);
  }

  static inline reelhaul::testing::TempDir* home_ = nullptr;
  static inline pid_t bus_pid_ = -1;
  static inline pid_t keyring_pid_ = -1;
  static inline bool ready_ = false;
  static inline std::string skip_reason_;
};

TEST_F(SecretServiceTest, StoresReplacesAndDeletesEntries) {
  SecretServiceStore store(credential_service_name(std::string("staging")));
  ASSERT_EQ(got(store, "refresh_token"), Text());

  ASSERT_TRUE(store.set("refresh_token", "first-token"));
  EXPECT_EQ(got(store, "refresh_token"), Text("first-token"));
  ASSERT_TRUE(store.set("refresh_token", "second-token"));
  EXPECT_EQ(got(store, "refresh_token"), Text("second-token"));

  // Another service name does not see the entry.
  SecretServiceStore other(credential_service_name(std::nullopt));
  EXPECT_EQ(got(other, "refresh_token"), Text());

  ASSERT_TRUE(store.remove("refresh_token"));
  EXPECT_EQ(got(store, "refresh_token"), Text());
  // Deleting what is not there succeeds.
  EXPECT_TRUE(store.remove("refresh_token"));
}

TEST_F(SecretServiceTest, SignInSurvivesARestartOfTheClient) {
  testing::FakeCentral central;
  testing::FakeAccountApi api(central);
  testing::TempDir data;
  const std::string service = credential_service_name(std::string("restart-test"));
  {
    auto client = load_account(api.url(), true, "device",
                               std::make_shared<SecretServiceStore>(service), data.path());
    ASSERT_TRUE(client->start_sign_in("ana@example.com", Language::English));
    ASSERT_TRUE(client->verify_pending_code(*api.code_for(api.last_attempt_id())));
    client->flush_credentials();
    EXPECT_EQ(client->take_vault_failure(), std::nullopt);
  }
  // The token is in the keyring under the service name, and in no file of the data folder.
  SecretServiceStore store(service);
  EXPECT_EQ(got(store, "refresh_token"), Text(api.last_refresh_token()));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    EXPECT_EQ(testing::read_file(entry.path()).find(api.last_refresh_token()), std::string::npos)
        << entry.path();
  }

  auto restarted = load_account(api.url(), true, "device",
                                std::make_shared<SecretServiceStore>(service), data.path());
  EXPECT_EQ(restarted->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
  auto me = restarted->fetch_me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->account.email, "ana@example.com");
  EXPECT_EQ(api.refresh_count(), 1u);
  // The refreshed token replaced the stored one.
  EXPECT_EQ(got(store, "refresh_token"), Text(api.last_refresh_token()));

  restarted->log_out();
  EXPECT_EQ(got(store, "refresh_token"), Text());
  EXPECT_EQ(load_account(api.url(), true, "device", std::make_shared<SecretServiceStore>(service),
                         data.path())
                ->current_sign_in_step(),
            SignInStep(SignInStep::SignedOut{}));
}

// A keyring that does not answer (stopped, as one hung or waiting on an unlock prompt nobody
// answers): the sign-out ends within its bound, the next start is signed out without asking the
// keyring anything, and the removal is made once the keyring answers again.
TEST_F(SecretServiceTest, ASignOutWhileTheKeyringDoesNotAnswerStaysSignedOut) {
  testing::FakeCentral central;
  testing::FakeAccountApi api(central);
  testing::TempDir data;
  const std::string service = credential_service_name(std::string("stopped-test"));
  const auto start = [&] {
    return load_account(api.url(), true, "device", std::make_shared<SecretServiceStore>(service),
                        data.path());
  };
  auto client = start();
  ASSERT_TRUE(client->start_sign_in("ana@example.com", Language::English));
  ASSERT_TRUE(client->verify_pending_code(*api.code_for(api.last_attempt_id())));
  ASSERT_TRUE(client->flush_credentials(std::chrono::seconds(30)));
  SecretServiceStore store(service);
  ASSERT_EQ(got(store, "refresh_token"), Text(api.last_refresh_token()));

  ASSERT_EQ(::kill(keyring_pid_, SIGSTOP), 0);
  struct Resume {
    ~Resume() { ::kill(pid, SIGCONT); }
    pid_t pid;
  } resume{keyring_pid_};
  // The bus would hold the removal 25 s; the sign-out waits at most its bound. The times below
  // leave out this thread's waits for a processor, which a busy machine adds.
  const auto signing_out = testing::unqueued_time_of([&] { client->log_out(); });
  EXPECT_LT(signing_out, kStoreWaitLimit + std::chrono::seconds(15));
  EXPECT_EQ(client->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_TRUE(std::filesystem::exists(data / kVoidTokenMarkName));

  std::shared_ptr<AccountClient> next;
  const auto next_start = testing::unqueued_time_of([&] { next = start(); });
  // A question to the stopped keyring would take the bus's 25 s.
  EXPECT_LT(next_start, std::chrono::seconds(20))
      << "the next start asked the keyring that does not answer";
  EXPECT_EQ(next->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));

  ASSERT_EQ(::kill(keyring_pid_, SIGCONT), 0);
  EXPECT_TRUE(client->flush_credentials(std::chrono::seconds(30)));
  EXPECT_TRUE(next->flush_credentials(std::chrono::seconds(30)));
  EXPECT_EQ(got(store, "refresh_token"), Text());
  EXPECT_FALSE(std::filesystem::exists(data / kVoidTokenMarkName));
}

}  // namespace
}  // namespace reelhaul
