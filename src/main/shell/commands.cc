/*
 * Implements the command bridge as a fixed table of 40 entries, each pairing a name with its
 * ArgSpec list, a road and the function that road uses. dispatch_command finds the entry by a
 * linear scan, reads the arguments with read_command_args, then follows the road. A Record entry
 * builds its text under the workspace lock and returns it, a Picker entry hands off to
 * choose_folder, and a Workspace entry makes its one call under the lock and notifies once the
 * lock is released. The small accessors take typed values back out of the ArgValue vector by
 * position, and two free functions hold the logic of two entries.
 */
#include "shell/commands.h"

#include <array>
#include <span>

#include "shell/closing.h"
#include "shell/command_args.h"
#include "workspace/updater.h"

namespace reelhaul {
namespace {

using Args = std::vector<ArgValue>;

// Position i and the type asked for must match the kind of the spec at that position in the
// entry's list; std::get throws std::bad_variant_access on a mismatch.
const std::string& text(const Args& a, std::size_t i) {
  return std::get<std::string>(a[i]);
}
bool boolean(const Args& a, std::size_t i) {
  return std::get<bool>(a[i]);
}
const std::optional<std::string>& optional_text(const Args& a, std::size_t i) {
  return std::get<std::optional<std::string>>(a[i]);
}
std::uint32_t index(const Args& a, std::size_t i) {
  return std::get<std::uint32_t>(a[i]);
}

// What a command does once its arguments are read.
enum class Road : std::uint8_t {
  Workspace,  // one call under the lock, then one notification
  Record,     // a record built under the lock, answered, no notification
  Picker,     // the folder picker
};

// A Picker entry leaves both function pointers null, and dispatch_command never calls them for
// that road.
struct Command {
  std::string_view name;
  std::span<const ArgSpec> args;
  Road road = Road::Workspace;
  void (*call)(Workspace&, const Args&) = nullptr;                       // Road::Workspace
  std::string (*record)(const ViewSource&, const Workspace&) = nullptr;  // Road::Record
};

// An empty list: read_command_args reads nothing, so any args value, object or not, is accepted.
constexpr std::span<const ArgSpec> kNoArgs{};
constexpr ArgSpec kEmail[] = {{"email", ArgKind::Text}};
constexpr ArgSpec kCode[] = {{"code", ArgKind::Text}};
constexpr ArgSpec kId[] = {{"id", ArgKind::Text}};
constexpr ArgSpec kName[] = {{"name", ArgKind::Text}};
constexpr ArgSpec kLocale[] = {{"locale", ArgKind::Text}};
constexpr ArgSpec kNote[] = {{"note", ArgKind::Text}};
constexpr ArgSpec kFilter[] = {{"organization", ArgKind::OptionalText}};
constexpr ArgSpec kInvite[] = {{"email", ArgKind::Text}, {"role", ArgKind::Text}};
constexpr ArgSpec kRole[] = {{"accountId", ArgKind::Text}, {"role", ArgKind::Text}};
constexpr ArgSpec kAccountId[] = {{"accountId", ArgKind::Text}};
constexpr ArgSpec kMove[] = {{"id", ArgKind::Text}, {"organization", ArgKind::Text}};
constexpr ArgSpec kUpload[] = {{"id", ArgKind::Text}, {"note", ArgKind::Text}};
constexpr ArgSpec kConfirm[] = {{"id", ArgKind::Text}, {"confirmed", ArgKind::Boolean}};
constexpr ArgSpec kEnabled[] = {{"enabled", ArgKind::Boolean}};
// The only names accepted for account_window's "list", in the order an unknown name's error lists
// them.
constexpr std::string_view kAccountLists[] = {"members", "invitations", "deliveries",
                                              "authorizations"};
// Example: {"list":"members","from":3} gives the text "members" and the u32 3.
constexpr ArgSpec kWindow[] = {{"list", ArgKind::Text, kAccountLists}, {"from", ArgKind::Index}};

// Builds a Workspace-road entry; every lambda given to it captures nothing, which is what lets it
// convert to the plain function pointer.
constexpr Command call(std::string_view name, std::span<const ArgSpec> args,
                       void (*fn)(Workspace&, const Args&)) {
  return Command{name, args, Road::Workspace, fn, nullptr};
}

// The 40 entries fill the array exactly and their names are distinct; a new command means raising
// the size, and its lambda's accessor positions must follow the order of its ArgSpec list.
const std::array<Command, 40> kCommands{{
    {"view", kNoArgs, Road::Record, nullptr,
     [](const ViewSource& v, const Workspace& w) { return v.view(w).json; }},
    {"artwork", kNoArgs, Road::Record, nullptr,
     [](const ViewSource& v, const Workspace& w) { return v.artwork(w); }},
    call("sign_in", kEmail, [](Workspace& w, const Args& a) { w.sign_in(text(a, 0)); }),
    call("verify_code", kCode, [](Workspace& w, const Args& a) { w.verify_code(text(a, 0)); }),
    call("restart_sign_in", kNoArgs, [](Workspace& w, const Args&) { w.restart_sign_in(); }),
    call("sign_out", kNoArgs, [](Workspace& w, const Args&) { w.sign_out(); }),
    call("open_delivery", kId, [](Workspace& w, const Args& a) { w.open_delivery(text(a, 0)); }),
    call("refresh", kNoArgs, [](Workspace& w, const Args&) { w.refresh(); }),
    call("set_filter", kFilter,
         [](Workspace& w, const Args& a) { w.set_filter(optional_text(a, 0)); }),
    call("open_account", kNoArgs, [](Workspace& w, const Args&) { w.open_account(); }),
    call("open_account_to_create", kNoArgs,
         [](Workspace& w, const Args&) { w.open_account_to_create(); }),
    call("account_rename", kName,
         [](Workspace& w, const Args& a) { w.account_rename(text(a, 0)); }),
    call("account_set_language", kLocale,
         [](Workspace& w, const Args& a) { w.account_set_language(text(a, 0)); }),
    call("account_select_organization", kId,
         [](Workspace& w, const Args& a) { w.account_select_organization(text(a, 0)); }),
    call("account_create_organization", kName,
         [](Workspace& w, const Args& a) { w.account_create_organization(text(a, 0)); }),
    call("account_rename_organization", kName,
         [](Workspace& w, const Args& a) { w.account_rename_organization(text(a, 0)); }),
    call("account_invite_member", kInvite,
         [](Workspace& w, const Args& a) { w.account_invite_member(text(a, 0), text(a, 1)); }),
    call("account_change_role", kRole,
         [](Workspace& w, const Args& a) { w.account_change_role(text(a, 0), text(a, 1)); }),
    call("account_remove_member", kAccountId,
         [](Workspace& w, const Args& a) { w.account_remove_member(text(a, 0)); }),
    call("account_revoke_invitation", kId,
         [](Workspace& w, const Args& a) { w.account_revoke_invitation(text(a, 0)); }),
    call("account_leave_organization", kNoArgs,
         [](Workspace& w, const Args&) { w.account_leave_organization(); }),
    call("account_accept_invitation", kId,
         [](Workspace& w, const Args& a) { w.account_accept_invitation(text(a, 0)); }),
    call("account_move_delivery", kMove,
         [](Workspace& w, const Args& a) { w.account_move_delivery(text(a, 0), text(a, 1)); }),
    call("open_authorization", kId,
         [](Workspace& w, const Args& a) { w.open_authorization(text(a, 0)); }),
    call("new_upload", kUpload,
         [](Workspace& w, const Args& a) { w.new_upload(text(a, 0), text(a, 1)); }),
    call("save_note", kNote, [](Workspace& w, const Args& a) { w.save_note(text(a, 0)); }),
    call("abandon_upload", kConfirm,
         [](Workspace& w, const Args& a) { w.abandon_upload(text(a, 0), boolean(a, 1)); }),
    call("cancel_abandon", kNoArgs,
         [](Workspace& w, const Args&) { w.abandon_confirmation.reset(); }),
    call("account_move_authorization", kMove,
         [](Workspace& w, const Args& a) { w.account_move_authorization(text(a, 0), text(a, 1)); }),
    call("open_transfer", kId, [](Workspace& w, const Args& a) { w.open_transfer(text(a, 0)); }),
    call("back_to_list", kNoArgs, [](Workspace& w, const Args&) { w.back_to_list(); }),
    call("remove_transfer", kConfirm,
         [](Workspace& w, const Args& a) { w.remove_transfer(text(a, 0), boolean(a, 1)); }),
    call("cancel_remove", kNoArgs,
         [](Workspace& w, const Args&) { w.remove_confirmation.reset(); }),
    {"choose_folder", kNoArgs, Road::Picker, nullptr, nullptr},
    call("set_source_check", kEnabled,
         [](Workspace& w, const Args& a) { apply_source_check(w, boolean(a, 0)); }),
    call("start", kNoArgs, [](Workspace& w, const Args&) { w.start(); }),
    call("pause", kNoArgs, [](Workspace& w, const Args&) { pause_current_transfer(w); }),
    call("check_updates", kNoArgs,
         [](Workspace& w, const Args&) { start_update_check(selected_controller(w)); }),
    call("dismiss_offer", kNoArgs, [](Workspace& w, const Args&) { w.dismiss_offer(); }),
    call("account_window", kWindow,
         [](Workspace& w, const Args& a) { w.account_window(text(a, 0), index(a, 1)); }),
}};

// A linear scan returning the first equal name; an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

CommandOutcome dispatch_command(Host& host, Toolkit& toolkit, const ViewSource& views,
                                std::string_view name, const Json& args) {
  const Command* command = find_command(name);
  // The shell turns this into "Command <name> not found"; the outcome's text stays empty.
  if (command == nullptr) return {CommandOutcome::Kind::NotHandled, {}};
  auto values = read_command_args(name, command->args, args);
  // The error text is moved into the outcome just as read_command_args built it.
  if (!values) return {CommandOutcome::Kind::Error, std::move(values.error())};
  switch (command->road) {
    case Road::Record: {
      std::string answer;
      {
        auto workspace = host.lock();
        // The record is built while the lock is held and returned after it is released; no notify
        // follows, since nothing was changed.
        answer = command->record(views, *workspace);
      }
      return {CommandOutcome::Kind::Answer, std::move(answer)};
    }
    case Road::Picker:
      // choose_folder takes the lock itself and does not notify, so this road neither locks nor
      // notifies here; the page gets "null" at once, long before a folder is picked.
      choose_folder(host, toolkit);
      break;
    case Road::Workspace: {
      auto workspace = host.lock();
      // The lock object dies at this block's closing brace, so the notify below runs without the
      // workspace lock, as Host requires.
      command->call(*workspace, *values);
    }
      host.notify();
      break;
  }
  // The Picker and Workspace roads both answer the JSON null.
  return {CommandOutcome::Kind::Answer, "null"};
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  // Example: the first two names are "view" and "artwork".
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

void apply_source_check(Workspace& workspace, bool enabled) {
  SessionEntry* entry = current_transfer(workspace);
  if (entry == nullptr) return;
  TransferController& c = entry->controller;
  // Refused without an error while any of running, update_checking, received or upload_started is
  // set; dispatch_command still notifies.
  if (c.running || c.update_checking || c.received || c.upload_started) return;
  c.source_check = enabled;
}

void pause_current_transfer(Workspace& workspace) {
  SessionEntry* entry = current_transfer(workspace);
  if (entry == nullptr) return;
  TransferController& c = entry->controller;
  // stop_requested makes a second pause a no-op while the first is taking effect; a transfer that
  // is not running has nothing to pause.
  if (!c.running || c.stop_requested) return;
  // Without a pause flag only stop_requested is set.
  if (c.pause_flag) c.pause_flag->store(true);
  c.stop_requested = true;
}

}  // namespace reelhaul
