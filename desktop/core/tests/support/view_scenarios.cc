/*
 * Builds named workspace states for view tests without a network. Each builder makes a Scenario,
 * which owns a temporary data folder and an in-memory credential store. The builder signs the
 * account in offline or against fake services, fills the lists and four transfer sessions with
 * fixed data, and picks a screen. build_view_scenario finds a builder by its name. All the
 * list-showing scenarios go through fill_lists, so the same ids, sizes and times appear on every
 * screen.
 */
#include "support/view_scenarios.h"

#include <functional>
#include <map>

#include "account/account_client.h"
#include "fake_account_api.h"
#include "fake_central.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace reelhaul::testing {

namespace {

// Fixed ids let builders and tests find entries; the Spring authorization id is shared by two
// deliveries.
constexpr const char* kEmail = "ana@example.com";
constexpr const char* kLongNight = "3f2a9c1e-0b7d-4c55-9e21-6a8d4f0b1c01";
constexpr const char* kSpringTrailer = "7b1e4d2a-9c3f-4e8b-a6d5-2f0c9e8b7a02";
constexpr const char* kQuietHarbor = "a4c8e2f6-1b3d-4a5c-8e7f-9d0b2c4e6f03";
constexpr const char* kLastLight = "c9d7e5f3-2a4b-4c6d-8e0f-1a3b5c7d9e04";
constexpr const char* kOldPremiere = "e1f3a5c7-9b2d-4e6f-8a0c-2b4d6f8a0c05";
constexpr const char* kAbandoning = "f0e2d4c6-8a1b-4c3d-9e5f-7a9b1c3d5e06";
constexpr const char* kSpringAuthorization = "5d6e7f80-1a2b-4c3d-8e9f-0a1b2c3d4e07";
constexpr const char* kMetroAuthorization = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c08";

// Fixed image data URLs placed on controllers; the poster and thumbnail strings are distinct.
constexpr const char* kPoster = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP8=";
constexpr const char* kThumbnail = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAgAAAQABAAD/2wBDAP8=";
constexpr const char* kLogo = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAA=";

constexpr std::uint64_t kGigabyte = 1'000'000'000;
// 14 December 2026, 09:00 UTC and the days before it.
constexpr std::uint64_t kNow = 1'797'238'800;

class Scenario : public ViewScenario {
 public:
  Scenario() {
    // Sets the process-wide language as well as the workspace's.
    set_current_language(Language::English);
    workspace.language = Language::English;
    // Every path the scenario builds lies under dir, which lives as long as the scenario does.
    workspace.data_dir = dir.path();
  }

  // A client of a central service nobody listens to: nothing here makes a request.
  void sign_in_offline(const std::optional<std::string>& email) {
    workspace.account = load_account("https://central.invalid", false,
                                     device_label(workspace.config), store, dir.path());
    // With no email the account stays loaded but signed out, and the screen is left unchanged.
    if (!email) return;
    workspace.account->restore(*email, Language::English, "refresh-token");
    workspace.screen = WorkspaceScreen::list();  // where a signed-in workspace starts
  }

  TempDir dir;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  // Set only by code_step; api holds a reference to central, and because central is declared
  // first, api is destroyed before it.
  std::unique_ptr<FakeCentral> central;
  std::unique_ptr<FakeAccountApi> api;
};

OrganizationRef personal() {
  // These ids match the organizations in profile(), so deliveries and sessions point at the
  // account's own organizations.
  return {"org-personal", "Ana Mar\u00eda L\u00f3pez"};
}
OrganizationRef north() {
  return {"org-north", "North Screens"};
}
OrganizationRef harbor() {
  return {"org-harbor", "Harbor Films"};
}

// Three organizations with different kinds and roles (Harbor Films only as member) and one pending
// invitation from an organization the account is not in.
Me profile() {
  Me me;
  me.account = Profile{"acc-ana", kEmail, "Ana Mar\u00eda L\u00f3pez", "en"};
  me.organizations = {
      Organization{"org-north", "North Screens", "shared", "admin"},
      Organization{"org-personal", "Ana Mar\u00eda L\u00f3pez", "personal", "admin"},
      Organization{"org-harbor", "Harbor Films", "shared", "member"},
  };
  PendingMemberInvitation invitation;
  invitation.id = "inv-pending-1";
  invitation.organization = OrganizationRef{"org-lakeside", "Lakeside Cinemas"};
  invitation.invited_by = Json{{"name", "Tom Becker"}, {"email", "tom@lakeside.example"}};
  me.pending_member_invitations = {invitation};
  return me;
}

Delivery delivery(const char* id, const char* partner, std::optional<std::string> film,
                  const char* state, OrganizationRef organization) {
  Delivery d;
  d.id = id;
  // The partner id is built from the name, for example "partner-Festival Office".
  d.partner = Partner{std::string("partner-") + partner, partner, std::nullopt};
  d.film = std::move(film);
  d.state = state;
  d.organization = std::move(organization);
  return d;
}

// Six deliveries: Spring has no film but has a DCP title, Last Light sits in the personal
// organization with North suggested, and the abandoning one shares Spring's authorization.
std::vector<Delivery> deliveries() {
  Delivery long_night =
      delivery(kLongNight, "Cin\u00e9ma Lumi\u00e8re", "The Long Night", "pending", north());
  Delivery spring = delivery(kSpringTrailer, "Festival Office", std::nullopt, "pending", north());
  spring.authorization_id = kSpringAuthorization;
  spring.dcp_title = "Spring Trailer";
  spring.sender_note = "Second cut, with the new titles.";
  spring.dcp_kind = DcpKind::Trailer;
  Delivery harbor_delivery =
      delivery(kQuietHarbor, "Odeon Hall", "Quiet Harbor", "received", harbor());
  Delivery last_light =
      delivery(kLastLight, "Cin\u00e9ma Lumi\u00e8re", "Last Light", "pending", personal());
  last_light.suggested_organization = north();
  Delivery old_premiere =
      delivery(kOldPremiere, "Grand Rex", "The Old Premiere", "received", harbor());
  Delivery abandoning =
      delivery(kAbandoning, "Festival Office", std::nullopt, "abandoning", north());
  abandoning.authorization_id = kSpringAuthorization;
  abandoning.dcp_title = "Spring Teaser";
  return {long_night, spring, harbor_delivery, last_light, old_premiere, abandoning};
}

// The order matters, since long_texts takes element 0 as Spring; Spring's used 1 plus remaining 4
// equals its limit of 5, while Metro is expired with none left.
std::vector<Authorization> authorizations() {
  Authorization spring;
  spring.id = kSpringAuthorization;
  spring.partner = Partner{"partner-festival", "Festival Office", std::nullopt};
  spring.label = "Spring selection";
  spring.instructions = "Trailers only, 2K flat, 5.1 sound.";
  spring.dcp_limit = 5;
  spring.used = 1;
  spring.remaining = 4;
  spring.in_progress = 2;
  spring.expires_at = "2027-03-31T00:00:00Z";
  spring.state = "active";
  spring.organization = north();
  spring.dcp_kind = DcpKind::Trailer;
  Authorization metro;
  metro.id = kMetroAuthorization;
  metro.partner = Partner{"partner-metro", "Metro Cinemas", std::nullopt};
  metro.dcp_limit = 2;
  metro.remaining = 0;
  metro.state = "expired";
  metro.organization = harbor();
  metro.suggested_organization = north();
  metro.dcp_kind = DcpKind::Feature;
  return {spring, metro};
}

DcpFacts feature_facts() {
  DcpFacts facts;
  facts.kind = "FTR";
  facts.content_kinds = {"feature"};
  facts.audio_languages = {"en"};
  facts.subtitle_languages = {"fr", "de"};
  facts.durations = {7265};
  facts.versions = {VersionKind::Ov};
  facts.title = "The Long Night";
  // The same byte count as the running session's total below.
  facts.dcp_bytes = 182'400'000'000;
  return facts;
}

SessionSummary summary(const char* company, std::optional<std::string> recipient,
                       std::optional<std::string> film) {
  SessionSummary s;
  s.company.id = "company-1";
  s.company.name = company;
  s.context.recipient_name = std::move(recipient);
  s.context.film = std::move(film);
  s.context.distributor = "Northwind Pictures";
  s.context.instructions = "Deliver before Friday noon.";
  return s;
}

// A restored session that waits, paused, with its status on the controller.
SessionEntry session(Workspace& ws, const char* id, SavedStatus status,
                     std::optional<OrganizationRef> organization, const char* folder) {
  SessionEntry entry;
  entry.id = id;
  entry.organization = std::move(organization);
  TransferController& c = entry.controller;
  // Config and data_dir are copied from the workspace, so both must be set before any session is
  // made.
  c.config = ws.config;
  c.data_dir = ws.data_dir;
  c.session = summary("Company", status.recipient, status.film);
  c.options = TransferOptions{};
  c.options->folder = folder;
  // The state database is named after the session id, inside the data folder.
  c.options->state = ws.data_dir / (std::string(id) + ".sqlite");
  c.facts = status.facts;
  c.total_bytes = status.total_bytes;
  c.sent_bytes = status.completed_bytes;
  // The copy must come before the move on the next line; swapped, last_saved_status would copy a
  // moved-from status.
  c.last_saved_status = status;
  entry.status = std::move(status);
  return entry;
}

SavedStatus saved(std::optional<std::string> film, const char* recipient, std::uint64_t total,
                  std::uint64_t done, SavedTransferStatus status, std::uint64_t updated_at) {
  SavedStatus s;
  s.film = std::move(film);
  s.recipient = recipient;
  s.total_bytes = total;
  s.completed_bytes = done;
  s.status = status;
  s.updated_at = updated_at;
  return s;
}

// The first two files, 6144 bytes together, are complete, so callers pass the session's sent bytes
// minus 6144 for the third; the sent bytes of all files then add up to the session's total.
std::vector<FileProgress> long_night_files(std::uint64_t sent_of_third) {
  return {
      FileProgress{"ASSETMAP.xml", 2'048, 2'048, true},
      FileProgress{"PKL_3f2a9c1e.xml", 4'096, 4'096, true},
      FileProgress{"LongNight_FTR_reel1_picture.mxf", 90'000'000'000, sent_of_third, true},
      FileProgress{"LongNight_FTR_reel1_sound.mxf", 2'400'000'000, 0, false},
      FileProgress{"LongNight_FTR_reel2_picture.mxf", 90'000'000'000, 0, false},
  };
}

// The account's lists as the three loads of a refresh leave them, and the list's sessions.
void fill_lists(Scenario& s) {
  Workspace& ws = s.workspace;
  ws.account_profile = profile();
  ws.deliveries = deliveries();
  ws.authorizations = authorizations();
  ws.deliveries_loaded = true;
  ws.authorizations_loaded = true;

  // 72,960,000,000 of 182,400,000,000 bytes is 40 %, last saved a minute before kNow.
  SavedStatus running = saved("The Long Night", "Cin\u00e9ma Lumi\u00e8re", 182'400'000'000,
                              72'960'000'000, SavedTransferStatus::Running, kNow - 60);
  running.facts = feature_facts();
  SessionEntry long_night =
      session(ws, kLongNight, running, north(), "/home/ana/DCP/LongNight_FTR-1_F_EN-FR_51_2K");
  {
    TransferController& c = long_night.controller;
    c.session =
        summary("Lumi\u00e8re Exploitation SAS", "Cin\u00e9ma Lumi\u00e8re", "The Long Night");
    c.phase = TransferPhase::Uploading;
    c.running = true;
    c.upload_started = true;
    c.source_check_state = SourceCheckState::Passed;
    c.files = long_night_files(72'960'000'000 - 6'144);
    c.file_count = 5;
    c.files_done = 2;
    c.detail_text = "LongNight_FTR_reel1_picture.mxf";
    c.rate = 86'500'000.0;
    c.status_line = "Sending";
    c.logo_image = kLogo;
    c.poster_image = kPoster;
    c.poster_thumbnail = kThumbnail;
    c.image_epoch = 2;
    c.image_revision = 5;
  }

  // 1,140,000,000 of 3,800,000,000 bytes is 30 %, saved an hour before kNow.
  SavedStatus paused = saved(std::nullopt, "Festival Office", 3'800'000'000, 1'140'000'000,
                             SavedTransferStatus::Paused, kNow - 3'600);
  paused.facts.kind = "TLR";
  paused.facts.title = "Spring Trailer v2";
  paused.facts.audio_languages = {"fr"};
  paused.facts.durations = {95};
  SessionEntry spring =
      session(ws, kSpringTrailer, paused, north(), "/home/ana/DCP/SpringTrailer_TLR-2_F_FR_51_2K");
  spring.controller.phase = TransferPhase::Paused;
  spring.controller.upload_started = true;
  spring.controller.source_check_state = SourceCheckState::Passed;

  // Complete, three days before kNow; the three files below add up to exactly 96,200,000,000
  // bytes.
  SavedStatus received = saved("Quiet Harbor", "Odeon Hall", 96'200'000'000, 96'200'000'000,
                               SavedTransferStatus::Received, kNow - 86'400 * 3);
  received.facts.kind = "FTR";
  received.facts.versions = {VersionKind::Vf};
  received.facts.audio_languages = {"fr"};
  received.facts.durations = {5'580};
  SessionEntry harbor_session =
      session(ws, kQuietHarbor, received, harbor(), "/home/ana/DCP/QuietHarbor_FTR_F_FR_51_2K");
  {
    TransferController& c = harbor_session.controller;
    c.session = summary("Odeon Hall Ltd", "Odeon Hall", "Quiet Harbor");
    c.phase = TransferPhase::Received;
    c.received = true;
    c.upload_started = true;
    c.source_check_state = SourceCheckState::Passed;
    c.arrival_check_state = ArrivalCheckState::Passed;
    c.files = {FileProgress{"ASSETMAP.xml", 1'024, 1'024, true},
               FileProgress{"QuietHarbor_FTR_picture.mxf", 90'000'000'000, 90'000'000'000, true},
               FileProgress{"QuietHarbor_FTR_sound.mxf", 6'199'998'976, 6'199'998'976, true}};
    c.file_count = 3;
    c.files_done = 3;
    c.poster_image = kPoster;
    c.poster_thumbnail = kThumbnail;
    c.image_epoch = 1;
  }

  // Refused at the source check: no bytes, interrupted two hours before kNow, with the check's
  // message as both the status line and an error notice.
  SavedStatus refused = saved("Last Light", "Cin\u00e9ma Lumi\u00e8re", 0, 0,
                              SavedTransferStatus::Interrupted, kNow - 7'200);
  SessionEntry last_light =
      session(ws, kLastLight, refused, personal(), "/home/ana/DCP/LastLight_FTR_F_EN_51_2K");
  {
    TransferController& c = last_light.controller;
    c.session = summary("Lumi\u00e8re Exploitation SAS", "Cin\u00e9ma Lumi\u00e8re", "Last Light");
    c.phase = TransferPhase::Stopped;
    c.source_check_state = SourceCheckState::Failed;
    c.validation_failed = true;
    c.status_line =
        "The file LastLight_FTR_reel3_picture.mxf does not match the packing list (its SHA-1 "
        "differs).";
    c.notice = Notice{NoticeTone::Error, c.status_line};
  }

  // The order of ws.sessions is this push order, not the build order, so Last Light comes before
  // Quiet Harbor.
  ws.sessions.push_back(std::move(long_night));
  ws.sessions.push_back(std::move(spring));
  ws.sessions.push_back(std::move(last_light));
  ws.sessions.push_back(std::move(harbor_session));
}

std::unique_ptr<ViewScenario> sign_in() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(std::nullopt);
  // The account is signed out, so the sign-in screen is set here.
  s->workspace.screen = WorkspaceScreen::sign_in();
  return s;
}

std::unique_ptr<ViewScenario> code_step() {
  auto s = std::make_unique<Scenario>();
  // The account client talks to a fake account API backed by a fake central service, both kept
  // alive by the scenario.
  s->central = std::make_unique<FakeCentral>();
  s->api = std::make_unique<FakeAccountApi>(*s->central);
  s->workspace.account =
      load_account(s->api->url(), true, device_label(s->workspace.config), s->store, s->dir.path());
  // If the fake refuses to start the sign-in, this builder gives nullptr, and so does
  // build_view_scenario.
  if (!s->workspace.account->start_sign_in(kEmail, Language::English)) return nullptr;
  s->workspace.screen = WorkspaceScreen::sign_in();
  // The state after a wrong code was entered, with two attempts left.
  s->workspace.sign_in_error = "Incorrect code. You have 2 attempts left.";
  s->workspace.attempts_left = 2;
  return s;
}

std::unique_ptr<ViewScenario> list() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(kEmail);
  fill_lists(*s);
  s->workspace.screen = WorkspaceScreen::list();
  return s;
}

std::unique_ptr<ViewScenario> transfer() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(kEmail);
  fill_lists(*s);
  s->workspace.screen = WorkspaceScreen::transfer(kLongNight);
  return s;
}

std::unique_ptr<ViewScenario> refused() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(kEmail);
  fill_lists(*s);
  s->workspace.screen = WorkspaceScreen::transfer(kLastLight);
  return s;
}

std::unique_ptr<ViewScenario> received() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(kEmail);
  fill_lists(*s);
  s->workspace.screen = WorkspaceScreen::transfer(kQuietHarbor);
  return s;
}

// The list, where a delivery, an authorization, a session and the account's profile carry
// texts of 16 MiB, some with control characters (a 16th of the largest list reply).
std::unique_ptr<ViewScenario> long_texts() {
  auto s = list();
  Workspace& ws = s->workspace;
  // 16 MiB is 16,777,216 bytes.
  constexpr std::size_t kLong = 16 * 1024 * 1024;
  for (Delivery& d : ws.deliveries) {
    if (d.id == kOldPremiere) {
      d.film = long_word(kLong);
      // The length is given because the text holds a NUL; the 15 bytes are 5 + 1 + 3, then 4
      // control bytes, then 2 for U+0085.
      d.partner.name = std::string("Grand\0Rex\x1b[2J\u0085", 15) + long_word(kLong);
      d.organization.name = long_word(kLong);
    }
  }
  // Element 0 is Spring, by the order authorizations() returns.
  Authorization& spring = ws.authorizations[0];
  spring.partner.name = long_word(kLong);
  spring.label = std::string("Selection\0", 10) + long_word(kLong);
  spring.instructions = "Trailers only.\r\nLine two\x01\n" + long_word(kLong);
  for (SessionEntry& entry : ws.sessions) {
    if (entry.id == kLastLight) {
      entry.status.recipient = long_word(kLong);
      // The controller's saved status is changed as well, so both copies of the recipient agree.
      entry.controller.last_saved_status->recipient = entry.status.recipient;
    }
  }
  // account_profile was set by fill_lists.
  ws.account_profile->account.name = long_word(kLong);
  return s;
}

std::unique_ptr<ViewScenario> account() {
  auto s = std::make_unique<Scenario>();
  s->sign_in_offline(kEmail);
  fill_lists(*s);
  Workspace& ws = s->workspace;
  ws.screen = WorkspaceScreen::account();
  // ws.members below pairs this same organization id with its members and invitations.
  ws.selected_organization = "org-north";
  Members members;
  members.members = {Member{"acc-ana", kEmail, "admin"},
                     Member{"acc-jonas", "jonas@north.example", "member"}};
  MemberInvitation invitation;
  invitation.id = "inv-1";
  invitation.email = "lea@north.example";
  invitation.role = "member";
  invitation.expires_at = "2026-12-21T09:00:00Z";
  members.invitations = {invitation};
  ws.members = std::make_pair(std::string("org-north"), members);
  ws.account_notice = Notice{NoticeTone::Info, "The invitation was sent."};
  return s;
}

}  // namespace

std::string long_word(std::size_t size) {
  // The word begins with a right-to-left override mark, 3 bytes in UTF-8, followed by an A with
  // two combining marks, 5 bytes each time.
  std::string text = "\u202e";
  constexpr std::string_view kLetter = "A\u0301\u0308";
  while (text.size() + kLetter.size() <= size / 2) text += kLetter;
  // Whole letters fill up to half the size and plain 'A's fill the rest; size 16 gives 3 + 5 bytes
  // of mark and letter, then eight 'A's, exactly 16 bytes.
  text.resize(size, 'A');
  return text;
}

std::unique_ptr<ViewScenario> blank_view_scenario(const std::optional<std::string>& email) {
  auto s = std::make_unique<Scenario>();
  // Signed in only when an email is given; no lists are filled.
  s->sign_in_offline(email);
  return s;
}

const std::vector<std::string_view>& view_scenario_names() {
  // The same names as kBuilders' keys; a name added to one needs adding to the other.
  static const std::vector<std::string_view> kNames = {
      "sign-in", "code-step", "list", "transfer", "refused", "received", "account", "long-texts"};
  return kNames;
}

std::unique_ptr<ViewScenario> build_view_scenario(std::string_view name) {
  static const std::map<std::string_view, std::function<std::unique_ptr<ViewScenario>()>>
      kBuilders = {{"sign-in", sign_in},   {"code-step", code_step}, {"list", list},
                   {"transfer", transfer}, {"refused", refused},     {"received", received},
                   {"account", account},     {"long-texts", long_texts}};
  auto it = kBuilders.find(name);
  // An unknown name gives nullptr.
  return it == kBuilders.end() ? nullptr : it->second();
}

}  // namespace reelhaul::testing
