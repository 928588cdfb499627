/*
 * Tests how a transfer's receiver session is opened, either straight from the options (direct
 * mode) or by trading a central grant for a session at the receiver. In central mode the session
 * is saved beside the state database and reused on later opens. The fixture clears the central-URL
 * environment variable, registers one accepted authorization with the fake receiver and builds an
 * HTTP client. open() creates the state directory and captures stdout while opening, so tests can
 * check what was logged. Tests cover refused option sets, how the company name is logged, file
 * permissions, reuse and mismatch checks, the environment fallback, damaged or unwritable files
 * and planted symbolic links.
 */
#include "transfer/receiver_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "fake_receiver.h"
#include "fake_tcp.h"
#include "lib/json.h"
#include "lib/sqlite.h"
#include "temp_dir.h"
#include "transfer/arrival_check.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A reserved .invalid host; sessions are requested from the grant's receiver URL, and this value
// is only compared with what the state recorded.
constexpr char kCentral[] = "http://central.invalid";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("REELHAUL_CENTRAL_URL");
    services.receiver.accept_authorization("auth-1", "del-1", "token-secret-1",
                                           BusinessContext{.film = "Film"});
    services.start();
    auto client = build_http_client();
    ASSERT_TRUE(client);
    http = *client;
  }
  // Central-mode options whose grant names company "c1" and the fake receiver, with the
  // authorization accepted in SetUp. allow_http is needed because the fakes speak plain HTTP.
  TransferOptions central_options() {
    TransferOptions o;
    o.state = dir / "s/abc.sqlite";
    o.central = kCentral;
    o.invitation = "inv-1";
    o.grant = Grant{Company{"c1", "Cinema One", Json(nullptr)}, services.receiver.url() + "/",
                    "auth-1", 0};
    o.allow_http = true;
    return o;
  }
  Result<ReceiverSession> open(const TransferOptions& o) {
    // The state's parent directory must exist before opening, since the session file is written
    // next to the state database.
    fs::create_directories(o.state.parent_path());
    ::testing::internal::CaptureStdout();
    auto r = open_receiver_session(o, o.state, http);
    out = ::testing::internal::GetCapturedStdout();
    return r;
  }
  // Counts session requests the fake receiver received, so tests can prove that a reuse or a
  // refusal asked for nothing.
  std::size_t session_requests() { return services.receiver.count("POST", "/v1/sessions"); }

  TempDir dir;
  testing::FakeServices services;
  HttpClientPtr http;
  std::string out;
};

TEST_F(SessionTest, DirectModeUsesTheOptionsAndLeavesNoTrace) {
  TransferOptions o;
  o.state = dir / "s/abc.sqlite";
  o.receiver = "http://r.example/";
  o.delivery = "d9";
  o.upload_token = "tok";
  o.allow_http = true;
  auto r = open(o);
  ASSERT_TRUE(r) << r.error().full();
  // Direct mode returns the receiver, delivery and token from the options as given, prints nothing
  // and writes nothing under dir/s.
  EXPECT_EQ(*r, (ReceiverSession{"http://r.example/", "d9", "tok"}));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(fs::is_empty(dir / "s"));

  struct Case {
    std::function<void(TransferOptions&)> change;
    std::string message;
  };
  // Each case breaks one field of the working options, and the error names what the user must
  // change.
  const Case cases[] = {
      {[](TransferOptions& x) { x.upload_token.reset(); }, "Set REELHAUL_UPLOAD_TOKEN"},
      {[](TransferOptions& x) { x.central = kCentral; },
       "Direct delivery and central routing cannot be combined"},
      {[](TransferOptions& x) { x.delivery.reset(); },
       "Direct delivery requires both receiver and delivery"},
      {[](TransferOptions& x) { x.allow_http = false; },
       "HTTPS is required; --allow-http is only for isolated development"},
  };
  for (const auto& c : cases) {
    TransferOptions changed = o;
    c.change(changed);
    auto refused = open(changed);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message(), c.message);
  }
}

// The grant's company name goes to the log cut and escaped, when the session is made and when
// it is taken again from the session file, which keeps the name whole.
TEST_F(SessionTest, TheCompanyNameIsLoggedCutAndEscaped) {
  // Control characters are escaped as \n, \x1b and \x07, so a name cannot forge a log line or a
  // terminal title. A 1 MiB name is cut to kQuotedReceiverTextBytes bytes followed by kEllipsis.
  // Each case gets its own state directory, so the second open (grant reset) reads that case's
  // saved session. The file itself keeps the whole name.
  struct Case {
    std::string name;
    std::string company;
    std::string logged;
  };
  const Case cases[] = {
      {.name = "plain", .company = "Cinéma Un", .logged = "Destination: Cinéma Un\n"},
      {.name = "a forged line, a title and a bell",
       .company = "C\nReelhaul: FAKE LOG LINE injected\x1b]0;title\x07",
       .logged = "Destination: C\\nReelhaul: FAKE LOG LINE injected\\x1b]0;title\\x07\n"},
      {.name = "a megabyte",
       .company = std::string(1 << 20, 'c'),
       .logged = "Destination: " + std::string(kQuotedReceiverTextBytes, 'c') +
                 std::string(kEllipsis) + "\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto o = central_options();
    o.state = dir / ("s" + std::to_string(i)) / "abc.sqlite";
    o.grant->company.name = c.company;
    ASSERT_TRUE(open(o));
    EXPECT_EQ(out, c.logged);
    o.grant.reset();
    ASSERT_TRUE(open(o));
    EXPECT_EQ(out, c.logged);
    auto saved = read_session_file(dir / ("s" + std::to_string(i)) / "abc.session.json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->company.name, c.company);
  }
}

TEST_F(SessionTest, NewSessionIsSavedPrivatelyAndReusedWithoutGrant) {
  auto o = central_options();
  auto r = open(o);
  ASSERT_TRUE(r) << r.error().full();
  // The session's receiver URL is the fake's URL without the grant's trailing slash.
  EXPECT_EQ(*r, (ReceiverSession{services.receiver.url(), "del-1", "token-secret-1"}));
  EXPECT_EQ(out, "Destination: Cinema One\n");
  auto file = dir / "s/abc.session.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file; no temporary file remains after saving.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / "s/abc.session.json.tmp"));
  auto saved = read_session_file(file);
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(saved->central_url, kCentral);
  EXPECT_EQ(saved->receiver_url, services.receiver.url());
  EXPECT_EQ(saved->invitation_id, "inv-1");
  EXPECT_EQ(saved->context.film, std::optional<std::string>("Film"));
  // The file holds exactly what saved_session_json writes for the decoded value.
  EXPECT_EQ(testing::read_file(file), saved_session_json(*saved));
  auto db = SqliteDb::open(o.state);
  ASSERT_TRUE(db);
  // The state database's config table also records the central URL and the invitation.
  EXPECT_EQ(db->query_text("SELECT value FROM config WHERE key = 'central'")->value_or(""),
            kCentral);
  EXPECT_EQ(db->query_text("SELECT value FROM config WHERE key = 'invitation_id'")->value_or(""),
            "inv-1");

  // Reused: no grant, no invitation, and a central URL with trailing slashes.
  auto again = central_options();
  again.grant.reset();
  again.invitation.reset();
  again.central = std::string(kCentral) + "//";
  auto reused = open(again);
  ASSERT_TRUE(reused) << reused.error().full();
  EXPECT_EQ(*reused, *r);
  EXPECT_EQ(session_requests(), 1u);
  EXPECT_EQ(out.find("token-secret"), std::string::npos);

  // A different invitation or central URL is refused against the saved state before any request.
  auto other_invitation = central_options();
  other_invitation.invitation = "inv-2";
  auto refused = open(other_invitation);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "State belongs to a different invitation");
  auto other_central = central_options();
  other_central.central = "http://elsewhere.invalid";
  refused = open(other_central);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "State belongs to a different central service");
  auto https_only = central_options();
  https_only.allow_http = false;
  https_only.central = "https://central.invalid";
  // With the session file removed, the mismatch is still refused, with a differently worded
  // message, and still no new session is requested.
  fs::remove(file);
  refused = open(https_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "State belongs to a different central");
  EXPECT_EQ(session_requests(), 1u);
}

TEST_F(SessionTest, SavedHttpReceiverNeedsAllowHttpAgain) {
  // The central URL is HTTPS, but the saved receiver URL is plain HTTP, so reopening without
  // allow_http is refused.
  auto o = central_options();
  o.central = "https://central.invalid";
  ASSERT_TRUE(open(o));
  o.allow_http = false;
  auto r = open(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "HTTPS is required; --allow-http is only for isolated development");
}

// A missing invitation or grant fails before the state database is created and before any session
// request.
TEST_F(SessionTest, MissingInvitationOrGrantTouchesNothing) {
  auto no_invitation = central_options();
  no_invitation.invitation.reset();
  auto r = open(no_invitation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Set REELHAUL_INVITATION_ID");
  auto no_grant = central_options();
  no_grant.grant.reset();
  r = open(no_grant);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sign in: this delivery needs a central authorisation");
  EXPECT_FALSE(fs::exists(no_grant.state));
  EXPECT_EQ(session_requests(), 0u);
}

TEST_F(SessionTest, CentralUrlFromEnvironment) {
  // With no central option and no environment value, the error names the variable; an empty value
  // gives some other error.
  auto o = central_options();
  o.central.reset();
  auto r = open(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "This client distribution must configure REELHAUL_CENTRAL_URL");
  ::setenv("REELHAUL_CENTRAL_URL", "", 1);
  r = open(o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message(), "This client distribution must configure REELHAUL_CENTRAL_URL");
  ::setenv("REELHAUL_CENTRAL_URL", kCentral, 1);
  r = open(o);
  ::unsetenv("REELHAUL_CENTRAL_URL");
  ASSERT_TRUE(r) << r.error().full();
}

// Truncated JSON in the session file fails the open; the file is left byte for byte, and no new
// session is requested.
TEST_F(SessionTest, DamagedSessionFileIsAnErrorAndIsKept) {
  auto o = central_options();
  fs::create_directories(o.state.parent_path());
  testing::write_file(dir / "s/abc.session.json", "{\"central_url\":");
  auto r = open(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(testing::read_file(dir / "s/abc.session.json"), "{\"central_url\":");
  EXPECT_EQ(session_requests(), 0u);
}

TEST_F(SessionTest, SessionRequestFailures) {
  // An unknown authorization is refused by the receiver with an HttpError 403; a closed local port
  // gives a NetworkError instead.
  auto refused = central_options();
  refused.grant->authorization = "unknown";
  auto r = open(refused);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<HttpError>());
  EXPECT_EQ(r.error().find<HttpError>()->status, 403);

  auto offline = central_options();
  offline.state = dir / "t/x.sqlite";
  offline.grant->receiver_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  r = open(offline);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<NetworkError>());
}

// A non-empty directory at the temporary path blocks the save, so the open fails and no session
// file appears. Once the directory is removed, a second open requests a new session, because
// nothing was saved: two requests in all.
TEST_F(SessionTest, UnwritableSessionFileFailsAndNextCallAsksAgain) {
  auto o = central_options();
  fs::create_directories(dir / "s/abc.session.json.tmp/blocker");
  auto r = open(o);
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(dir / "s/abc.session.json"));
  fs::remove_all(dir / "s/abc.session.json.tmp");
  r = open(o);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(session_requests(), 2u);
}

// A link planted where the session file or its temporary file goes: the file written is the
// program's own and the link's target is never changed or created. A link to a file at the
// session file's own place is refused, naming the file, and left as it is.
TEST_F(SessionTest, PlantedLinksNeverRedirectTheSessionFile) {
  // The planted link goes either to an existing file outside dir/s or to a path that does not
  // exist. In every case the outside file keeps "keep" and the missing path is never created. In
  // the three saved cases a regular file ends at the session path and no temporary entry remains.
  // A link to an existing file at the session path itself fails the open with "Is a symbolic link"
  // and stays a link.
  struct Case {
    const char* name;
    const char* planted;  // file name in dir/s
    bool dangling;
    bool saved;  // a session is requested and saved
  };
  const Case cases[] = {
      {.name = "link at the temporary", .planted = "abc.session.json.tmp", .dangling = false,
       .saved = true},
      {.name = "dangling link at the temporary", .planted = "abc.session.json.tmp",
       .dangling = true, .saved = true},
      {.name = "dangling link at the file", .planted = "abc.session.json", .dangling = true,
       .saved = true},
      {.name = "link at the file", .planted = "abc.session.json", .dangling = false,
       .saved = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "s");
    fs::create_directories(dir / "s");
    fs::create_directories(dir / "outside");
    const fs::path victim = dir / "outside/victim";
    const fs::path absent = dir / "outside/created";
    testing::write_file(victim, "keep");
    fs::create_symlink(c.dangling ? absent : victim, dir / "s" / c.planted);
    auto r = open(central_options());
    EXPECT_EQ(r.has_value(), c.saved);
    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_FALSE(fs::exists(absent));
    const fs::path file = dir / "s/abc.session.json";
    if (c.saved) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      EXPECT_TRUE(read_session_file(file));
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "s/abc.session.json.tmp")));
    } else {
      EXPECT_TRUE(fs::is_symlink(file));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().full(), "Cannot open " + file.string() + ": Is a symbolic link");
    }
  }
}

}  // namespace
}  // namespace reelhaul
