// The records that the page renders: the `View` (the whole screen) and the `Artwork` (its
// images), with every record below them. They are plain values, built whole by the view
// builders from the workspace, owned by the caller and dropped once written as JSON
// (view/view_json.h); nothing in them refers back into the workspace.
//
// Every text the user reads is already translated when it is put into a record. A field that
// can be absent is an optional; lists are vectors, empty when there is nothing to show. The
// JSON key of each field is given beside it where it is not the field's name in camel case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "i18n/language.h"
#include "workspace/notice.h"

namespace reelhaul {

enum class ViewScreen : std::uint8_t {
  SignIn = 0,
  List = 1,
  Account = 2,
  Authorization = 3,
  Delivery = 4,
};

enum class StepStatus : std::uint8_t {
  Done = 0,
  Current = 1,
  Upcoming = 2,
  SkippedWarning = 3,
  Skipped = 4,
  Failed = 5,
};

enum class RowTone : std::uint8_t { Active = 0, Neutral = 1, Warning = 2, Success = 3, Error = 4 };

enum class TagTone : std::uint8_t { Kind = 0, Detail = 1 };

enum class FileState : std::uint8_t { Waiting = 0, Sending = 1, Paused = 2, Sent = 3 };

enum class SignInFormStep : std::uint8_t { Email = 0, Code = 1 };

// The name at the top of the sidebar, with a badge for a non-production environment.
struct Identity {
  std::string name;
  std::optional<std::string> environment;
  bool operator==(const Identity&) const = default;
};

// One of the five delivery steps; `number` counts from 1.
struct Step {
  std::uint8_t number = 0;
  std::string label;
  StepStatus status = StepStatus::Upcoming;
  bool operator==(const Step&) const = default;
};

// One fact of a package: what it is (Kind) or a language, duration or size (Detail).
struct Tag {
  std::string text;
  TagTone tone = TagTone::Kind;
  bool operator==(const Tag&) const = default;
};

struct FilmView {
  std::optional<std::string> title;
  std::optional<std::string> distributor_name;  // "distributorName"
  std::optional<std::string> instructions;
  std::vector<Tag> tags;
  std::optional<std::string> note;  // the sender's note
  bool operator==(const FilmView&) const = default;
};

struct Footer {
  std::string version;
  std::optional<std::string> build;
  std::string update_status;  // "updateStatus"
  bool can_check_updates = false;
  std::optional<std::string> offer;
  bool operator==(const Footer&) const = default;
};

// The fixed texts of the list screen, written in this order.
struct ListTexts {
  std::string title;
  std::string account;
  std::string all_organizations;
  std::string back;
  std::string empty;
  std::string remove;
  std::string confirm_title;
  std::string confirm_message;
  std::string cancel;
  std::string new_upload;
  std::string confirm_abandon_title;
  std::string confirm_abandon_message;
  std::string confirm_abandon;
  bool operator==(const ListTexts&) const = default;
};

// A choice of the organisation filter, or the organisation a move suggests.
struct OrganizationItem {
  std::string id;
  std::string name;
  bool operator==(const OrganizationItem&) const = default;
};

// One row of the list: a local session or a delivery of the account.
struct TransferRow {
  std::string id;
  std::string title;
  std::string recipient;
  std::optional<std::string> organization;
  std::optional<std::string> poster_key;  // "posterKey"
  std::vector<Tag> tags;
  std::string status_label;  // "statusLabel"
  RowTone tone = RowTone::Neutral;
  std::optional<std::uint8_t> percent;
  float fraction = 0.0F;
  bool moving = false;
  bool can_remove = false;
  bool remove_needs_confirm = false;
  std::optional<std::string> abandon;  // label of the abandon action
  bool operator==(const TransferRow&) const = default;
};

// One upload authorization with the rows of the deliveries created from it.
struct AuthorizationView {
  std::string id;
  std::string title;
  std::string partner;
  std::string quota;
  std::optional<std::string> expires;
  std::optional<std::string> instructions;
  std::optional<std::string> organization;
  std::optional<std::string> state_label;  // "stateLabel"
  std::optional<std::string> dcp_kind;     // "dcpKind"
  bool can_new_upload = false;
  std::optional<std::string> unavailable_reason;
  std::vector<TransferRow> uploads;
  bool operator==(const AuthorizationView&) const = default;
};

// One file of the package on the transfer card.
struct FileRow {
  std::string name;
  std::string size_label;
  float fraction = 0.0F;
  bool moving = false;
  FileState state = FileState::Waiting;
  bool operator==(const FileRow&) const = default;
};

// The sender's note field of the folder card.
struct NoteField {
  std::string label;
  std::string placeholder;
  std::string value;
  std::uint32_t max = 0;  // largest length accepted
  bool editable = false;
  bool operator==(const NoteField&) const = default;
};

// ---- the cards, one per variant of `Card` ----

struct SignInCard {
  std::string email;
  SignInFormStep step = SignInFormStep::Email;
  std::optional<std::string> error;
  std::optional<std::uint32_t> attempts_left;  // "attemptsLeft"
  bool busy = false;
  bool operator==(const SignInCard&) const = default;
};

struct EmptyCard {
  bool operator==(const EmptyCard&) const = default;
};

struct FolderCard {
  std::optional<std::string> folder;
  bool source_check = false;
  bool can_choose = false;
  bool can_toggle = false;
  std::string start_label;
  bool can_start = false;
  std::optional<std::string> warning;
  std::optional<Notice> status;
  std::optional<Notice> cloud;
  std::optional<NoteField> note;
  bool operator==(const FolderCard&) const = default;
};

struct TransferCard {
  std::string title;
  std::string folder;
  std::optional<std::uint8_t> percent;
  float fraction = 0.0F;
  std::string size_label;
  std::optional<std::string> rate;
  std::optional<std::string> detail_label;
  std::optional<std::string> remaining;
  std::optional<std::string> status;
  std::optional<Notice> notice;
  std::vector<FileRow> files;
  bool files_folded = false;
  bool can_pause = false;
  bool can_resume = false;
  bool pausing = false;
  bool moving = false;
  std::optional<Notice> ignored;
  std::optional<Notice> cloud;
  bool operator==(const TransferCard&) const = default;
};

struct AccountOrganization {
  std::string id;
  std::string name;
  bool personal = false;
  bool admin = false;
  std::string role_label;
  bool operator==(const AccountOrganization&) const = default;
};

struct MemberRow {
  std::string account_id;  // "accountId"
  std::string email;
  std::string role;  // as the service gives it
  std::string role_label;
  bool me = false;  // the signed-in account
  bool operator==(const MemberRow&) const = default;
};

struct InvitationRow {
  std::string id;
  std::string email;
  std::string role_label;
  std::optional<std::string> expires;
  bool operator==(const InvitationRow&) const = default;
};

struct PendingInvitationRow {
  std::string id;
  std::string organization;
  std::optional<std::string> invited_by;  // "invitedBy"
  bool operator==(const PendingInvitationRow&) const = default;
};

// A delivery or authorization that can change organisation.
struct MoveEntry {
  std::string id;
  std::string title;
  std::string organization_id;  // "organizationId"
  std::string organization;
  std::optional<OrganizationItem> suggestion;
  bool operator==(const MoveEntry&) const = default;
};

struct LanguageOption {
  Language locale = Language::English;
  std::string name;  // the language's own name
  bool operator==(const LanguageOption&) const = default;
};

// Where the account card's copy of one long list sits in the whole list: the entries from
// `from` on, at most a window's worth, of `total`.
struct ListWindow {
  std::uint32_t from = 0;
  std::uint32_t total = 0;
  bool operator==(const ListWindow&) const = default;
};

// The account card's four long lists, written as "windows" in this order.
struct AccountWindows {
  ListWindow members;
  ListWindow invitations;
  ListWindow deliveries;
  ListWindow authorizations;
  bool operator==(const AccountWindows&) const = default;
};

// The long lists (members, invitations, deliveries, authorizations) hold only the window of
// each that `windows` gives: an account of 100,000 entries per list costs the page and the
// publisher what a screenful costs, and the page asks for the window it scrolls to.
struct AccountCard {
  std::string email;
  std::string device;
  std::vector<AccountOrganization> organizations;
  std::optional<std::string> selected;
  std::vector<MemberRow> members;
  std::vector<InvitationRow> invitations;
  std::vector<PendingInvitationRow> pending_member_invitations;
  std::vector<MoveEntry> deliveries;
  std::vector<MoveEntry> authorizations;
  AccountWindows windows;
  bool can_manage = false;
  bool can_leave = false;
  bool busy = false;
  std::optional<Notice> notice;
  std::optional<std::string> name;
  std::uint32_t focus_create = 0;  // "focusCreate"
  Language locale = Language::English;
  std::vector<LanguageOption> languages;
  bool operator==(const AccountCard&) const = default;
};

struct AuthorizationCard {
  AuthorizationView authorization;
  std::string new_upload_label;  // "newUploadLabel"
  bool busy = false;
  std::optional<Notice> notice;
  bool operator==(const AuthorizationCard&) const = default;
};

struct ArrivalCard {
  std::string folder;
  std::string message;
  bool operator==(const ArrivalCard&) const = default;
};

struct RefusedCard {
  std::string title;
  std::string message;
  std::optional<std::string> folder;
  bool can_retry = false;
  bool can_choose = false;
  bool operator==(const RefusedCard&) const = default;
};

// The main panel. The alternatives' order is the variants' numbering (0 "signIn" to
// 7 "refused").
using Card = std::variant<SignInCard, EmptyCard, FolderCard, TransferCard, AccountCard,
                          AuthorizationCard, ArrivalCard, RefusedCard>;

// The signed-in account's header, shown on every screen but the sign-in screen.
struct AccountHeader {
  std::optional<std::string> name;
  std::string email;
  std::string initials;
  std::optional<std::string> organization;
  std::optional<std::string> more_organizations;   // "+2"
  std::optional<std::string> organizations_title;  // all shared organisations in one line
  std::optional<std::string> create_organization;
  std::string title;
  bool operator==(const AccountHeader&) const = default;
};

// The whole screen: payload of the event "view".
struct View {
  Language locale = Language::English;
  ViewScreen screen = ViewScreen::SignIn;
  std::string window_title;
  Identity identity;
  std::vector<Step> steps;
  std::optional<FilmView> film;
  Card card = EmptyCard{};
  Footer footer;
  std::uint64_t artwork_generation = 0;
  std::vector<TransferRow> transfers;
  std::vector<AuthorizationView> authorizations;
  std::vector<std::string> summary;
  bool can_go_back = false;
  std::optional<std::string> confirm_remove;
  std::optional<std::string> confirm_abandon;
  std::optional<Notice> list_notice;
  // Why the account's list is not shown: it came over this program's limits, or it failed
  // to load before any list of its kind had loaded since the sign-in.
  std::optional<std::string> list_refusal;
  // That the list is being loaded, while a first list of a kind is on its way.
  std::optional<std::string> list_loading;
  ListTexts texts;
  std::vector<OrganizationItem> organizations;
  std::optional<std::string> filter;
  bool signed_in = false;
  std::optional<AccountHeader> account;
  bool operator==(const View&) const = default;
};

// The poster image of a list row; `key` equals the row's "posterKey".
struct Thumbnail {
  std::string key;
  std::string image;  // a data URL
  bool operator==(const Thumbnail&) const = default;
};

// The images: payload of the event "artwork".
struct Artwork {
  std::uint64_t generation = 0;
  std::optional<std::string> logo;
  std::optional<std::string> poster;
  std::optional<std::string> distributor_logo;  // "distributorLogo"
  std::vector<Thumbnail> thumbnails;
  bool operator==(const Artwork&) const = default;
};

}  // namespace reelhaul
