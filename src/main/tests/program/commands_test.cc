/*
 * Tests the bridge that turns the page's commands into workspace changes. A local table lists each
 * command with its argument kinds; it must match `command_names()` in order, and it is used to
 * build valid arguments and then to break them one key at a time. Through `HostFixture` the tests
 * count host locks and notifications. Refused or unknown commands take no lock and send no
 * notification, workspace commands lock once and notify once, and `view` and `artwork` answer
 * records without notifying. The remaining tests trace single commands: the cancels, pause, the
 * source check, the folder picker and the account window.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/command_args.h"
#include "support/host_fixture.h"

namespace reelhaul {
namespace {

using testing::HostFixture;

// Every command and the arguments the page sends, as in the bridge's table.
struct CommandArgs {
  // Compared in order with `command_names()`, so a command's place in this table matters as well
  // as its spelling.
  std::string_view name;
  // Each key is broken in turn by `RefusedArgumentsTouchNothing`; its kind decides which broken
  // values and error texts are expected.
  std::vector<std::pair<std::string, ArgKind>> args;
};

// Built on the first call and kept as a function-local static, so every test reads the same table
// by reference.
const std::vector<CommandArgs>& all_commands() {
  static const std::vector<CommandArgs> kAll = {
      {"view", {}},
      {"artwork", {}},
      {"sign_in", {{"email", ArgKind::Text}}},
      {"verify_code", {{"code", ArgKind::Text}}},
      {"restart_sign_in", {}},
      {"sign_out", {}},
      {"open_delivery", {{"id", ArgKind::Text}}},
      {"refresh", {}},
      {"set_filter", {{"organization", ArgKind::OptionalText}}},
      {"open_account", {}},
      {"open_account_to_create", {}},
      {"account_rename", {{"name", ArgKind::Text}}},
      {"account_set_language", {{"locale", ArgKind::Text}}},
      {"account_select_organization", {{"id", ArgKind::Text}}},
      {"account_create_organization", {{"name", ArgKind::Text}}},
      {"account_rename_organization", {{"name", ArgKind::Text}}},
      {"account_invite_member", {{"email", ArgKind::Text}, {"role", ArgKind::Text}}},
      {"account_change_role", {{"accountId", ArgKind::Text}, {"role", ArgKind::Text}}},
      {"account_remove_member", {{"accountId", ArgKind::Text}}},
      {"account_revoke_invitation", {{"id", ArgKind::Text}}},
      {"account_leave_organization", {}},
      {"account_accept_invitation", {{"id", ArgKind::Text}}},
      {"account_move_delivery", {{"id", ArgKind::Text}, {"organization", ArgKind::Text}}},
      {"open_authorization", {{"id", ArgKind::Text}}},
      {"new_upload", {{"id", ArgKind::Text}, {"note", ArgKind::Text}}},
      {"save_note", {{"note", ArgKind::Text}}},
      {"abandon_upload", {{"id", ArgKind::Text}, {"confirmed", ArgKind::Boolean}}},
      {"cancel_abandon", {}},
      {"account_move_authorization", {{"id", ArgKind::Text}, {"organization", ArgKind::Text}}},
      {"open_transfer", {{"id", ArgKind::Text}}},
      {"back_to_list", {}},
      {"remove_transfer", {{"id", ArgKind::Text}, {"confirmed", ArgKind::Boolean}}},
      {"cancel_remove", {}},
      {"choose_folder", {}},
      {"set_source_check", {{"enabled", ArgKind::Boolean}}},
      {"start", {}},
      {"pause", {}},
      {"check_updates", {}},
      {"dismiss_offer", {}},
      {"account_window", {{"list", ArgKind::Text}, {"from", ArgKind::Index}}},
  };
  return kAll;
}

// Returns a value that passes each kind's check. `"list"` gets `"deliveries"` because that key
// accepts only the four names listed in the unknown-variant error below. The final `nullptr` is
// reached only for a kind outside the switch.
Json valid_value(std::string_view key, ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return key == "list" ? "deliveries" : "x";  // the list of "account_window" is one of four
    case ArgKind::Boolean:
      return false;
    case ArgKind::OptionalText:
      return "org-1";
    case ArgKind::Index:
      return 3;
  }
  return nullptr;
}

// The all-valid baseline; each broken case copies it and changes exactly one key, so any error can
// only come from that key.
Json valid_args(const CommandArgs& c) {
  Json args = Json::object();
  for (const auto& [key, kind] : c.args) args[key] = valid_value(key, kind);
  return args;
}

// The expected list is taken from the table itself, so a command added to the bridge but not to
// the table, or placed differently, fails here.
TEST(CommandTable, HoldsTheFortyCommandsOfThePage) {
  std::vector<std::string_view> expected;
  for (const auto& c : all_commands()) expected.push_back(c.name);
  EXPECT_EQ(command_names(), expected);
}

// For every key of every command, it dispatches each broken argument set and checks the exact
// error text, or only its prefix for arrays. It also checks that the lock count and notifications
// are unchanged, so refusal happens before the workspace is touched.
TEST(CommandBridge, RefusedArgumentsTouchNothing) {
  HostFixture f;
  int cases = 0;
  for (const CommandArgs& c : all_commands()) {
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      const auto& [key, kind] = c.args[i];
      std::vector<std::pair<Json, std::string>> bad;  // the arguments and the expected error
      const std::string prefix =
          "invalid args `" + key + "` for command `" + std::string(c.name) + "`: ";
      // Missing and null are skipped for `OptionalText`, since both are accepted there as "no
      // value".
      if (kind != ArgKind::OptionalText) {
        Json missing = valid_args(c);
        missing.erase(key);
        bad.emplace_back(
            missing, prefix + "command " + std::string(c.name) + " missing required key " + key);
        Json null_value = valid_args(c);
        null_value[key] = nullptr;
        // Any kind that is neither text nor boolean is the `Index`, whose type is named `u32`.
        bad.emplace_back(null_value, prefix + "invalid type: null, expected " +
                                         (kind == ArgKind::Text      ? "a string"
                                          : kind == ArgKind::Boolean ? "a boolean"
                                                                     : "u32"));
      }
      // An index must be a non-negative whole number; a negative, a fraction and a numeric string
      // are each refused with their own wording.
      if (kind == ArgKind::Index) {
        Json negative = valid_args(c);
        negative[key] = -1;
        bad.emplace_back(negative, prefix + "invalid value: integer `-1`, expected u32");
        Json fraction = valid_args(c);
        fraction[key] = 1.5;
        bad.emplace_back(fraction, prefix + "invalid type: floating point `1.5`, expected u32");
        Json text = valid_args(c);
        text[key] = "3";
        bad.emplace_back(text, prefix + "invalid type: string \"3\", expected u32");
      } else {
        // For `OptionalText` the expected wording is `option`, not the inner string type.
        Json number = valid_args(c);
        number[key] = 42;
        bad.emplace_back(number, prefix + "invalid type: integer `42`, expected " +
                                     (kind == ArgKind::Text      ? std::string("a string")
                                      : kind == ArgKind::Boolean ? std::string("a boolean")
                                                                 : std::string("option")));
      }
      // Only `account_window` has a `list` key; `transfers` is a plausible name that is not one of
      // the four accepted.
      if (key == "list") {
        Json other = valid_args(c);
        other[key] = "transfers";
        bad.emplace_back(other, prefix +
                                    "unknown variant `transfers`, expected one of `members`, "
                                    "`invitations`, `deliveries`, `authorizations`");
      }
      // Every key also gets an array. Its full message is not fixed here, so the empty expected
      // text means only the `invalid type: sequence` prefix is checked.
      Json list = valid_args(c);
      list[key] = Json::array({"x"});
      bad.emplace_back(list, "");
      for (const auto& [args, error] : bad) {
        SCOPED_TRACE(std::string(c.name) + " " + write_json(args));
        const auto locks = f.host().lock_count();
        const CommandOutcome outcome = f.dispatch(c.name, args);
        EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Error);
        if (!error.empty()) {
          EXPECT_EQ(outcome.text, error);
        } else {
          EXPECT_TRUE(outcome.text.starts_with(prefix + "invalid type: sequence")) << outcome.text;
        }
        EXPECT_EQ(f.host().lock_count(), locks) << "a refused command never takes the lock";
        EXPECT_EQ(f.take_notifications(), 0);
        ++cases;
      }
    }
  }
  // The table gives 129 cases (26 text keys times 4, 3 booleans times 4, 2 for the optional text,
  // 5 for `list`, 6 for `from`). The lower bound catches a loop that ran over too few.
  EXPECT_GT(cases, 80);
  // No refused command reached the toolkit, for example by opening a picker.
  EXPECT_TRUE(f.toolkit().calls().empty());
}

// Names that differ from a table entry by case, dash or a trailing space are not matched. These,
// and names absent from the table, come back `NotHandled` with no lock and no notification.
TEST(CommandBridge, UnknownNamesAreLeftToTheShell) {
  HostFixture f;
  for (const char* name : {"", "View", "sign-in", "view ", "quit"}) {
    SCOPED_TRACE(name);
    const CommandOutcome outcome = f.dispatch(name, Json::object());
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::NotHandled);
    EXPECT_EQ(f.host().lock_count(), 0u);
    EXPECT_EQ(f.take_notifications(), 0);
  }
  EXPECT_EQ(command_not_found_text("quit"), "Command quit not found");
}

TEST(CommandBridge, EveryWorkspaceCommandLocksOnceAndNotifiesOnce) {
  HostFixture f;
  for (const CommandArgs& c : all_commands()) {
    // `view` and `artwork` are reads tested below. `choose_folder` opens a picker without
    // notifying, so it has its own test.
    if (c.name == "view" || c.name == "artwork" || c.name == "choose_folder") continue;
    SCOPED_TRACE(c.name);
    const auto locks = f.host().lock_count();
    const CommandOutcome outcome = f.dispatch(c.name, valid_args(c));
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Answer);
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(f.host().lock_count(), locks + 1);
    EXPECT_EQ(f.take_notifications(), 1);
  }
}

// Each read takes the lock once, hence 2 locks in total, yet changes nothing and so does not
// notify. The fixture's view source gives `built` 1 and `generation` 1 on the first read.
TEST(CommandBridge, ViewAndArtworkAnswerTheirRecordsWithoutNotifying) {
  HostFixture f;
  for (const char* name : {"view", "artwork"}) {
    SCOPED_TRACE(name);
    const CommandOutcome outcome = f.dispatch(name, Json::object());
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Answer);
    auto parsed = parse_json(outcome.text);
    ASSERT_TRUE(parsed) << outcome.text;
    EXPECT_TRUE(parsed->is_object());
    EXPECT_EQ(outcome.text,
              std::string(name) == "view" ? R"({"screen":0,"built":1})" : R"({"generation":1})");
    EXPECT_EQ(f.take_notifications(), 0);
  }
  EXPECT_EQ(f.host().lock_count(), 2u);
}

// Each cancel clears only its own confirmation; the other one stays set until its own cancel. The
// two dispatches give two notifications.
TEST(CommandBridge, CancelCommandsClearTheirConfirmation) {
  HostFixture f;
  f.workspace().abandon_confirmation = "d1";
  f.workspace().remove_confirmation = "s1";
  (void)f.dispatch("cancel_abandon", Json::object());
  EXPECT_FALSE(f.workspace().abandon_confirmation);
  EXPECT_EQ(f.workspace().remove_confirmation, "s1");
  (void)f.dispatch("cancel_remove", Json::object());
  EXPECT_FALSE(f.workspace().remove_confirmation);
  EXPECT_EQ(f.take_notifications(), 2);
}

// Pause notifies on every call. It raises the flag and requests a stop only for a running transfer
// not already stopping: the second pause leaves the reset flag false, and the idle one requests
// nothing.
TEST(CommandBridge, PauseRaisesTheFlagOnceAndAlwaysNotifies) {
  HostFixture f;
  (void)f.dispatch("pause", Json::object());
  EXPECT_EQ(f.take_notifications(), 1)
      << "no transfer on screen: nothing changes, one notification";

  TransferController& c = f.show_transfer("0f8fad5b-d9cb-469f-a165-70867728950e");
  c.running = true;
  (void)f.dispatch("pause", Json::object());
  EXPECT_TRUE(c.pause_flag->load());
  EXPECT_TRUE(c.stop_requested);
  EXPECT_EQ(f.take_notifications(), 1);

  c.pause_flag->store(false);  // a second pause while stopping changes nothing
  (void)f.dispatch("pause", Json::object());
  EXPECT_FALSE(c.pause_flag->load());
  EXPECT_EQ(f.take_notifications(), 1);

  c.running = false;
  c.stop_requested = false;
  (void)f.dispatch("pause", Json::object());
  EXPECT_FALSE(c.stop_requested) << "an idle transfer is not paused";
}

// The check can be turned off only when none of the four states is set; any one of them leaves it
// on. Every case still answers `null` and notifies once.
TEST(CommandBridge, SourceCheckChangesOnlyWhileTheTransferIsIdle) {
  struct Case {
    const char* name;
    bool running = false, update_checking = false, received = false, upload_started = false;
    bool changed;
  };
  const Case cases[] = {
      {.name = "idle", .changed = true},
      {.name = "running", .running = true, .changed = false},
      {.name = "checking for updates", .update_checking = true, .changed = false},
      {.name = "received", .received = true, .changed = false},
      {.name = "upload started", .upload_started = true, .changed = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    TransferController& t = f.show_transfer("0f8fad5b-d9cb-469f-a165-70867728950e");
    t.running = c.running;
    t.update_checking = c.update_checking;
    t.received = c.received;
    t.upload_started = c.upload_started;
    ASSERT_TRUE(t.source_check);
    const CommandOutcome outcome = f.dispatch("set_source_check", Json{{"enabled", false}});
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(t.source_check, !c.changed);
    EXPECT_EQ(f.take_notifications(), 1);
  }
}

// A second `choose_folder` while the picker is open opens no other, so the toolkit records one
// call. Answering closes the dialog flag and notifies once, even when cancelled.
TEST(CommandBridge, ChooseFolderOpensOnePickerAndAnswersAtOnce) {
  HostFixture f;
  const CommandOutcome first = f.dispatch("choose_folder", Json::object());
  EXPECT_EQ(first.text, "null");
  const CommandOutcome second = f.dispatch("choose_folder", Json::object());
  EXPECT_EQ(second.text, "null");
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{"picker:Choose the DCP folder"}));
  EXPECT_TRUE(f.host().dialog_open.load());
  EXPECT_EQ(f.take_notifications(), 0) << "opening the picker changes nothing";

  auto answer = f.toolkit().take_picker();
  ASSERT_TRUE(answer);
  answer(std::nullopt);  // cancelled
  EXPECT_FALSE(f.host().dialog_open.load());
  EXPECT_EQ(f.take_notifications(), 1);
}

// Only the field named by `list` changes. A `from` above `u32`, such as 2^40, is stored as
// `0xFFFFFFFF`. `invitations` from 0 equals the default, so the windows compare equal to an empty
// `AccountWindowStarts`.
TEST(CommandBridge, AccountWindowKeepsTheStartAskedForOfThatListOnly) {
  struct Case {
    const char* list;
    Json from;
    AccountWindowStarts expected;
  };
  const Case cases[] = {
      {.list = "members", .from = 400, .expected = {.members = 400}},
      {.list = "invitations", .from = 0, .expected = {}},
      {.list = "deliveries", .from = 99'950, .expected = {.deliveries = 99'950}},
      {.list = "authorizations", .from = 7, .expected = {.authorizations = 7}},
      // Past any list: kept as the largest start, which the view takes as the list's end.
      {.list = "deliveries",
       .from = std::uint64_t{1} << 40,
       .expected = {.deliveries = 0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + write_json(c.from));
    HostFixture f;
    const CommandOutcome outcome =
        f.dispatch("account_window", Json{{"list", c.list}, {"from", c.from}});
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(f.workspace().account_windows, c.expected);
    EXPECT_EQ(f.take_notifications(), 1) << "a new window is published like any change";
  }
}

}  // namespace
}  // namespace reelhaul
