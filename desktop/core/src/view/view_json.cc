/*
 * Writes the View and each record inside it as JSON through a JsonWriter, with one `write_record`
 * overload per record type that emits its keys in a fixed order and turns enum values into fixed
 * texts. A card is written as an object whose "kind" names the variant's alternative, followed by
 * that alternative's members. The View's two lists and the account card's four long lists go
 * through a ViewListsWriter, so the caller chooses where they come from: OwnLists and the default
 * `account_list` write the record's own vectors, while ReleasingLists writes each element and then
 * empties it. `write_view` reserves room from a size estimate before writing.
 */
#include "view/view_json.h"

#include <memory>
#include <type_traits>

namespace reelhaul {

namespace {

// Uses the enum's underlying value as an index into the table, so each table's texts must follow
// the enum's declaration order. A value past the end gives the first text instead of reading
// outside the table: with a five-text table, index 7 yields texts[0].
template <class E, std::size_t N>
std::string_view text_of(E value, const std::string_view (&texts)[N]) {
  auto index = static_cast<std::size_t>(value);
  return index < N ? texts[index] : texts[0];
}

void text(JsonWriter& w, std::string_view s) {
  w.string(s);
}

void opt_text(JsonWriter& w, const std::optional<std::string>& s) {
  w.optional_string(s);
}

// Accepts only enums, and compiles only for those with a `json_text` overload below, which
// supplies the string that is written.
template <class E>
requires std::is_enum_v<E>
void enum_value(JsonWriter& w, E value) {
  w.string(json_text(value));
}

void u64(JsonWriter& w, std::uint64_t n) {
  w.number(n);
}

// An empty optional is written as null rather than left out, so the key is always present in the
// object.
template <class T>
void opt_record(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write_record(w, *value);
  } else {
    w.null();
  }
}

// Writes each element with the `write_record` overload for T; an empty vector is written as [].
template <class T>
void list(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_record(w, item);
  w.end_array();
}

void text_list(JsonWriter& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const std::string& item : items) w.string(item);
  w.end_array();
}

// Card bodies write only members. `write_card` opens the object, writes "kind" first and closes it
// afterwards.
void write_card_body(JsonWriter& w, const SignInCard& c) {
  w.key("email");
  text(w, c.email);
  w.key("step");
  enum_value(w, c.step);
  w.key("error");
  opt_text(w, c.error);
  w.key("attemptsLeft");
  // An absent count is written as null, while a count of zero is written as 0, so the page can
  // tell the two apart.
  if (c.attempts_left) {
    u64(w, *c.attempts_left);
  } else {
    w.null();
  }
  w.key("busy").boolean(c.busy);
}

// Writes nothing, so an empty card's object holds only its "kind".
void write_card_body(JsonWriter&, const EmptyCard&) {}

void write_card_body(JsonWriter& w, const FolderCard& c) {
  w.key("folder");
  opt_text(w, c.folder);
  w.key("sourceCheck").boolean(c.source_check);
  w.key("canChoose").boolean(c.can_choose);
  w.key("canToggle").boolean(c.can_toggle);
  w.key("startLabel");
  text(w, c.start_label);
  w.key("canStart").boolean(c.can_start);
  w.key("warning");
  opt_text(w, c.warning);
  w.key("status");
  opt_record(w, c.status);
  w.key("cloud");
  opt_record(w, c.cloud);
  w.key("note");
  opt_record(w, c.note);
}

void write_card_body(JsonWriter& w, const TransferCard& c) {
  w.key("title");
  text(w, c.title);
  w.key("folder");
  text(w, c.folder);
  w.key("percent");
  if (c.percent) {
    u64(w, *c.percent);
  } else {
    w.null();
  }
  w.key("fraction").float32(c.fraction);
  w.key("sizeLabel");
  text(w, c.size_label);
  w.key("rate");
  opt_text(w, c.rate);
  w.key("detailLabel");
  opt_text(w, c.detail_label);
  w.key("remaining");
  opt_text(w, c.remaining);
  w.key("status");
  opt_text(w, c.status);
  w.key("notice");
  opt_record(w, c.notice);
  w.key("files");
  list(w, c.files);
  w.key("filesFolded").boolean(c.files_folded);
  w.key("canPause").boolean(c.can_pause);
  w.key("canResume").boolean(c.can_resume);
  w.key("pausing").boolean(c.pausing);
  w.key("moving").boolean(c.moving);
  w.key("ignored");
  opt_record(w, c.ignored);
  w.key("cloud");
  opt_record(w, c.cloud);
}

// With `lists` given, the four long lists come from that writer, which also receives the card;
// without it, they come from the card's own vectors. The organisations, pending invitations and
// languages always come from the card.
void write_card_body(JsonWriter& w, const AccountCard& c, const ViewListsWriter* lists = nullptr) {
  // When `lists` is set, `items` goes unused: the writer decides the array's contents, and only
  // the key written just before comes from here.
  auto long_list = [&](AccountList which, const auto& items) {
    if (lists != nullptr) {
      lists->account_list(w, which, c);
    } else {
      list(w, items);
    }
  };
  w.key("email");
  text(w, c.email);
  w.key("device");
  text(w, c.device);
  w.key("organizations");
  list(w, c.organizations);
  w.key("selected");
  opt_text(w, c.selected);
  w.key("members");
  long_list(AccountList::Members, c.members);
  w.key("invitations");
  long_list(AccountList::Invitations, c.invitations);
  w.key("pendingMemberInvitations");
  list(w, c.pending_member_invitations);
  w.key("deliveries");
  long_list(AccountList::Deliveries, c.deliveries);
  w.key("authorizations");
  long_list(AccountList::Authorizations, c.authorizations);
  w.key("windows");
  write_record(w, c.windows);
  w.key("canManage").boolean(c.can_manage);
  w.key("canLeave").boolean(c.can_leave);
  w.key("busy").boolean(c.busy);
  w.key("notice");
  opt_record(w, c.notice);
  w.key("name");
  opt_text(w, c.name);
  w.key("focusCreate");
  u64(w, c.focus_create);
  w.key("locale");
  enum_value(w, c.locale);
  w.key("languages");
  list(w, c.languages);
}

void write_card_body(JsonWriter& w, const AuthorizationCard& c) {
  w.key("authorization");
  write_record(w, c.authorization);
  w.key("newUploadLabel");
  text(w, c.new_upload_label);
  w.key("busy").boolean(c.busy);
  w.key("notice");
  opt_record(w, c.notice);
}

void write_card_body(JsonWriter& w, const ArrivalCard& c) {
  w.key("folder");
  text(w, c.folder);
  w.key("message");
  text(w, c.message);
}

void write_card_body(JsonWriter& w, const RefusedCard& c) {
  w.key("title");
  text(w, c.title);
  w.key("message");
  text(w, c.message);
  w.key("folder");
  opt_text(w, c.folder);
  w.key("canRetry").boolean(c.can_retry);
  w.key("canChoose").boolean(c.can_choose);
}

}  // namespace

// A language is written as its language code instead of through a table.
std::string_view json_text(Language language) {
  return language_code(language);
}

// Like every table below, the position of each text must match the enum value it names, because
// `text_of` indexes by the underlying value.
std::string_view json_text(ViewScreen screen) {
  static constexpr std::string_view kTexts[] = {"signIn", "list", "account", "authorization",
                                                "delivery"};
  return text_of(screen, kTexts);
}

std::string_view json_text(StepStatus status) {
  static constexpr std::string_view kTexts[] = {"done",           "current", "upcoming",
                                                "skippedWarning", "skipped", "failed"};
  return text_of(status, kTexts);
}

std::string_view json_text(RowTone tone) {
  static constexpr std::string_view kTexts[] = {"active", "neutral", "warning", "success", "error"};
  return text_of(tone, kTexts);
}

std::string_view json_text(NoticeTone tone) {
  static constexpr std::string_view kTexts[] = {"info", "warning", "error"};
  return text_of(tone, kTexts);
}

std::string_view json_text(TagTone tone) {
  static constexpr std::string_view kTexts[] = {"kind", "detail"};
  return text_of(tone, kTexts);
}

std::string_view json_text(FileState state) {
  static constexpr std::string_view kTexts[] = {"waiting", "sending", "paused", "sent"};
  return text_of(state, kTexts);
}

std::string_view json_text(SignInFormStep step) {
  static constexpr std::string_view kTexts[] = {"email", "code"};
  return text_of(step, kTexts);
}

// Indexes by the variant's active alternative, so the texts must follow the order of Card's
// alternatives. The static_assert stops the build when an alternative is added or removed without
// changing the table.
std::string_view card_kind_text(const Card& card) {
  static constexpr std::string_view kTexts[] = {"signIn",  "empty",         "folder",  "transfer",
                                                "account", "authorization", "arrival", "refused"};
  static_assert(std::size(kTexts) == std::variant_size_v<Card>);
  return kTexts[card.index()];
}

void write_record(JsonWriter& w, const Identity& identity) {
  w.begin_object();
  w.key("name");
  text(w, identity.name);
  w.key("environment");
  opt_text(w, identity.environment);
  w.end_object();
}

void write_record(JsonWriter& w, const Step& step) {
  w.begin_object();
  w.key("number");
  u64(w, step.number);
  w.key("label");
  text(w, step.label);
  w.key("status");
  enum_value(w, step.status);
  w.end_object();
}

void write_record(JsonWriter& w, const Tag& tag) {
  w.begin_object();
  w.key("text");
  text(w, tag.text);
  w.key("tone");
  enum_value(w, tag.tone);
  w.end_object();
}

void write_record(JsonWriter& w, const FilmView& film) {
  w.begin_object();
  w.key("title");
  opt_text(w, film.title);
  w.key("distributorName");
  opt_text(w, film.distributor_name);
  w.key("instructions");
  opt_text(w, film.instructions);
  w.key("tags");
  list(w, film.tags);
  w.key("note");
  opt_text(w, film.note);
  w.end_object();
}

void write_record(JsonWriter& w, const Notice& notice) {
  w.begin_object();
  w.key("tone");
  enum_value(w, notice.tone);
  w.key("text");
  text(w, notice.text);
  w.end_object();
}

void write_record(JsonWriter& w, const Footer& footer) {
  w.begin_object();
  w.key("version");
  text(w, footer.version);
  w.key("build");
  opt_text(w, footer.build);
  w.key("updateStatus");
  text(w, footer.update_status);
  w.key("canCheckUpdates").boolean(footer.can_check_updates);
  w.key("offer");
  opt_text(w, footer.offer);
  w.end_object();
}

void write_record(JsonWriter& w, const ListTexts& t) {
  w.begin_object();
  w.key("title");
  text(w, t.title);
  w.key("account");
  text(w, t.account);
  w.key("allOrganizations");
  text(w, t.all_organizations);
  w.key("back");
  text(w, t.back);
  w.key("empty");
  text(w, t.empty);
  w.key("remove");
  text(w, t.remove);
  w.key("confirmTitle");
  text(w, t.confirm_title);
  w.key("confirmMessage");
  text(w, t.confirm_message);
  w.key("cancel");
  text(w, t.cancel);
  w.key("newUpload");
  text(w, t.new_upload);
  w.key("confirmAbandonTitle");
  text(w, t.confirm_abandon_title);
  w.key("confirmAbandonMessage");
  text(w, t.confirm_abandon_message);
  w.key("confirmAbandon");
  text(w, t.confirm_abandon);
  w.end_object();
}

void write_record(JsonWriter& w, const OrganizationItem& item) {
  w.begin_object();
  w.key("id");
  text(w, item.id);
  w.key("name");
  text(w, item.name);
  w.end_object();
}

// Produces the text that ViewCache keeps per row and copies verbatim into its transfers and
// uploads arrays, so a kept row's JSON matches a freshly written one byte for byte.
void write_record(JsonWriter& w, const TransferRow& row) {
  w.begin_object();
  w.key("id");
  text(w, row.id);
  w.key("title");
  text(w, row.title);
  w.key("recipient");
  text(w, row.recipient);
  w.key("organization");
  opt_text(w, row.organization);
  w.key("posterKey");
  opt_text(w, row.poster_key);
  w.key("tags");
  list(w, row.tags);
  w.key("statusLabel");
  text(w, row.status_label);
  w.key("tone");
  enum_value(w, row.tone);
  w.key("percent");
  if (row.percent) {
    u64(w, *row.percent);
  } else {
    w.null();
  }
  w.key("fraction").float32(row.fraction);
  w.key("moving").boolean(row.moving);
  w.key("canRemove").boolean(row.can_remove);
  w.key("removeNeedsConfirm").boolean(row.remove_needs_confirm);
  w.key("abandon");
  opt_text(w, row.abandon);
  w.end_object();
}

// The members are written by a separate function so that a writer can follow them with an uploads
// array of its own; here the uploads come from the record itself.
void write_record(JsonWriter& w, const AuthorizationView& a) {
  w.begin_object();
  write_authorization_members(w, a);
  w.key("uploads");
  list(w, a.uploads);
  w.end_object();
}

// Writes keys and values without braces. The caller opens and closes the object, and writes
// "uploads" after these keys, as both this file and ViewCache's `authorization_json` do.
void write_authorization_members(JsonWriter& w, const AuthorizationView& a) {
  w.key("id");
  text(w, a.id);
  w.key("title");
  text(w, a.title);
  w.key("partner");
  text(w, a.partner);
  w.key("quota");
  text(w, a.quota);
  w.key("expires");
  opt_text(w, a.expires);
  w.key("instructions");
  opt_text(w, a.instructions);
  w.key("organization");
  opt_text(w, a.organization);
  w.key("stateLabel");
  opt_text(w, a.state_label);
  w.key("dcpKind");
  opt_text(w, a.dcp_kind);
  w.key("canNewUpload").boolean(a.can_new_upload);
  w.key("unavailableReason");
  opt_text(w, a.unavailable_reason);
}

void write_record(JsonWriter& w, const FileRow& file) {
  w.begin_object();
  w.key("name");
  text(w, file.name);
  w.key("sizeLabel");
  text(w, file.size_label);
  w.key("fraction").float32(file.fraction);
  w.key("moving").boolean(file.moving);
  w.key("state");
  enum_value(w, file.state);
  w.end_object();
}

void write_record(JsonWriter& w, const NoteField& note) {
  w.begin_object();
  w.key("label");
  text(w, note.label);
  w.key("placeholder");
  text(w, note.placeholder);
  w.key("value");
  text(w, note.value);
  w.key("max");
  u64(w, note.max);
  w.key("editable").boolean(note.editable);
  w.end_object();
}

namespace {

// A card, with the account card's long lists written by `lists` when given.
void write_card(JsonWriter& w, const Card& card, const ViewListsWriter* lists) {
  w.begin_object();
  w.key("kind");
  text(w, card_kind_text(card));
  // Only the account card takes the lists writer. `if constexpr` picks the overload at compile
  // time, so the other card bodies never need to accept that argument.
  std::visit(
      [&w, lists](const auto& body) {
        if constexpr (std::is_same_v<std::decay_t<decltype(body)>, AccountCard>) {
          write_card_body(w, body, lists);
        } else {
          write_card_body(w, body);
        }
      },
      card);
  w.end_object();
}

}  // namespace

// A null writer makes the account card's long lists come from its own vectors.
void write_record(JsonWriter& w, const Card& card) {
  write_card(w, card, nullptr);
}

// Written as two numbers: `from` and `total`, the window's start and the list's full length.
void write_record(JsonWriter& w, const ListWindow& window) {
  w.begin_object();
  w.key("from");
  u64(w, window.from);
  w.key("total");
  u64(w, window.total);
  w.end_object();
}

// Writes one window for each of the account card's four long lists, under the same names the card
// uses for those lists.
void write_record(JsonWriter& w, const AccountWindows& windows) {
  w.begin_object();
  w.key("members");
  write_record(w, windows.members);
  w.key("invitations");
  write_record(w, windows.invitations);
  w.key("deliveries");
  write_record(w, windows.deliveries);
  w.key("authorizations");
  write_record(w, windows.authorizations);
  w.end_object();
}

void write_record(JsonWriter& w, const AccountOrganization& o) {
  w.begin_object();
  w.key("id");
  text(w, o.id);
  w.key("name");
  text(w, o.name);
  w.key("personal").boolean(o.personal);
  w.key("admin").boolean(o.admin);
  w.key("roleLabel");
  text(w, o.role_label);
  w.end_object();
}

void write_record(JsonWriter& w, const MemberRow& m) {
  w.begin_object();
  w.key("accountId");
  text(w, m.account_id);
  w.key("email");
  text(w, m.email);
  w.key("role");
  text(w, m.role);
  w.key("roleLabel");
  text(w, m.role_label);
  w.key("me").boolean(m.me);
  w.end_object();
}

void write_record(JsonWriter& w, const InvitationRow& i) {
  w.begin_object();
  w.key("id");
  text(w, i.id);
  w.key("email");
  text(w, i.email);
  w.key("roleLabel");
  text(w, i.role_label);
  w.key("expires");
  opt_text(w, i.expires);
  w.end_object();
}

void write_record(JsonWriter& w, const PendingInvitationRow& i) {
  w.begin_object();
  w.key("id");
  text(w, i.id);
  w.key("organization");
  text(w, i.organization);
  w.key("invitedBy");
  opt_text(w, i.invited_by);
  w.end_object();
}

void write_record(JsonWriter& w, const MoveEntry& e) {
  w.begin_object();
  w.key("id");
  text(w, e.id);
  w.key("title");
  text(w, e.title);
  w.key("organizationId");
  text(w, e.organization_id);
  w.key("organization");
  text(w, e.organization);
  w.key("suggestion");
  opt_record(w, e.suggestion);
  w.end_object();
}

void write_record(JsonWriter& w, const LanguageOption& option) {
  w.begin_object();
  w.key("locale");
  enum_value(w, option.locale);
  w.key("name");
  text(w, option.name);
  w.end_object();
}

void write_record(JsonWriter& w, const AccountHeader& h) {
  w.begin_object();
  w.key("name");
  opt_text(w, h.name);
  w.key("email");
  text(w, h.email);
  w.key("initials");
  text(w, h.initials);
  w.key("organization");
  opt_text(w, h.organization);
  w.key("moreOrganizations");
  opt_text(w, h.more_organizations);
  w.key("organizationsTitle");
  opt_text(w, h.organizations_title);
  w.key("createOrganization");
  opt_text(w, h.create_organization);
  w.key("title");
  text(w, h.title);
  w.end_object();
}

namespace {

// The lists of the record itself.
class OwnLists final : public ViewListsWriter {
 public:
  explicit OwnLists(const View& view) : view_(view) {}
  void transfers(JsonWriter& w) const override { list(w, view_.transfers); }
  void authorizations(JsonWriter& w) const override { list(w, view_.authorizations); }

 private:
  const View& view_;
};

}  // namespace

// OwnLists makes the transfers and authorizations arrays come from the record's own vectors.
void write_record(JsonWriter& w, const View& v) {
  write_record(w, v, OwnLists(v));
}

// Used whenever a writer does not override `account_list`: it writes the card's own vector for the
// chosen list. No case writes anything after its list, so each returns at once.
void ViewListsWriter::account_list(JsonWriter& w, AccountList which, const AccountCard& card) const {
  switch (which) {
    case AccountList::Members:
      list(w, card.members);
      return;
    case AccountList::Invitations:
      list(w, card.invitations);
      return;
    case AccountList::Deliveries:
      list(w, card.deliveries);
      return;
    case AccountList::Authorizations:
      list(w, card.authorizations);
      return;
  }
}

// The card is given the same writer as the two top-level lists, so every list that can be supplied
// from outside comes from one source. All other members are read from `v`, and the key order here
// fixes the order of the text.
void write_record(JsonWriter& w, const View& v, const ViewListsWriter& lists) {
  w.begin_object();
  w.key("locale");
  enum_value(w, v.locale);
  w.key("screen");
  enum_value(w, v.screen);
  w.key("windowTitle");
  text(w, v.window_title);
  w.key("identity");
  write_record(w, v.identity);
  w.key("steps");
  list(w, v.steps);
  w.key("film");
  opt_record(w, v.film);
  w.key("card");
  write_card(w, v.card, &lists);
  w.key("footer");
  write_record(w, v.footer);
  w.key("artworkGeneration");
  u64(w, v.artwork_generation);
  w.key("transfers");
  lists.transfers(w);
  w.key("authorizations");
  lists.authorizations(w);
  w.key("summary");
  text_list(w, v.summary);
  w.key("canGoBack").boolean(v.can_go_back);
  w.key("confirmRemove");
  opt_text(w, v.confirm_remove);
  w.key("confirmAbandon");
  opt_text(w, v.confirm_abandon);
  w.key("listNotice");
  opt_record(w, v.list_notice);
  w.key("listRefusal");
  opt_text(w, v.list_refusal);
  w.key("listLoading");
  opt_text(w, v.list_loading);
  w.key("texts");
  write_record(w, v.texts);
  w.key("organizations");
  list(w, v.organizations);
  w.key("filter");
  opt_text(w, v.filter);
  w.key("signedIn").boolean(v.signed_in);
  w.key("account");
  opt_record(w, v.account);
  w.end_object();
}

void write_record(JsonWriter& w, const Thumbnail& thumbnail) {
  w.begin_object();
  w.key("key");
  text(w, thumbnail.key);
  w.key("image");
  text(w, thumbnail.image);
  w.end_object();
}

void write_record(JsonWriter& w, const Artwork& a) {
  w.begin_object();
  w.key("generation");
  u64(w, a.generation);
  w.key("logo");
  opt_text(w, a.logo);
  w.key("poster");
  opt_text(w, a.poster);
  w.key("distributorLogo");
  opt_text(w, a.distributor_logo);
  w.key("thumbnails");
  list(w, a.thumbnails);
  w.end_object();
}

namespace {

// Counts as rows the transfers plus every authorization's uploads. For example, 10 transfers and
// two authorizations with 3 and 4 uploads give 17 rows and 2 authorizations.
std::size_t view_size_hint(const View& view) {
  std::size_t rows = view.transfers.size();
  for (const AuthorizationView& a : view.authorizations) rows += a.uploads.size();
  return view_text_size_hint(rows, view.authorizations.size());
}

// The lists of a View written once and then dropped: each row and authorization gives its
// memory back as soon as its text is written, while its strings are still in the caches. A
// long list dropped whole afterwards reads every string of every row from memory again only to
// free it.
class ReleasingLists final : public ViewListsWriter {
 public:
  // Holds the View by non-const reference because it empties the list elements while writing them.
  explicit ReleasingLists(View& view) : view_(view) {}
  void transfers(JsonWriter& w) const override { write_and_release(w, view_.transfers); }
  void authorizations(JsonWriter& w) const override {
    write_and_release(w, view_.authorizations);
  }

 private:
  // Destroying each element and then default-constructing it in place frees its memory right after
  // it is written, while the vector keeps its size. The View's later destruction therefore finds
  // only empty elements. T must be default-constructible for this to work.
  template <class T>
  static void write_and_release(JsonWriter& w, std::vector<T>& items) {
    w.begin_array();
    for (T& item : items) {
      write_record(w, item);
      std::destroy_at(&item);
      std::construct_at(&item);
    }
    w.end_array();
  }

  View& view_;
};

}  // namespace

// A row takes about 340 bytes with the texts of a usual film and partner. The rows are not
// read for a closer figure: a long list's rows no longer sit in the caches, and an extra pass
// over them costs a miss per row.
std::size_t view_text_size_hint(std::size_t rows, std::size_t authorizations) {
  // With 100 rows and 5 authorizations, the estimate is 32768 + 38400 + 3840 = 75008 bytes. The
  // per-row figure leaves room above the roughly 340 bytes a row takes.
  constexpr std::size_t kRow = 384;
  constexpr std::size_t kAuthorization = 768;
  constexpr std::size_t kRest = 32 * 1024;
  return kRest + kRow * rows + kAuthorization * authorizations;
}

// Reserving the estimate before writing means a list near the expected size is written without the
// text having to grow.
std::string write_view(const View& view) {
  JsonWriter w;
  w.reserve(view_size_hint(view));
  write_record(w, view);
  return w.take();
}

// The size hint is taken before anything is released, because releasing empties the uploads that
// it counts. Once this returns, the caller's View has empty elements in its transfers and
// authorizations.
std::string write_view(View&& view) {
  JsonWriter w;
  w.reserve(view_size_hint(view));
  write_record(w, view, ReleasingLists(view));
  return w.take();
}

// Artwork is written as a separate JSON text from the View, without reserving room in advance.
std::string write_artwork(const Artwork& artwork) {
  JsonWriter w;
  write_record(w, artwork);
  return w.take();
}

}  // namespace reelhaul
