// The demo services program as scripts/run and the window's tests use it: started as a process,
// read from its printed lines, signed in to with the real account client, and sent a package
// with the real engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <jpeglib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/account_client.h"
#include "demo/demo_services.h"
#include "fake_clock.h"
#include "lib/digest.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"
#include "wait_for.h"

// The POSIX process environment, passed to posix_spawn so the demo program inherits the test's
// variables.
extern char** environ;

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::wait_for;

// The demo program, running until stop().
class DemoProcess {
 public:
  // Spawns REELHAUL_DEMO_PROGRAM with `args`, its standard output going into a pipe whose read end
  // becomes fd_. If pipe2 fails, the constructor returns with pid_ and fd_ still -1, so started()
  // is false and next_line gives none at once.
  explicit DemoProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, dup2 puts the write end on stdout; the duplicate does not carry O_CLOEXEC, so
    // it survives the exec while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // posix_spawn expects the program path as argv[0] as well as its first argument.
    args.insert(args.begin(), REELHAUL_DEMO_PROGRAM);
    std::vector<char*> argv;
    // The char pointers point into `args`, which outlives the posix_spawn call below.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1 so started() reports it and the destructor and stop() skip
    // it.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of output after the child
    // exits.
    close(fds[1]);
    fd_ = fds[0];
  }
  // Kills hard and reaps so no zombie is left; a process already reaped by stop() has pid_ -1 and
  // is skipped.
  ~DemoProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // The next printed line, waiting at most until `deadline`; none at the end of the output or
  // the deadline.
  std::optional<std::string> next_line(Clock::time_point deadline) {
    // A complete buffered line is served before any read; a trailing fragment without a newline is
    // never returned.
    while (true) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      // Milliseconds left; a deadline already past gives zero or less and ends with none.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // A poll timeout or interruption loops back and recomputes the time left, so the deadline
      // still bounds the wait.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      // Zero means the child closed its stdout, usually by exiting; a read error ends the same
      // way.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads lines until one starts with `prefix`; gives that line, or none.
  std::optional<std::string> wait_for_line(const std::string& prefix,
                                           std::chrono::seconds within = std::chrono::seconds(60)) {
    // One deadline for all the lines read, not for each.
    const auto deadline = Clock::now() + within;
    while (auto line = next_line(deadline)) {
      // Every line read is kept and scanned for KEY=VALUE, matching or not, so values printed
      // before the awaited line are still found by value().
      seen_.push_back(*line);
      if (const auto eq = line->find('='); eq != std::string::npos) {
        // Splits at the first '='; a later line with the same key overwrites. For example
        // "REELHAUL_DEMO_CODE=123456" stores 123456 under REELHAUL_DEMO_CODE.
        values_[line->substr(0, eq)] = line->substr(eq + 1);
      }
      if (line->starts_with(prefix)) return line;
    }
    return std::nullopt;
  }

  // Empty for a key that no line read so far has printed.
  std::string value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  const std::vector<std::string>& seen() const { return seen_; }

  // Sends `signal` and waits (bounded) for the exit; gives the exit status, or -1.
  int stop(int signal) {
    // Nothing to stop when the spawn failed or the process was already reaped.
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    const auto deadline = Clock::now() + testing::kWaitLimit;
    int status = 0;
    // Polls waitpid without blocking every 10 ms until testing::kWaitLimit has passed.
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A death by signal is reported shell-style, 128 plus its number: SIGKILL (9) gives 137,
        // so a test expecting 0 sees the program did not exit on its own. pid_ is cleared so the
        // destructor does not signal a reaped pid.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout pid_ stays set, so the destructor still kills and reaps the process.
    return -1;
  }

  bool started() const { return pid_ > 0; }

 private:
  // The child's pid, or -1 when spawning failed or the child was reaped.
  pid_t pid_ = -1;
  // Read end of the child's stdout pipe, or -1.
  int fd_ = -1;
  // Bytes read but not yet returned as a full line.
  std::string buffer_;
  // Every line consumed by wait_for_line, in order.
  std::vector<std::string> seen_;
  // KEY=VALUE pairs from all lines seen; the latest value per key.
  std::map<std::string, std::string> values_;
};

// regex_match needs the whole id to match, and only lowercase hex in 8-4-4-4-12 groups passes; the
// pattern is compiled once.
bool is_uuid(const std::string& id) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(id, uuid);
}

// Hashes in 64 KiB reads; the last read is short and fails the stream, but gcount still gives its
// bytes, so they are hashed before the loop ends. Empty when finish() gives no digest.
std::string file_sha1(const fs::path& path) {
  Sha1 sha;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    sha.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  auto digest = sha.finish();
  return digest ? hex_lower(*digest) : std::string();
}

// Dimensions of a decoded picture.
struct Size {
  int width = 0;
  int height = 0;
};

// Decodes a whole PNG; none when libpng refuses it.
std::optional<Size> decode_png(const std::string& bytes) {
  // libpng's simplified API; the pixels are decoded only to prove the file is whole and are then
  // dropped.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // After a successful begin, a failed read leaves libpng state that has to be freed here.
    png_image_free(&image);
    return std::nullopt;
  }
  return Size{static_cast<int>(image.width), static_cast<int>(image.height)};
}

// `manager` must stay the first member: libjpeg hands back a pointer to it as c->err, and the
// error handler casts that pointer to the whole JpegFailure to reach `jump`.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Decodes a whole JPEG; none when libjpeg refuses it.
std::optional<Size> decode_jpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  // Replaces libjpeg's default error exit, which ends the program, with a jump back to the setjmp
  // below; a lambda without captures converts to the plain function pointer libjpeg stores.
  failure.manager.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1);
  };
  // Declared before setjmp so it is already in scope where the jump lands and is destroyed
  // normally on the early return.
  std::vector<JSAMPLE> row;
  // setjmp gives 0 on the first pass and nonzero after an error jumps back; destroying the
  // decompressor then frees what libjpeg allocated.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // One row of output_width × components samples, reused for every scanline since only a full
  // decode matters.
  row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  // The size is read before destroy, which releases the struct's state.
  const Size size{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height)};
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return size;
}

// One demo process for the whole suite: starting it writes the sample packages.
class DemoServicesTest : public ::testing::Test {
 protected:
  // One demo process for all tests in the suite; ready_ stays false if the spawn failed or READY
  // did not arrive within 60 seconds, and every SetUp then fails.
  static void SetUpTestSuite() {
    demo_ = new DemoProcess({"--feature-bytes", std::to_string(kFeatureBytes)});
    // Waiting for READY also records every KEY=VALUE printed before it, which is where later
    // value() calls find the URL, e-mail and code.
    ready_ = demo_->started() && demo_->wait_for_line("REELHAUL_DEMO_READY=1").has_value();
  }
  static void TearDownTestSuite() {
    // Stopped the way scripts/run stops it, so it removes its temporary folder; the
    // destructor's SIGKILL alone would leave the packages and the stored parts behind.
    if (ready_) EXPECT_EQ(demo_->stop(SIGTERM), 0);
    // Deleting runs ~DemoProcess, which only kills the process when stop() failed or was never
    // called.
    delete demo_;
    demo_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "the demo services did not start";
    // Each test takes the URL from the shared process's printed values.
    central_ = demo_->value("REELHAUL_DEV_CENTRAL_URL");
  }

  // A client signed in with the printed e-mail and code.
  std::shared_ptr<AccountClient> signed_in_client() {
    // Each test has its own data_ folder and store_, so only the process is shared between tests,
    // not a sign-in.
    auto client = load_account(central_, true, "demo test", store_, data_.path());
    EXPECT_TRUE(client->start_sign_in(demo_->value("REELHAUL_DEMO_EMAIL"), Language::English));
    auto verified = client->verify_pending_code(demo_->value("REELHAUL_DEMO_CODE"));
    EXPECT_TRUE(verified) << (verified ? "" : describe(verified.error()));
    return client;
  }

  // The 3 bytes past 6 MiB give the size a value no other file matches, so the end-to-end test can
  // find the picture track by its exact size.
  static constexpr std::size_t kFeatureBytes = 6 * 1024 * 1024 + 3;  // two parts
  static inline DemoProcess* demo_ = nullptr;
  static inline bool ready_ = false;
  std::string central_;
  testing::TempDir data_;
  std::shared_ptr<testing::MemoryCredentialStore> store_ =
      std::make_shared<testing::MemoryCredentialStore>();
};

TEST_F(DemoServicesTest, PrintsTheCentralUrlTheSignInAndTheDemoFolder) {
  EXPECT_TRUE(std::regex_match(central_, std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << central_;
  EXPECT_EQ(demo_->value("REELHAUL_DEMO_EMAIL"), "demo@reelhaul.test");
  EXPECT_TRUE(std::regex_match(demo_->value("REELHAUL_DEMO_CODE"), std::regex("[0-9]{6}")));
  const fs::path folder = demo_->value("REELHAUL_DEMO_FOLDER");
  const fs::path package = demo_->value("REELHAUL_DEMO_PACKAGE");
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  // The package sits two levels below the demo folder, under packages/ as the folder test shows.
  EXPECT_EQ(package.parent_path().parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(package / "ASSETMAP.xml")) << package;
  EXPECT_TRUE(is_uuid(demo_->value("REELHAUL_DEMO_DELIVERY")));
  // The person reads the same in words.
  bool told = false;
  // Looks for a line that holds both the code and the e-mail but no '=', which is a line written
  // for a person rather than a KEY=VALUE line.
  for (const auto& line : demo_->seen()) {
    told = told || (line.find(demo_->value("REELHAUL_DEMO_CODE")) != std::string::npos &&
                    line.find("demo@reelhaul.test") != std::string::npos &&
                    line.find('=') == std::string::npos);
  }
  EXPECT_TRUE(told);
}

TEST_F(DemoServicesTest, SignsInWithThePrintedCodeAndListsDeliveriesInSeveralStates) {
  auto client = load_account(central_, true, "demo test", store_, data_.path());
  ASSERT_TRUE(client->start_sign_in("demo@reelhaul.test", Language::English));
  // The code is "mailed" on the terminal, with a sign-in link.
  const auto mail = demo_->wait_for_line("Mail to demo@reelhaul.test");
  ASSERT_TRUE(mail.has_value());
  EXPECT_NE(mail->find(demo_->value("REELHAUL_DEMO_CODE")), std::string::npos) << *mail;
  EXPECT_NE(mail->find("reelhaul://login?attempt="), std::string::npos) << *mail;
  // Picks a code guaranteed to differ from the real one.
  const std::string wrong = demo_->value("REELHAUL_DEMO_CODE") == "000000" ? "111111" : "000000";
  // A wrong code does not end the attempt: the right code still works on the next line.
  EXPECT_FALSE(client->verify_pending_code(wrong));
  ASSERT_TRUE(client->verify_pending_code(demo_->value("REELHAUL_DEMO_CODE")));

  auto deliveries = client->list_deliveries();
  ASSERT_TRUE(deliveries) << describe(deliveries.error());
  ASSERT_FALSE(deliveries->empty());
  std::set<std::string> states;
  for (const auto& d : *deliveries) {
    EXPECT_TRUE(is_uuid(d.id)) << d.id;
    states.insert(d.state);
  }
  // All four states, and no others, appear across the listed deliveries.
  EXPECT_EQ(states, (std::set<std::string>{"pending", "received", "failed", "expired"}));
  EXPECT_EQ(deliveries->front().id, demo_->value("REELHAUL_DEMO_DELIVERY"));

  auto authorizations = client->list_authorizations();
  ASSERT_TRUE(authorizations);
  ASSERT_FALSE(authorizations->empty());
  EXPECT_EQ(authorizations->front().state, "active");
  auto me = client->fetch_me();
  ASSERT_TRUE(me);
  EXPECT_GE(me->organizations.size(), 2u);
  // The account that signed in is the one each shared organisation lists as its member, so the
  // account screen shows it as "you" and offers no removal of itself.
  for (const auto& organization : me->organizations) {
    if (organization.kind != "shared") continue;
    SCOPED_TRACE(organization.id);
    auto members = client->list_members(organization.id);
    ASSERT_TRUE(members) << describe(members.error());
    // Projects each member onto account_id to find the signed-in account.
    const auto listed = std::ranges::find(members->members, me->account.id, &Member::account_id);
    ASSERT_NE(listed, members->members.end()) << me->account.id;
    EXPECT_EQ(listed->email, me->account.email);
  }
}

TEST_F(DemoServicesTest, EveryPictureTheDeliveriesNameIsADecodablePngOrJpeg) {
  auto client = signed_in_client();
  auto deliveries = client->list_deliveries();
  ASSERT_TRUE(deliveries);
  std::set<std::string> urls;
  for (const auto& d : *deliveries) {
    // Posters and both kinds of logo; the set drops URLs shared between deliveries, so the six
    // counted are distinct.
    for (const auto& url : {d.poster_url, d.distributor_logo_url, d.partner.logo_url}) {
      if (url) urls.insert(*url);
    }
  }
  ASSERT_GE(urls.size(), 6u);
  httplib::Client http(central_);
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(url.starts_with(central_ + "/"));
    // Only the path after the central URL is fetched, through a client bound to that host.
    auto res = http.Get(url.substr(central_.size()));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string type = res->get_header_value("Content-Type");
    // Any content type other than image/png is decoded as JPEG.
    const auto size = type == "image/png" ? decode_png(res->body) : decode_jpeg(res->body);
    ASSERT_TRUE(size.has_value()) << type;
    EXPECT_GE(size->width, 100);
    EXPECT_GE(size->height, 100);
    EXPECT_LE(res->body.size(), 4u << 20);  // within what the program fetches
  }
  EXPECT_EQ(http.Get("/demo/images/none.png")->status, 404);
}

TEST_F(DemoServicesTest, SendsTheDemoPackageEndToEndWithTheEngine) {
  auto client = signed_in_client();
  const std::string delivery = demo_->value("REELHAUL_DEMO_DELIVERY");
  auto grant = client->fetch_grant(delivery);
  ASSERT_TRUE(grant) << describe(grant.error());
  ASSERT_TRUE(grant->company.logo_url().has_value());

  const fs::path package = demo_->value("REELHAUL_DEMO_PACKAGE");
  TransferOptions o;
  o.folder = package;
  o.state = data_ / "transfer.sqlite";
  o.client = "demo test 1.0";
  o.central = central_;
  o.invitation = delivery;
  o.grant = *grant;
  o.allow_http = true;
  // With the fake clock, timed waits in the engine pass without real time.
  o.clock = std::make_shared<testing::FakeClock>();  // the wait for verification takes no time
  std::vector<std::string> events;
  ::testing::internal::CaptureStdout();
  // Only DeliveryReceived events are recorded, and the test expects exactly one.
  const Status s = run_transfer(o, make_pause_flag(), [&](const TransferEvent& e) {
    if (e.get<TransferEvent::DeliveryReceived>() != nullptr) events.push_back("received");
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s) << s.error().full() << "\n" << out;
  EXPECT_EQ(events, std::vector<std::string>{"received"});

  // What the storage holds equals the package, file by file.
  httplib::Client http(central_);
  auto res = http.Get("/demo/deliveries/" + delivery);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json held = Json::parse(res->body);
  EXPECT_EQ(held["state"], "received");
  std::size_t files = 0;
  // Counts the package's regular files at any depth; each must appear in the held list with the
  // same SHA-1.
  for (const auto& entry : fs::recursive_directory_iterator(package)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  ASSERT_EQ(held["files"].size(), files);
  bool big_file = false;
  for (const auto& f : held["files"]) {
    const std::string path = f["path"];
    SCOPED_TRACE(path);
    EXPECT_EQ(f["sha1"], file_sha1(package / path));
    // Any held file whose size equals kFeatureBytes is taken as the picture track.
    big_file = big_file || f["size"].get<std::uint64_t>() == kFeatureBytes;
  }
  EXPECT_TRUE(big_file) << "the picture track has the size asked for";
  EXPECT_EQ(http.Get("/demo/deliveries/unknown")->status, 404);

  // The central service learns the outcome and lists the delivery as received.
  EXPECT_TRUE(wait_for([&] {
    auto listed = client->list_deliveries();
    if (!listed) return false;
    for (const auto& d : *listed) {
      if (d.id == delivery) return d.state == "received";
    }
    return false;
  }));
}

TEST_F(DemoServicesTest, ADeliveryCreatedFromTheAuthorizationCanBeSent) {
  auto client = signed_in_client();
  auto authorizations = client->list_authorizations();
  ASSERT_TRUE(authorizations);
  ASSERT_FALSE(authorizations->empty());
  auto created = client->create_delivery(authorizations->front().id, "A note");
  ASSERT_TRUE(created) << describe(created.error());
  EXPECT_TRUE(is_uuid(created->id)) << created->id;
  auto grant = client->fetch_grant(created->id);
  ASSERT_TRUE(grant) << describe(grant.error());
  // The receiver opens a session for the grant's authorization.
  httplib::Client receiver(grant->receiver_url);
  // The session request carries only the grant's authorization; the answer must name the delivery
  // just created.
  auto res = receiver.Post("/v1/sessions", Json{{"authorization", grant->authorization}}.dump(),
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(Json::parse(res->body)["delivery_id"], created->id);
}

TEST(DemoServicesProgram, StopsCleanlyOnSigintAndSigtermAndRemovesItsTemporaryFolder) {
  // A fresh process for each signal, so each stop path is checked on its own.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    DemoProcess demo({"--feature-bytes", "1000"});
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.wait_for_line("REELHAUL_DEMO_READY=1").has_value());
    const fs::path folder = demo.value("REELHAUL_DEMO_FOLDER");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(demo.stop(signal), 0);
    EXPECT_FALSE(fs::exists(folder));
    httplib::Client http(demo.value("REELHAUL_DEV_CENTRAL_URL"));
    http.set_connection_timeout(std::chrono::seconds(2));
    // With a two-second connection timeout, a failed GET shows nothing is serving the port any
    // more.
    EXPECT_FALSE(http.Get("/demo/images/poster-etoiles.png")) << "still answering";
  }
}

// A sign-in lost at the service, as a walk of the window needs it: every token issued so far
// is refused, a new sign-in works again, and with --log-requests each answered request is told
// with its time.
TEST(DemoServicesProgram, RevokesTheTokensIssuedSoFarAndTellsEveryRequest) {
  // --log-requests makes the program print one "request" line per answered request.
  DemoProcess demo({"--feature-bytes", "1000", "--log-requests"});
  ASSERT_TRUE(demo.wait_for_line("REELHAUL_DEMO_READY=1").has_value());
  const std::string central = demo.value("REELHAUL_DEV_CENTRAL_URL");
  testing::TempDir data;
  auto store = std::make_shared<testing::MemoryCredentialStore>();
  auto client = load_account(central, true, "demo test", store, data.path());
  ASSERT_TRUE(client->start_sign_in(demo.value("REELHAUL_DEMO_EMAIL"), Language::English));
  ASSERT_TRUE(client->verify_pending_code(demo.value("REELHAUL_DEMO_CODE")));
  ASSERT_TRUE(client->list_deliveries());

  httplib::Client http(central);
  const auto revoked = http.Post("/demo/revoke-tokens", "", "application/json");
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 204);
  // The access token and then the refresh token are refused: the sign-in is lost.
  const auto refused = client->list_deliveries();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiError::Kind::SessionExpired) << describe(refused.error());

  ASSERT_TRUE(client->start_sign_in(demo.value("REELHAUL_DEMO_EMAIL"), Language::English));
  ASSERT_TRUE(client->verify_pending_code(demo.value("REELHAUL_DEMO_CODE")));
  const auto again = client->list_deliveries();
  EXPECT_TRUE(again) << (again ? "" : describe(again.error()));

  // "request <UTC time with milliseconds> <method> <path> <status>". A line is told once its
  // answer is written, so two answers in a row may be told the other way round: compared as a
  // set.
  const std::regex line(
      R"(request \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST) (/\S*) (\d{3}))");
  std::vector<std::string> told;
  // Each wait is bounded by kWaitLimit; reading ends early when no further request line arrives.
  while (auto seen = demo.wait_for_line("request ", testing::kWaitLimit)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*seen, m, line)) << *seen;
    told.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    // Nine requests are expected; stopping here avoids waiting out the limit for lines that will
    // never come.
    if (told.size() == 9) break;
  }
  std::ranges::sort(told);
  std::vector<std::string> expected{
                      "POST /v1/auth/login 200", "POST /v1/auth/verify 200",
                      "GET /v1/deliveries 200", "POST /demo/revoke-tokens 204",
                      "GET /v1/deliveries 401", "POST /v1/auth/refresh 401",
                      "POST /v1/auth/login 200", "POST /v1/auth/verify 200",
                      "GET /v1/deliveries 200"};
  std::ranges::sort(expected);
  EXPECT_EQ(told, expected);
  EXPECT_EQ(demo.stop(SIGTERM), 0);
}

TEST(DemoServicesProgram, HoldsEveryStorageAnswerForTheGivenDelay) {
  DemoProcess demo({"--feature-bytes", "1000", "--storage-answer-delay-ms", "700"});
  ASSERT_TRUE(demo.wait_for_line("REELHAUL_DEMO_READY=1").has_value());
  std::string storage;
  for (const auto& line : demo.seen()) {
    if (const auto at = line.find("storage:"); at != std::string::npos) {
      storage = line.substr(line.find("http://", at));
    }
  }
  ASSERT_FALSE(storage.empty());
  httplib::Client http(storage);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto before = Clock::now();
    // Unsigned, so refused: the refusal too comes only after the delay.
    const auto res = http.Put("/parts/d/f/1", "x", "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << res->body;
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(700));
  }
  EXPECT_EQ(demo.stop(SIGTERM), 0);
  // A non-numeric delay makes the program exit with status 2 before READY; stop() then only reaps
  // it.
  DemoProcess wrong({"--storage-answer-delay-ms", "soon"});
  ASSERT_TRUE(wrong.started());
  EXPECT_FALSE(wrong.wait_for_line("REELHAUL_DEMO_READY=1", std::chrono::seconds(10)));
  EXPECT_EQ(wrong.stop(SIGTERM), 2);
}

TEST(DemoServicesProgram, KeepsAGivenFolderAndRefusesUnknownArguments) {
  testing::TempDir dir;
  {
    // With --folder the data stays: after SIGTERM the sample package is still on disk.
    DemoProcess demo({"--folder", (dir / "demo").string(), "--feature-bytes", "1000"});
    ASSERT_TRUE(demo.wait_for_line("REELHAUL_DEMO_READY=1").has_value());
    EXPECT_EQ(demo.value("REELHAUL_DEMO_FOLDER"), (dir / "demo").string());
    EXPECT_EQ(demo.stop(SIGTERM), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "demo/packages/LesEtoilesDuNord_FTR/ASSETMAP.xml"));
  // An unknown option also ends the program with status 2 and no READY line.
  DemoProcess wrong({"--port", "80"});
  ASSERT_TRUE(wrong.started());
  EXPECT_FALSE(wrong.wait_for_line("REELHAUL_DEMO_READY=1", std::chrono::seconds(10)));
  EXPECT_EQ(wrong.stop(SIGTERM), 2);
}

// The long-list benchmark's extra deliveries: listed after the demo's own, each id new, and
// forgotten without touching the others.
TEST(DemoServicesExtraDeliveries, AreListedAfterTheOthersAndForgottenAlone) {
  testing::TempDir dir;
  // The services run inside the test process here, with three extra deliveries from the start.
  auto started = demo::DemoServices::start(
      {.folder = dir.path(), .feature_bytes = 1000, .extra_deliveries = 3});
  ASSERT_TRUE(started) << started.error().full();
  auto& services = **started;
  auto ids = [&services] {
    std::vector<std::string> out;
    for (const auto& d : services.account_api().deliveries()) out.push_back(d.value("id", ""));
    return out;
  };
  const std::vector<std::string> first = ids();
  const std::size_t own = services.deliveries().size();
  ASSERT_EQ(first.size(), own + 3);
  std::set<std::string> demo_ids;
  for (const auto& d : services.deliveries()) demo_ids.insert(d.id);
  // The first `own` entries are exactly the demo's own deliveries, compared as sets.
  EXPECT_EQ(std::set<std::string>(first.begin(), first.begin() + own), demo_ids);

  services.add_extra_deliveries(2);
  const std::vector<std::string> grown = ids();
  ASSERT_EQ(grown.size(), own + 5);
  // Every id across own and extra deliveries is distinct.
  EXPECT_EQ(std::set<std::string>(grown.begin(), grown.end()).size(), grown.size());
  for (std::size_t i = own; i < grown.size(); ++i) EXPECT_TRUE(is_uuid(grown[i])) << grown[i];
  // Each at the size a large distributor's deliveries have.
  const Json listed = services.account_api().deliveries();
  for (std::size_t i = own; i < listed.size(); ++i) {
    // Each extra delivery serializes to at least 1000 bytes of JSON.
    EXPECT_GE(write_json(listed[i]).size(), 1000u) << grown[i];
  }

  services.remove_extra_deliveries();
  const std::vector<std::string> shrunk = ids();
  // Removing the extras restores exactly the earlier own entries, in the same order.
  EXPECT_EQ(shrunk, std::vector<std::string>(first.begin(), first.begin() + own));
}

}  // namespace
}  // namespace reelhaul
