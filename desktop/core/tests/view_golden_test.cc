// The golden View and Artwork files: each scenario gives exactly its files, byte for byte, and
// every golden View reads back with the strict JSON reader with every key of every record, in
// order. The page's tests read the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/json.h"
#include "support/view_scenarios.h"
#include "temp_dir.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_json.h"

namespace reelhaul {
namespace {

// Both tests read from this directory, whose path is fixed when the test is compiled; the second
// test walks every file in it rather than a list of names.
const std::filesystem::path kGoldenDir = REELHAUL_GOLDEN_DIR;

// How a member's value is checked: a plain value, a record, a record or null, an array of
// records, or the card (a record chosen by its "kind").
struct Member {
  // The exact JSON key, and the member's place in its vector is the place the key must take among
  // the object's keys.
  std::string key;
  // A name inside a shape must be a key of records(), or check_record fails with "unknown record".
  std::string shape;  // "", "Name", "?Name", "[Name]", "Card"
};

// Built once on first call as a function-local static and returned by reference, so each lookup
// reuses one table. The lowercase entries ("signIn", "empty", "folder", "transfer", "account",
// "authorization", "arrival", "refused") are the card records named by a card's "kind" value, and
// each lists "kind" first, so that key is checked in place like any other.
const std::map<std::string, std::vector<Member>>& records() {
  static const std::map<std::string, std::vector<Member>> kRecords = {
      {"View",
       {{"locale", ""},
        {"screen", ""},
        {"windowTitle", ""},
        {"identity", "Identity"},
        {"steps", "[Step]"},
        {"film", "?FilmView"},
        {"card", "Card"},
        {"footer", "Footer"},
        {"artworkGeneration", ""},
        {"transfers", "[TransferRow]"},
        {"authorizations", "[AuthorizationView]"},
        {"summary", ""},
        {"canGoBack", ""},
        {"confirmRemove", ""},
        {"confirmAbandon", ""},
        {"listNotice", "?Notice"},
        {"listRefusal", ""},
        {"listLoading", ""},
        {"texts", "ListTexts"},
        {"organizations", "[OrganizationItem]"},
        {"filter", ""},
        {"signedIn", ""},
        {"account", "?AccountHeader"}}},
      {"Artwork",
       {{"generation", ""},
        {"logo", ""},
        {"poster", ""},
        {"distributorLogo", ""},
        {"thumbnails", "[Thumbnail]"}}},
      {"Thumbnail", {{"key", ""}, {"image", ""}}},
      {"Identity", {{"name", ""}, {"environment", ""}}},
      {"Step", {{"number", ""}, {"label", ""}, {"status", ""}}},
      {"FilmView",
       {{"title", ""},
        {"distributorName", ""},
        {"instructions", ""},
        {"tags", "[Tag]"},
        {"note", ""}}},
      {"Tag", {{"text", ""}, {"tone", ""}}},
      {"Notice", {{"tone", ""}, {"text", ""}}},
      {"Footer",
       {{"version", ""},
        {"build", ""},
        {"updateStatus", ""},
        {"canCheckUpdates", ""},
        {"offer", ""}}},
      {"ListTexts",
       {{"title", ""},
        {"account", ""},
        {"allOrganizations", ""},
        {"back", ""},
        {"empty", ""},
        {"remove", ""},
        {"confirmTitle", ""},
        {"confirmMessage", ""},
        {"cancel", ""},
        {"newUpload", ""},
        {"confirmAbandonTitle", ""},
        {"confirmAbandonMessage", ""},
        {"confirmAbandon", ""}}},
      {"OrganizationItem", {{"id", ""}, {"name", ""}}},
      {"TransferRow",
       {{"id", ""},
        {"title", ""},
        {"recipient", ""},
        {"organization", ""},
        {"posterKey", ""},
        {"tags", "[Tag]"},
        {"statusLabel", ""},
        {"tone", ""},
        {"percent", ""},
        {"fraction", ""},
        {"moving", ""},
        {"canRemove", ""},
        {"removeNeedsConfirm", ""},
        {"abandon", ""}}},
      {"AuthorizationView",
       {{"id", ""},
        {"title", ""},
        {"partner", ""},
        {"quota", ""},
        {"expires", ""},
        {"instructions", ""},
        {"organization", ""},
        {"stateLabel", ""},
        {"dcpKind", ""},
        {"canNewUpload", ""},
        {"unavailableReason", ""},
        {"uploads", "[TransferRow]"}}},
      {"FileRow",
       {{"name", ""}, {"sizeLabel", ""}, {"fraction", ""}, {"moving", ""}, {"state", ""}}},
      {"NoteField",
       {{"label", ""}, {"placeholder", ""}, {"value", ""}, {"max", ""}, {"editable", ""}}},
      {"signIn",
       {{"kind", ""},
        {"email", ""},
        {"step", ""},
        {"error", ""},
        {"attemptsLeft", ""},
        {"busy", ""}}},
      {"empty", {{"kind", ""}}},
      {"folder",
       {{"kind", ""},
        {"folder", ""},
        {"sourceCheck", ""},
        {"canChoose", ""},
        {"canToggle", ""},
        {"startLabel", ""},
        {"canStart", ""},
        {"warning", ""},
        {"status", "?Notice"},
        {"cloud", "?Notice"},
        {"note", "?NoteField"}}},
      {"transfer",
       {{"kind", ""},
        {"title", ""},
        {"folder", ""},
        {"percent", ""},
        {"fraction", ""},
        {"sizeLabel", ""},
        {"rate", ""},
        {"detailLabel", ""},
        {"remaining", ""},
        {"status", ""},
        {"notice", "?Notice"},
        {"files", "[FileRow]"},
        {"filesFolded", ""},
        {"canPause", ""},
        {"canResume", ""},
        {"pausing", ""},
        {"moving", ""},
        {"ignored", "?Notice"},
        {"cloud", "?Notice"}}},
      {"account",
       {{"kind", ""},
        {"email", ""},
        {"device", ""},
        {"organizations", "[AccountOrganization]"},
        {"selected", ""},
        {"members", "[MemberRow]"},
        {"invitations", "[InvitationRow]"},
        {"pendingMemberInvitations", "[PendingInvitationRow]"},
        {"deliveries", "[MoveEntry]"},
        {"authorizations", "[MoveEntry]"},
        {"windows", "AccountWindows"},
        {"canManage", ""},
        {"canLeave", ""},
        {"busy", ""},
        {"notice", "?Notice"},
        {"name", ""},
        {"focusCreate", ""},
        {"locale", ""},
        {"languages", "[LanguageOption]"}}},
      {"authorization",
       {{"kind", ""},
        {"authorization", "AuthorizationView"},
        {"newUploadLabel", ""},
        {"busy", ""},
        {"notice", "?Notice"}}},
      {"arrival", {{"kind", ""}, {"folder", ""}, {"message", ""}}},
      {"refused",
       {{"kind", ""},
        {"title", ""},
        {"message", ""},
        {"folder", ""},
        {"canRetry", ""},
        {"canChoose", ""}}},
      {"AccountOrganization",
       {{"id", ""}, {"name", ""}, {"personal", ""}, {"admin", ""}, {"roleLabel", ""}}},
      {"MemberRow",
       {{"accountId", ""}, {"email", ""}, {"role", ""}, {"roleLabel", ""}, {"me", ""}}},
      {"InvitationRow", {{"id", ""}, {"email", ""}, {"roleLabel", ""}, {"expires", ""}}},
      {"PendingInvitationRow", {{"id", ""}, {"organization", ""}, {"invitedBy", ""}}},
      {"MoveEntry",
       {{"id", ""},
        {"title", ""},
        {"organizationId", ""},
        {"organization", ""},
        {"suggestion", "?OrganizationItem"}}},
      {"AccountWindows",
       {{"members", "ListWindow"},
        {"invitations", "ListWindow"},
        {"deliveries", "ListWindow"},
        {"authorizations", "ListWindow"}}},
      {"ListWindow", {{"from", ""}, {"total", ""}}},
      {"LanguageOption", {{"locale", ""}, {"name", ""}}},
      {"AccountHeader",
       {{"name", ""},
        {"email", ""},
        {"initials", ""},
        {"organization", ""},
        {"moreOrganizations", ""},
        {"organizationsTitle", ""},
        {"createOrganization", ""},
        {"title", ""}}},
  };
  return kRecords;
}

// Declared ahead because check_shape and check_record call each other, recursing once for each
// level of nesting in the file.
void check_record(const Json& value, const std::string& name, const std::string& where);

void check_shape(const Json& value, const std::string& shape, const std::string& where) {
  // A plain value may be any scalar, null included, or an array whose items are all strings; only
  // an object is refused.
  if (shape.empty()) {
    EXPECT_FALSE(value.is_object()) << where;
    if (value.is_array()) {
      for (const Json& item : value) EXPECT_TRUE(item.is_string()) << where;
    }
  } else if (shape == "Card") {
    // ASSERT in a void helper returns from this helper only: the test is marked failed but goes on
    // with the next member or file.
    ASSERT_TRUE(value.is_object()) << where;
    // "kind" must exist and be a string before get<std::string> reads it; its text then picks the
    // record, so an unknown kind fails as an unknown record.
    ASSERT_TRUE(value.contains("kind") && value["kind"].is_string()) << where;
    check_record(value, value["kind"].get<std::string>(), where);
  } else if (shape.front() == '?') {
    // Null passes with no further check; anything else must be the named record, for example
    // "?Notice" strips to "Notice".
    if (!value.is_null()) check_record(value, shape.substr(1), where);
  } else if (shape.front() == '[') {
    // An empty array passes with no items to check.
    ASSERT_TRUE(value.is_array()) << where << " must be an array, never null";
    // Strips the brackets: "[TransferRow]" has 13 characters, substr(1, 11) gives "TransferRow".
    const std::string item_name = shape.substr(1, shape.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The path grows with each step, for example "a.view.json.transfers[2].tags[0]", so a
      // failure names the exact item.
      check_record(value[i], item_name, where + "[" + std::to_string(i) + "]");
    }
  } else {
    check_record(value, shape, where);
  }
}

// Checks one object against its record by key list first, then recurses into each member's shape.
void check_record(const Json& value, const std::string& name, const std::string& where) {
  auto it = records().find(name);
  ASSERT_NE(it, records().end()) << "unknown record " << name << " at " << where;
  ASSERT_TRUE(value.is_object()) << where << " must be a " << name;
  std::vector<std::string> keys;
  // Keys are taken in the order the parsed object yields them, so the check sees the file's order
  // only as far as the parser keeps it.
  for (auto member = value.begin(); member != value.end(); ++member) keys.push_back(member.key());
  std::vector<std::string> expected;
  for (const Member& m : it->second) expected.push_back(m.key);
  // Comparing whole vectors makes a missing, extra, duplicated or reordered key fail alike, and
  // the ASSERT stops before members are read.
  ASSERT_EQ(keys, expected) << where << " (" << name << ")";
  // Indexing by m.key is reached only after the key lists matched, so every key looked up is
  // present.
  for (const Member& m : it->second) check_shape(value[m.key], m.shape, where + "." + m.key);
}

// Reads one golden file by its bare file name, for example "name.view.json".
std::string golden(const std::string& file) {
  return testing::read_file(kGoldenDir / file);
}

// For each scenario four results are compared: the View from the builder and writer, the streamed
// View text, its window title, and the Artwork.
TEST(ViewGolden, EveryScenarioGivesItsFilesByteForByte) {
  for (std::string_view name : testing::view_scenario_names()) {
    SCOPED_TRACE(name);
    // A scenario name that builds nothing fails here and stops this test.
    auto scenario = testing::build_view_scenario(name);
    ASSERT_TRUE(scenario);
    // The name is copied into a string so the file names can be made by concatenation.
    const std::string stem(name);
    EXPECT_EQ(write_view(build_view(scenario->workspace)), golden(stem + ".view.json"));
    // The path that writes each row as it is built, without the View's list records.
    const ViewText streamed = write_fresh_view(scenario->workspace);
    EXPECT_EQ(streamed.json, golden(stem + ".view.json"));
    // build_view runs again here only to get the title to compare.
    EXPECT_EQ(streamed.window_title, build_view(scenario->workspace).window_title);
    EXPECT_EQ(write_artwork(build_artwork(scenario->workspace)), golden(stem + ".artwork.json"));
  }
}

// Walks the directory rather than the scenario list, so a golden file no scenario writes is still
// checked.
TEST(ViewGolden, EveryGoldenFileHasEveryKeyOfItsRecordsInOrder) {
  std::size_t views = 0;
  for (const auto& file : std::filesystem::directory_iterator(kGoldenDir)) {
    const std::string filename = file.path().filename().string();
    const bool is_view = filename.ends_with(".view.json");
    const bool is_artwork = filename.ends_with(".artwork.json");
    // Files with other endings are skipped without a trace.
    if (!is_view && !is_artwork) continue;
    SCOPED_TRACE(filename);
    const std::string text = testing::read_file(file.path());
    auto parsed = parse_json(text);
    // A file the strict reader refuses stops this test with the reader's message.
    ASSERT_TRUE(parsed) << parsed.error().message();
    // Compact, one document, no line end.
    EXPECT_EQ(write_json(*parsed, KeyOrder::AsBuilt), text);
    // The file name starts the path, so messages point to the file and the member.
    check_record(*parsed, is_view ? "View" : "Artwork", filename);
    if (is_view) ++views;
  }
  // With the first test proving each scenario's file exists, this count shows no extra View files
  // lie in the directory; Artwork files are not counted.
  EXPECT_EQ(views, testing::view_scenario_names().size());
}

}  // namespace
}  // namespace reelhaul
