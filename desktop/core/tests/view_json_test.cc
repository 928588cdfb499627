// The JSON form of the view records: every key, in its order, null for what is absent, arrays
// that are never null, enumeration texts and the shortest float form.
#include "view/view_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace reelhaul {
namespace {

// Writes one record through a fresh JsonWriter and returns the text, so each expectation sees
// exactly the bytes that write_record emits for that record type and nothing from earlier writes.
template <class T>
std::string written(const T& record) {
  JsonWriter w;
  write_record(w, record);
  return w.take();
}

// Each enumeration maps to a fixed JSON text. The loops cast small integers, so they also check
// that the enumerators keep their declared order from zero.
TEST(ViewJson, EnumerationTexts) {
  EXPECT_EQ(json_text(Language::French), "fr");
  EXPECT_EQ(json_text(Language::English), "en");
  EXPECT_EQ(json_text(Language::Spanish), "es");
  EXPECT_EQ(json_text(Language::German), "de");
  // A value outside Language's enumerators falls back to "en" and does not fail, so an unknown
  // locale still writes a usable text.
  EXPECT_EQ(json_text(static_cast<Language>(9)), "en");
  const ViewScreen screens[] = {ViewScreen::SignIn, ViewScreen::List, ViewScreen::Account,
                                ViewScreen::Authorization, ViewScreen::Delivery};
  const char* screen_texts[] = {"signIn", "list", "account", "authorization", "delivery"};
  // The screens and texts arrays are paired by index, so adding a screen means extending both
  // arrays and the bound of 5.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(json_text(screens[i]), screen_texts[i]);
  const char* step_texts[] = {"done", "current", "upcoming", "skippedWarning", "skipped", "failed"};
  // Casts 0 to 5, so it holds only while StepStatus's underlying values run in exactly this order.
  // Inserting an enumerator in the middle shifts every text after it.
  for (std::uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(json_text(static_cast<StepStatus>(i)), step_texts[i]);
  }
  const char* tone_texts[] = {"active", "neutral", "warning", "success", "error"};
  // Same pairing by underlying value for the five RowTone texts.
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(json_text(static_cast<RowTone>(i)), tone_texts[i]);
  EXPECT_EQ(json_text(NoticeTone::Info), "info");
  EXPECT_EQ(json_text(NoticeTone::Warning), "warning");
  EXPECT_EQ(json_text(NoticeTone::Error), "error");
  EXPECT_EQ(json_text(TagTone::Kind), "kind");
  EXPECT_EQ(json_text(TagTone::Detail), "detail");
  const char* file_texts[] = {"waiting", "sending", "paused", "sent"};
  // Four FileState values, cast from 0 to 3 in declaration order.
  for (std::uint8_t i = 0; i < 4; ++i)
    EXPECT_EQ(json_text(static_cast<FileState>(i)), file_texts[i]);
  EXPECT_EQ(json_text(SignInFormStep::Email), "email");
  EXPECT_EQ(json_text(SignInFormStep::Code), "code");
}

// Each record is written and compared as whole text, which fixes both the key set and the key
// order. An absent optional must appear as null and must never be omitted.
TEST(ViewJson, SmallRecordsWriteEveryKeyInOrder) {
  struct Case {
    const char* name;
    std::string json;
    const char* expected;
  };
  // Each json member is computed while the array is built, so all records are written before any
  // comparison runs.
  const Case cases[] = {
      {.name = "identity",
       .json = written(Identity{.name = "Reelhaul", .environment = std::nullopt}),
       .expected = R"({"name":"Reelhaul","environment":null})"},
      {.name = "step",
       .json = written(Step{.number = 3, .label = "Check", .status = StepStatus::SkippedWarning}),
       .expected = R"({"number":3,"label":"Check","status":"skippedWarning"})"},
      {.name = "tag: text then tone",
       .json = written(Tag{.text = "FTR", .tone = TagTone::Kind}),
       .expected = R"({"text":"FTR","tone":"kind"})"},
      {.name = "notice: tone then text",
       .json = written(Notice{.tone = NoticeTone::Warning, .text = "Careful"}),
       .expected = R"({"tone":"warning","text":"Careful"})"},
      {.name = "film",
       .json = written(FilmView{.title = "Film",
                                .distributor_name = std::nullopt,
                                .instructions = "Soon",
                                .tags = {{"OV", TagTone::Kind}},
                                .note = std::nullopt}),
       .expected = R"({"title":"Film","distributorName":null,"instructions":"Soon",)"
                   R"("tags":[{"text":"OV","tone":"kind"}],"note":null})"},
      {.name = "empty film",
       .json = written(FilmView{}),
       .expected =
           R"({"title":null,"distributorName":null,"instructions":null,"tags":[],"note":null})"},
      {.name = "footer",
       .json = written(Footer{.version = "v1",
                              .build = std::nullopt,
                              .update_status = "none",
                              .can_check_updates = true,
                              .offer = "new"}),
       .expected = R"({"version":"v1","build":null,"updateStatus":"none",)"
                   R"("canCheckUpdates":true,"offer":"new"})"},
      {.name = "organization item",
       .json = written(OrganizationItem{.id = "o1", .name = "North"}),
       .expected = R"({"id":"o1","name":"North"})"},
      {.name = "file row",
       .json = written(FileRow{.name = "a.mxf",
                               .size_label = "1 kB",
                               .fraction = 0.25F,
                               .moving = true,
                               .state = FileState::Sending}),
       .expected = R"({"name":"a.mxf","sizeLabel":"1 kB","fraction":0.25,"moving":true,)"
                   R"("state":"sending"})"},
      {.name = "note field",
       .json = written(NoteField{
           .label = "Note", .placeholder = "Write", .value = "", .max = 1000, .editable = false}),
       .expected =
           R"({"label":"Note","placeholder":"Write","value":"","max":1000,"editable":false})"},
      {.name = "account organization",
       .json = written(AccountOrganization{
           .id = "o", .name = "Me", .personal = true, .admin = false, .role_label = "Personal"}),
       .expected =
           R"({"id":"o","name":"Me","personal":true,"admin":false,"roleLabel":"Personal"})"},
      {.name = "member",
       .json = written(MemberRow{.account_id = "a1",
                                 .email = "x@y.z",
                                 .role = "admin",
                                 .role_label = "Admin",
                                 .me = true}),
       .expected =
           R"({"accountId":"a1","email":"x@y.z","role":"admin","roleLabel":"Admin","me":true})"},
      {.name = "invitation",
       .json = written(InvitationRow{
           .id = "i", .email = "e@f.g", .role_label = "Member", .expires = std::nullopt}),
       .expected = R"({"id":"i","email":"e@f.g","roleLabel":"Member","expires":null})"},
      {.name = "pending invitation",
       .json = written(PendingInvitationRow{.id = "p", .organization = "Org", .invited_by = "Ann"}),
       .expected = R"({"id":"p","organization":"Org","invitedBy":"Ann"})"},
      {.name = "move entry without suggestion",
       .json = written(MoveEntry{.id = "d",
                                 .title = "T",
                                 .organization_id = "o",
                                 .organization = "Me",
                                 .suggestion = std::nullopt}),
       .expected =
           R"({"id":"d","title":"T","organizationId":"o","organization":"Me","suggestion":null})"},
      {.name = "move entry with suggestion",
       .json = written(MoveEntry{.id = "d",
                                 .title = "T",
                                 .organization_id = "o",
                                 .organization = "Me",
                                 .suggestion = OrganizationItem{"s", "Shared"}}),
       .expected = R"({"id":"d","title":"T","organizationId":"o","organization":"Me",)"
                   R"("suggestion":{"id":"s","name":"Shared"}})"},
      {.name = "language option",
       .json = written(LanguageOption{.locale = Language::German, .name = "Deutsch"}),
       .expected = R"({"locale":"de","name":"Deutsch"})"},
      {.name = "account header",
       .json = written(AccountHeader{.name = std::nullopt,
                                     .email = "a@b.c",
                                     .initials = "A",
                                     .organization = "North",
                                     .more_organizations = "+2",
                                     .organizations_title = "North, South, West",
                                     .create_organization = std::nullopt,
                                     .title = "Account"}),
       .expected = R"({"name":null,"email":"a@b.c","initials":"A","organization":"North",)"
                   R"("moreOrganizations":"+2","organizationsTitle":"North, South, West",)"
                   R"("createOrganization":null,"title":"Account"})"},
      {.name = "thumbnail",
       .json = written(Thumbnail{.key = "id/2", .image = "data:image/jpeg;base64,AA=="}),
       .expected = R"({"key":"id/2","image":"data:image/jpeg;base64,AA=="})"},
  };
  // SCOPED_TRACE tags a failure with the case's name, because the expectations alone do not show
  // which record differed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.json, c.expected);
  }
}

// Positional initialization puts "1" in the first field through "13" in the last, so the expected
// text shows each field's key and its place in the order.
TEST(ViewJson, ListTextsInTheirOrder) {
  ListTexts t{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
  EXPECT_EQ(written(t),
            R"({"title":"1","account":"2","allOrganizations":"3","back":"4","empty":"5",)"
            R"("remove":"6","confirmTitle":"7","confirmMessage":"8","cancel":"9",)"
            R"("newUpload":"10","confirmAbandonTitle":"11","confirmAbandonMessage":"12",)"
            R"("confirmAbandon":"13"})");
}

// A row with percent and abandon absent and two tags, used as a base that later tests copy and
// change.
TransferRow sample_row() {
  return TransferRow{.id = "d1",
                     .title = "Film",
                     .recipient = "Cinema",
                     .organization = std::nullopt,
                     .poster_key = "d1/1",
                     .tags = {{"FTR", TagTone::Kind}, {"2 GB", TagTone::Detail}},
                     .status_label = "Sending",
                     .tone = RowTone::Active,
                     .percent = std::nullopt,
                     .fraction = 0.5F,
                     .moving = true,
                     .can_remove = false,
                     .remove_needs_confirm = true,
                     .abandon = std::nullopt};
}

// A row whose percent is absent still writes its fraction. The fraction is a float written in its
// shortest form, so 0.5F becomes 0.5.
TEST(ViewJson, TransferRowWithoutPercentStillWritesAFraction) {
  EXPECT_EQ(written(sample_row()),
            R"({"id":"d1","title":"Film","recipient":"Cinema","organization":null,)"
            R"("posterKey":"d1/1","tags":[{"text":"FTR","tone":"kind"},)"
            R"({"text":"2 GB","tone":"detail"}],"statusLabel":"Sending","tone":"active",)"
            R"("percent":null,"fraction":0.5,"moving":true,"canRemove":false,)"
            R"("removeNeedsConfirm":true,"abandon":null})");
  // A copy with every optional set shows the non-null forms. A fraction of 1.0F is written as 1,
  // with no decimal point.
  TransferRow whole = sample_row();
  whole.percent = 100;
  whole.fraction = 1.0F;
  whole.abandon = "Abandon";
  std::string json = written(whole);
  // Only fragments are searched here; the full key order is already fixed by the first
  // expectation.
  EXPECT_NE(json.find(R"("percent":100,"fraction":1,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("abandon":"Abandon"})"), std::string::npos) << json;
}

// JSON has no NaN, so a non-finite fraction is written as null. The key stays in its place,
// followed by the next key's comma.
TEST(ViewJson, NonFiniteFractionIsNull) {
  TransferRow row = sample_row();
  row.fraction = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(written(row).find(R"("fraction":null,)"), std::string::npos);
}

// An authorization with no uploads writes "uploads":[] and never null. Its absent optionals are
// written as null.
TEST(ViewJson, AuthorizationViewWithItsUploads) {
  AuthorizationView a{.id = "a1",
                      .title = "Cinema \u00b7 Spring",
                      .partner = "Cinema",
                      .quota = "2 of 5",
                      .expires = std::nullopt,
                      .instructions = "Call first",
                      .organization = "North",
                      .state_label = std::nullopt,
                      .dcp_kind = "Trailers: 4 GB max",
                      .can_new_upload = true,
                      .unavailable_reason = std::nullopt,
                      .uploads = {}};
  EXPECT_EQ(written(a),
            "{\"id\":\"a1\",\"title\":\"Cinema \u00b7 Spring\","
            R"("partner":"Cinema","quota":"2 of 5",)"
            R"("expires":null,"instructions":"Call first","organization":"North",)"
            R"("stateLabel":null,"dcpKind":"Trailers: 4 GB max","canNewUpload":true,)"
            R"("unavailableReason":null,"uploads":[]})");
  // Once a row is added, the uploads array holds the row's full object, written as in the previous
  // test.
  a.uploads.push_back(sample_row());
  std::string json = written(a);
  EXPECT_NE(json.find(R"("uploads":[{"id":"d1",)"), std::string::npos) << json;
}

// Card is a variant, and each alternative is written as an object whose first key is "kind",
// followed by that alternative's own keys in order.
TEST(ViewJson, EveryCardVariantStartsWithItsKind) {
  struct Case {
    const char* name;
    Card card;
    const char* expected;
  };
  // Every case is written whole. In the account case, the bytes for the French name's accented
  // letter are followed by a separate literal, "ais", because a hex escape would otherwise take
  // the following hex digit a as its own. Its windows show plain integers, so 100'000 is written
  // as 100000.
  const Case cases[] = {
      {.name = "sign-in",
       .card = SignInCard{.email = "a@b.c",
                          .step = SignInFormStep::Code,
                          .error = std::nullopt,
                          .attempts_left = std::nullopt,
                          .busy = false},
       .expected = R"({"kind":"signIn","email":"a@b.c","step":"code","error":null,)"
                   R"("attemptsLeft":null,"busy":false})"},
      {.name = "sign-in with attempts",
       .card = SignInCard{.email = "",
                          .step = SignInFormStep::Email,
                          .error = "Wrong",
                          .attempts_left = 4294967295U,
                          .busy = true},
       .expected = R"({"kind":"signIn","email":"","step":"email","error":"Wrong",)"
                   R"("attemptsLeft":4294967295,"busy":true})"},
      {.name = "empty", .card = EmptyCard{}, .expected = R"({"kind":"empty"})"},
      {.name = "folder",
       .card = FolderCard{.folder = "/dcp",
                          .source_check = true,
                          .can_choose = true,
                          .can_toggle = false,
                          .start_label = "Send",
                          .can_start = true,
                          .warning = std::nullopt,
                          .status = Notice{NoticeTone::Error, "Bad"},
                          .cloud = std::nullopt,
                          .note = NoteField{"L", "P", "V", 1000, true}},
       .expected = R"({"kind":"folder","folder":"/dcp","sourceCheck":true,"canChoose":true,)"
                   R"("canToggle":false,"startLabel":"Send","canStart":true,"warning":null,)"
                   R"("status":{"tone":"error","text":"Bad"},"cloud":null,)"
                   R"("note":{"label":"L","placeholder":"P","value":"V","max":1000,)"
                   R"("editable":true}})"},
      {.name = "transfer",
       .card = TransferCard{.title = "Sending",
                            .folder = "/dcp",
                            .percent = 42,
                            .fraction = 0.42F,
                            .size_label = "1 / 2",
                            .rate = "3.0 MB/s",
                            .detail_label = std::nullopt,
                            .remaining = "1 min",
                            .status = std::nullopt,
                            .notice = std::nullopt,
                            .files = {FileRow{"a", "1 B", 1.0F, false, FileState::Sent}},
                            .files_folded = false,
                            .can_pause = true,
                            .can_resume = false,
                            .pausing = false,
                            .moving = true,
                            .ignored = Notice{NoticeTone::Info, "2 ignored"},
                            .cloud = std::nullopt},
       .expected = R"({"kind":"transfer","title":"Sending","folder":"/dcp","percent":42,)"
                   R"("fraction":0.42,"sizeLabel":"1 / 2","rate":"3.0 MB/s","detailLabel":null,)"
                   R"("remaining":"1 min","status":null,"notice":null,)"
                   R"("files":[{"name":"a","sizeLabel":"1 B","fraction":1,"moving":false,)"
                   R"("state":"sent"}],"filesFolded":false,"canPause":true,"canResume":false,)"
                   R"("pausing":false,"moving":true,"ignored":{"tone":"info","text":"2 ignored"},)"
                   R"("cloud":null})"},
      {.name = "account",
       .card = AccountCard{.email = "a@b.c",
                           .device = "laptop",
                           .organizations = {},
                           .selected = std::nullopt,
                           .members = {},
                           .invitations = {},
                           .pending_member_invitations = {},
                           .deliveries = {},
                           .authorizations = {},
                           .windows = {.members = {.from = 0, .total = 0},
                                       .invitations = {.from = 0, .total = 0},
                                       .deliveries = {.from = 400, .total = 100'000},
                                       .authorizations = {.from = 199, .total = 200}},
                           .can_manage = false,
                           .can_leave = true,
                           .busy = false,
                           .notice = std::nullopt,
                           .name = "Ann",
                           .focus_create = 2,
                           .locale = Language::Spanish,
                           .languages = {{Language::French, "Fran\u00e7ais"}}},
       .expected = R"({"kind":"account","email":"a@b.c","device":"laptop","organizations":[],)"
                   R"("selected":null,"members":[],"invitations":[],)"
                   R"("pendingMemberInvitations":[],"deliveries":[],"authorizations":[],)"
                   R"("windows":{"members":{"from":0,"total":0},)"
                   R"("invitations":{"from":0,"total":0},"deliveries":{"from":400,"total":100000},)"
                   R"("authorizations":{"from":199,"total":200}},)"
                   R"("canManage":false,"canLeave":true,"busy":false,"notice":null,"name":"Ann",)"
                   R"("focusCreate":2,"locale":"es",)"
                   "\"languages\":[{\"locale\":\"fr\",\"name\":\"Fran\xC3\xA7"
                   "ais\"}]}"},
      {.name = "authorization",
       .card = AuthorizationCard{.authorization =
                                     AuthorizationView{
                                         .id = "a", .title = "T", .partner = "P", .quota = "Q"},
                                 .new_upload_label = "New",
                                 .busy = true,
                                 .notice = Notice{NoticeTone::Info, "ok"}},
       .expected = R"({"kind":"authorization","authorization":{"id":"a","title":"T",)"
                   R"("partner":"P","quota":"Q","expires":null,"instructions":null,)"
                   R"("organization":null,"stateLabel":null,"dcpKind":null,"canNewUpload":false,)"
                   R"("unavailableReason":null,"uploads":[]},"newUploadLabel":"New","busy":true,)"
                   R"("notice":{"tone":"info","text":"ok"}})"},
      {.name = "arrival",
       .card = ArrivalCard{.folder = "", .message = "Checking"},
       .expected = R"({"kind":"arrival","folder":"","message":"Checking"})"},
      {.name = "refused",
       .card = RefusedCard{.title = "Refused",
                           .message = "Bad hash",
                           .folder = std::nullopt,
                           .can_retry = false,
                           .can_choose = true},
       .expected = R"({"kind":"refused","title":"Refused","message":"Bad hash","folder":null,)"
                   R"("canRetry":false,"canChoose":true})"},
  };
  // Each card is written through written(), which selects the Card overload of write_record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.card), c.expected);
  }
}

// A View with only a few fields set still writes every key. Plain strings default to "", optionals
// to null, lists to [], and the texts object carries all thirteen keys with empty values.
TEST(ViewJson, DefaultViewCarriesEveryKeyWithNullsAndEmptyArrays) {
  // Only the locale, window title, identity name and card are set; everything else keeps its
  // default.
  View view;
  view.locale = Language::German;
  view.window_title = "Reelhaul";
  view.identity.name = "Reelhaul";
  // SignInCard{} shows the card defaults: an empty email, the email step and busy false.
  view.card = SignInCard{};
  EXPECT_EQ(write_view(view),
            R"({"locale":"de","screen":"signIn","windowTitle":"Reelhaul",)"
            R"("identity":{"name":"Reelhaul","environment":null},"steps":[],"film":null,)"
            R"("card":{"kind":"signIn","email":"","step":"email","error":null,)"
            R"("attemptsLeft":null,"busy":false},)"
            R"("footer":{"version":"","build":null,"updateStatus":"","canCheckUpdates":false,)"
            R"("offer":null},"artworkGeneration":0,"transfers":[],"authorizations":[],)"
            R"("summary":[],"canGoBack":false,"confirmRemove":null,"confirmAbandon":null,)"
            R"("listNotice":null,"listRefusal":null,"listLoading":null,)"
            R"("texts":{"title":"","account":"",)"
            R"("allOrganizations":"",)"
            R"("back":"","empty":"","remove":"","confirmTitle":"","confirmMessage":"",)"
            R"("cancel":"","newUpload":"","confirmAbandonTitle":"","confirmAbandonMessage":"",)"
            R"("confirmAbandon":""},"organizations":[],"filter":null,"signedIn":false,)"
            R"("account":null})");
}

// Filling each optional and list of a View changes only its value, not the neighbouring keys. The
// whole text must also parse back and be written again unchanged.
TEST(ViewJson, FilledViewWritesItsListsAndObjects) {
  View view;
  view.screen = ViewScreen::List;
  view.steps = {Step{1, "One", StepStatus::Done}};
  view.film = FilmView{};
  // A large 64-bit generation must come out in all its digits, with no exponent and no rounding.
  view.artwork_generation = 9007199254740991;
  view.transfers = {sample_row()};
  view.summary = {"a", "b"};
  view.can_go_back = true;
  view.confirm_remove = "d1";
  view.list_notice = Notice{NoticeTone::Error, "x"};
  view.list_refusal = "r";
  view.list_loading = "l";
  view.organizations = {{"o1", "A"}, {"o2", "B"}};
  view.filter = "o1";
  view.signed_in = true;
  view.account = AccountHeader{.email = "a@b.c", .initials = "A", .title = "T"};
  std::string json = write_view(view);
  // Fragments that cross key boundaries also fix which key follows which.
  for (const char* part : {
           R"("steps":[{"number":1,"label":"One","status":"done"}],"film":{"title":null,)",
           R"("artworkGeneration":9007199254740991,"transfers":[{"id":"d1",)",
           R"("summary":["a","b"],"canGoBack":true,"confirmRemove":"d1","confirmAbandon":null,)"
           R"("listNotice":{"tone":"error","text":"x"},"listRefusal":"r","listLoading":"l",)"
           R"("texts":{)",
           R"("organizations":[{"id":"o1","name":"A"},{"id":"o2","name":"B"}],"filter":"o1",)"
           R"("signedIn":true,"account":{"name":null,"email":"a@b.c","initials":"A",)",
       }) {
    // On failure the missing fragment and the whole JSON are both printed, because a long line is
    // otherwise hard to compare.
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // Parsing the output and writing it again with KeyOrder::AsBuilt must give the same bytes. This
  // fails if the text is not valid JSON, or if its key order or number forms differ from the
  // writer's.
  auto parsed = parse_json(json);
  ASSERT_TRUE(parsed) << json;
  EXPECT_EQ(write_json(*parsed, KeyOrder::AsBuilt), json);
}

// A View written while it is dropped (its rows freed as they are written) reads as the same
// View written whole: every row and authorization in order, none written empty.
TEST(ViewJson, ViewWrittenWhileDroppedIsTheSameText) {
  // Builds rows with texts long enough to sit outside the string object's own storage. If a row
  // were freed before its text was read, the output would differ from the whole write.
  auto row = [](std::string id, std::string title) {
    TransferRow r = sample_row();
    r.id = std::move(id);
    r.title = std::move(title);
    r.organization = "An organisation with a name longer than a short string";
    return r;
  };
  View view;
  view.screen = ViewScreen::List;
  view.window_title = "Reelhaul";
  view.summary = {"2 paused"};
  // Two transfer rows, the first with a long title. The search below looks for both.
  view.transfers = {row("d1", "A film with a title too long to be kept inline"), row("d2", "B")};
  AuthorizationView a{.id = "a1", .title = "Cinema", .partner = "Cinema", .quota = "2 of 5"};
  a.uploads = {row("d3", "C"), row("d4", "D")};
  AuthorizationView b{.id = "a2", .title = "Festival", .partner = "Festival", .quota = "0 of 1"};
  // The same authorization a is copied twice, so the uploads of both copies must be written, each
  // in its place.
  view.authorizations = {a, b, a};  // an authorization without uploads between two with
  // Written from an lvalue, which keeps the View intact; this is the text the dropped write must
  // match.
  const std::string whole = write_view(view);
  // Each row and the authorization without uploads must be present in the whole text before the
  // comparison means anything.
  for (const char* part : {R"("id":"d1","title":"A film with a title too long)",
                           R"("id":"d2","title":"B")", R"("id":"d3","title":"C")",
                           R"("id":"d4","title":"D")", R"("id":"a2","title":"Festival")"}) {
    EXPECT_NE(whole.find(part), std::string::npos) << part;
  }
  // The copy is written as an rvalue, the form that may free lists as it writes; its output must
  // be byte for byte the same as the whole write.
  View dropped = view;
  EXPECT_EQ(write_view(std::move(dropped)), whole);
  // What is not a list stays as it was: the window title is still read after writing.
  EXPECT_EQ(dropped.window_title, "Reelhaul");
  // Like the window title, the summary list is still intact after the moving write.
  EXPECT_EQ(dropped.summary, view.summary);
}

// Artwork is written by its own function, with generation first and thumbnails last. Absent images
// are null, and the thumbnails list is an array even when empty.
TEST(ViewJson, ArtworkInItsOrder) {
  Artwork artwork{.generation = 1055783249059888,
                  .logo = "data:image/png;base64,AA==",
                  .poster = std::nullopt,
                  .distributor_logo = std::nullopt,
                  .thumbnails = {{"s/0", "data:x"}}};
  EXPECT_EQ(
      write_artwork(artwork),
      R"({"generation":1055783249059888,"logo":"data:image/png;base64,AA==",)"
      R"("poster":null,"distributorLogo":null,"thumbnails":[{"key":"s/0","image":"data:x"}]})");
  // Default Artwork gives generation 0, three nulls and an empty thumbnails array.
  EXPECT_EQ(write_artwork(Artwork{}),
            R"({"generation":0,"logo":null,"poster":null,"distributorLogo":null,"thumbnails":[]})");
}

TEST(ViewJson, InvalidUtf8BecomesReplacementCharactersAndControlsAreEscaped) {
  // The explicit length of 7 keeps every byte: a, two bytes that are not valid UTF-8, (, b, a
  // newline and a quote.
  Tag tag{.text = std::string("a\xff\xc3(b\n\"", 7), .tone = TagTone::Detail};
  // Each of the two invalid bytes becomes one replacement character, while ( after the lone lead
  // byte is kept. The newline and quote come out as the escapes \n and \".
  EXPECT_EQ(written(tag), "{\"text\":\"a\xEF\xBF\xBD\xEF\xBF\xBD(b\\n\\\"\",\"tone\":\"detail\"}");
  View view;
  // A lone surrogate's encoding must be replaced too, or the window title would make the View's
  // JSON unparsable.
  view.window_title = std::string("\xed\xa0\x80", 3);  // an encoded surrogate is not UTF-8
  std::string json = write_view(view);
  // Only parseability is checked here; how the bytes are replaced was fixed above.
  EXPECT_TRUE(parse_json(json).has_value()) << json;
}

}  // namespace
}  // namespace reelhaul
