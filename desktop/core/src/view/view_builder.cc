#include "view/view_builder.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "i18n/translate.h"
#include "lib/text_index.h"
#include "text/format.h"
#include "text/shown_text.h"
#include "text/state_texts.h"
#include "view/account_view.h"
#include "view/artwork.h"
#include "view/list_rows.h"
#include "view/selected_transfer.h"
#include "view/session_view.h"
#include "view/view_json.h"
#include "view/view_texts.h"

namespace reelhaul {

namespace {

constexpr std::uint32_t kNoteMaxLength = 1000;

SignInCard build_sign_in_card(const Workspace& ws, const SignInStep& step) {
  SignInCard card;
  if (const auto* awaiting = step.get<SignInStep::AwaitingCode>()) {
    card.email = awaiting->email;
    card.step = SignInFormStep::Code;
  } else if (ws.link_email) {
    card.email = *ws.link_email;
  } else if (ws.account) {
    card.email = ws.account->displayed_email().value_or(std::string());
  }
  card.error = ws.sign_in_error;
  // The service reports a count of attempts; a negative value says that it reported none.
  if (ws.attempts_left && *ws.attempts_left >= 0) {
    card.attempts_left = static_cast<std::uint32_t>(*ws.attempts_left);
  }
  card.busy = ws.sign_in_busy;
  return card;
}

std::vector<OrganizationItem> filter_choices(const ListIndex& index) {
  const Workspace& ws = index.workspace();
  // An account has a handful of organisations and thousands of records: the ids seen are
  // searched in a short array, and hashed only once there are many of them.
  constexpr std::size_t kFew = 16;
  std::vector<const OrganizationRef*> items;
  std::vector<std::string_view> ids;  // the workspace's, one per item
  std::unordered_set<std::string_view, TextHash> seen;  // the same, once there are more than kFew
  auto take = [&](const OrganizationRef& o) {
    const std::string_view id = o.id;
    if (ids.size() <= kFew) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    } else {
      if (seen.empty()) seen.insert(ids.begin(), ids.end());
      if (!seen.insert(id).second) return;
    }
    ids.push_back(id);
    items.push_back(&o);
  };
  // Each list's organisations, kept with the index's memo or gathered here.
  auto distinct = [](const std::vector<const OrganizationRef*>* kept, const auto& list,
                     std::vector<const OrganizationRef*>& gathered)
      -> const std::vector<const OrganizationRef*>* {
    if (kept != nullptr) return kept;
    gathered = distinct_organizations(list.items());
    return &gathered;
  };
  std::vector<const OrganizationRef*> deliveries;
  std::vector<const OrganizationRef*> authorizations;
  for (const OrganizationRef* o :
       *distinct(index.delivery_organizations(), ws.deliveries, deliveries)) {
    take(*o);
  }
  for (const OrganizationRef* o :
       *distinct(index.authorization_organizations(), ws.authorizations, authorizations)) {
    take(*o);
  }
  if (items.size() < 2) return {};
  // Ordered by the whole names; each shown cut, as every name of the page.
  std::stable_sort(items.begin(), items.end(),
                   [](const OrganizationRef* a, const OrganizationRef* b) {
                     if (a->name != b->name) return a->name < b->name;
                     return a->id < b->id;
                   });
  std::vector<OrganizationItem> choices;
  choices.reserve(items.size());
  for (const OrganizationRef* o : items) {
    choices.push_back(OrganizationItem{o->id, shown_text(o->name, ShownKind::Name)});
  }
  return choices;
}

void complete_delivery_screen(const ListIndex& index, const SessionEntry& selected, View& view) {
  view.screen = ViewScreen::Delivery;
  view.can_go_back = true;
  const Delivery* delivery = index.delivery(selected.id);
  if (delivery == nullptr || !delivery->authorization_id) return;
  if (view.film) {
    view.film->title = dcp_title(index, *delivery);
    view.film->note = shown_non_blank(delivery->sender_note, ShownKind::Paragraph);
  }
  if (auto* folder = std::get_if<FolderCard>(&view.card)) {
    const Authorization* authorization = index.authorization(*delivery->authorization_id);
    const std::string partner =
        authorization != nullptr ? shown_text(authorization->partner.name, ShownKind::Name) : "";
    folder->note = NoteField{
        .label = translate_current("authorization.note_label", {{"partner", partner}}),
        .placeholder = translate_current("authorization.note_placeholder"),
        // A note this program wrote is never cut (notes are at most kNoteMaxLength).
        .value = shown_text(delivery->sender_note.value_or(std::string()), ShownKind::Paragraph),
        .max = kNoteMaxLength,
        .editable = folder->can_toggle,
    };
  }
}

// The list screen's word on a list it does not show: one that came over this program's
// limits, or one that failed to load before any list of its kind had loaded.
std::optional<std::string> lists_refusal(const Workspace& ws) {
  if (ws.deliveries_refused || ws.authorizations_refused) {
    return list_refusal_text("list.too_large", kMaxListLength, kListReplyCap);
  }
  if (ws.deliveries_failure) return list_load_failure_text(*ws.deliveries_failure);
  if (ws.authorizations_failure) return list_load_failure_text(*ws.authorizations_failure);
  return std::nullopt;
}

// The list screen's sign of waiting while a first list of a kind is on its way (a large
// account's takes tens of seconds), unless the screen already says why a list is not shown.
std::optional<std::string> lists_loading(const Workspace& ws, const SignInStep& step,
                                         const std::optional<std::string>& refusal) {
  if (refusal || step.get<SignInStep::SignedIn>() == nullptr) return std::nullopt;
  if (ws.deliveries_loaded && ws.authorizations_loaded) return std::nullopt;
  return translate_current("list.loading");
}

}  // namespace

bool view_shows_lists(const Workspace& ws) {
  return !ws.screen.is(ScreenKind::SignIn);
}

View build_view_frame(const ListIndex& index, std::span<const ListEntry> entries,
                      const UploadsOf& uploads_of) {
  const Workspace& ws = index.workspace();
  const SessionEntry* selected = selected_transfer(ws);
  View view = build_session_view(selected != nullptr ? selected->controller : ws.front);
  view.artwork_generation = artwork_generation(ws);
  const bool lists = view_shows_lists(ws);
  if (lists) {
    view.confirm_remove = ws.remove_confirmation;
    view.confirm_abandon = ws.abandon_confirmation;
    view.list_notice = ws.list_notice;
    view.list_refusal = lists_refusal(ws);
  }

  const SignInStep step = ws.account != nullptr ? ws.account->current_sign_in_step()
                                                : SignInStep(SignInStep::SignedOut{});

  if (selected != nullptr) {
    complete_delivery_screen(index, *selected, view);
  } else {
    const Authorization* shown =
        ws.screen.is(ScreenKind::Authorization) ? index.authorization(ws.screen.id) : nullptr;
    if (ws.screen.is(ScreenKind::SignIn)) {
      view.screen = ViewScreen::SignIn;
      view.card = build_sign_in_card(ws, step);
    } else if (ws.screen.is(ScreenKind::Account)) {
      view.screen = ViewScreen::Account;
      view.card = build_account_card(index);
    } else if (shown != nullptr) {
      view.screen = ViewScreen::Authorization;
      std::optional<Notice> notice =
          ws.authorization_notice ? ws.authorization_notice : ws.list_notice;
      view.card = AuthorizationCard{
          .authorization = authorization_availability(index, *shown, uploads_of(shown->id)),
          .new_upload_label = translate_current("list.new_upload"),
          .busy = ws.opening_delivery.has_value() || ws.authorization_busy,
          .notice = std::move(notice),
      };
    } else {
      view.screen = ViewScreen::List;
      view.card = EmptyCard{};
    }
    view.can_go_back =
        view.screen == ViewScreen::Account || view.screen == ViewScreen::Authorization;
    view.window_title = kProductName;
    view.identity.name = kProductName;
    view.steps.clear();
    view.film.reset();
    if (lists) view.summary = list_summary(entries);
  }

  if (lists) {
    view.organizations = filter_choices(index);
    view.filter = ws.organization_filter;
  }
  if (lists) view.list_loading = lists_loading(ws, step, view.list_refusal);
  view.signed_in = step.get<SignInStep::SignedIn>() != nullptr;
  if (view.signed_in && !ws.screen.is(ScreenKind::SignIn)) {
    std::string email = ws.account != nullptr
                            ? ws.account->displayed_email().value_or(std::string())
                            : std::string();
    const std::optional<Me>& profile = ws.account_profile;
    if (profile && profile->account.email == email) {
      view.account = build_account_header(email, profile->account.name, &profile->organizations);
    } else {
      view.account = build_account_header(email, std::nullopt, nullptr);
    }
  }
  return view;
}

namespace {

// The entries whose rows the View shows, in list order: none on the sign-in screen.
std::vector<const ListEntry*> shown_entries(const ListIndex& index, const ListEntries& entries) {
  if (!view_shows_lists(index.workspace())) return {};
  return ordered_list_entries(index, entries);
}

// Whether the View lists the authorization.
bool shows_authorization(const Workspace& ws, const Authorization& authorization) {
  return view_shows_lists(ws) && matches_filter(ws, authorization);
}

// The position of the first listed authorization with the id, if one is listed.
std::optional<std::size_t> authorization_position(const ListIndex& index, const std::string& id) {
  const Authorization* a = index.authorization(id);
  if (a == nullptr) return std::nullopt;
  return static_cast<std::size_t>(a - index.workspace().authorizations.data());
}

// The shown entries by where their rows go: in the list, or among the rows of the first listed
// authorization with their authorization id (the rows of an authorization that is not listed
// are shown nowhere). The rows of every authorization sit in one array, in the authorizations'
// order, so that a long list makes no small array per authorization.
struct RowPlaces {
  std::vector<const ListEntry*> transfers;
  std::vector<const ListEntry*> uploads;
  std::vector<std::uint32_t> upload_starts;  // per authorization position, and one past the last

  std::span<const ListEntry* const> uploads_at(std::size_t position) const {
    return std::span(uploads).subspan(upload_starts[position],
                                      upload_starts[position + 1] - upload_starts[position]);
  }
};

RowPlaces place_rows(const ListIndex& index, std::span<const ListEntry* const> shown) {
  RowPlaces places;
  places.upload_starts.assign(index.workspace().authorizations.size() + 1, 0);
  // The authorization of each shown entry, found once: its position + 1, or 0 for the list.
  std::vector<std::uint32_t> owners;
  owners.reserve(shown.size());
  std::size_t listed = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The authorization id's text, hashed below, is asked for a few entries ahead.
    if (i + 4 < shown.size() && shown[i + 4]->authorization_id != nullptr) {
      __builtin_prefetch(shown[i + 4]->authorization_id->data());
    }
    const ListEntry* entry = shown[i];
    std::uint32_t owner = 0;
    if (entry->authorization_id != nullptr) {
      auto position = authorization_position(index, *entry->authorization_id);
      // An entry whose authorization is not listed is shown nowhere: kept apart by a count
      // past every position.
      owner = position ? static_cast<std::uint32_t>(*position + 1)
                       : static_cast<std::uint32_t>(places.upload_starts.size());
      if (position) ++places.upload_starts[*position];
    } else {
      ++listed;
    }
    owners.push_back(owner);
  }
  std::uint32_t start = 0;
  for (std::uint32_t& count : places.upload_starts) {
    const std::uint32_t n = count;
    count = start;
    start += n;
  }
  places.transfers.reserve(listed);
  places.uploads.resize(start);
  std::vector<std::uint32_t> next(places.upload_starts.begin(), places.upload_starts.end() - 1);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (owners[i] == 0) {
      places.transfers.push_back(shown[i]);
    } else if (owners[i] < places.upload_starts.size()) {
      places.uploads[next[owners[i] - 1]++] = shown[i];
    }
  }
  return places;
}

std::vector<TransferRow> rows_of(const ListIndex& index,
                                 std::span<const ListEntry* const> entries) {
  std::vector<TransferRow> rows;
  rows.reserve(entries.size());
  for (const ListEntry* entry : entries) rows.push_back(build_transfer_row(index, *entry));
  return rows;
}

// The list arrays written straight from the entries: each row is built into one record that
// every row reuses and written at once, so that a long list keeps no record per row (no
// megabytes of rows written, read back and freed once they have left the caches).
class StreamedLists final : public ViewListsWriter {
 public:
  StreamedLists(const ListIndex& index, const RowPlaces& places)
      : index_(index), places_(places) {}

  void transfers(JsonWriter& w) const override {
    write_rows(w, places_.transfers, places_.transfers);
  }

  void authorizations(JsonWriter& w) const override {
    const Workspace& ws = index_.workspace();
    w.begin_array();
    for (std::size_t position = 0; position < ws.authorizations.size(); ++position) {
      const Authorization& a = ws.authorizations[position];
      if (!shows_authorization(ws, a)) continue;
      w.begin_object();
      write_authorization_members(w, authorization_availability(index_, a, {}));
      w.key("uploads");
      write_rows(w, places_.uploads_at(index_.first_authorization(position)), places_.uploads);
      w.end_object();
    }
    w.end_array();
  }

  // Rows, those of the authorizations included, and authorizations that the View lists.
  std::pair<std::size_t, std::size_t> counts() const {
    const Workspace& ws = index_.workspace();
    std::size_t rows = places_.transfers.size();
    std::size_t authorizations = 0;
    for (std::size_t position = 0; position < ws.authorizations.size(); ++position) {
      if (!shows_authorization(ws, ws.authorizations[position])) continue;
      ++authorizations;
      rows += places_.uploads_at(index_.first_authorization(position)).size();
    }
    return {rows, authorizations};
  }

 private:
  // Writes the rows of `entries`, a part of `sequence`: the entries in the order their rows
  // are written (an authorization has a few rows; its next ones are the next authorization's).
  // A long list's records have left the caches since the entries were made: what the rows a
  // few places on in the sequence will read is asked for while one is built.
  void write_rows(JsonWriter& w, std::span<const ListEntry* const> entries,
                  std::span<const ListEntry* const> sequence) const {
    constexpr std::size_t kRecordsAhead = 8;
    constexpr std::size_t kTextsAhead = 4;
    const auto offset = static_cast<std::size_t>(entries.data() - sequence.data());
    if (offset == 0) {
      for (std::size_t i = 0; i < std::min(kRecordsAhead, sequence.size()); ++i) {
        prefetch_row_inputs(*sequence[i], false);
      }
    }
    w.begin_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::size_t at = offset + i;
      if (at + kRecordsAhead < sequence.size()) {
        prefetch_row_inputs(*sequence[at + kRecordsAhead], false);
      }
      if (at + kTextsAhead < sequence.size()) {
        prefetch_row_inputs(*sequence[at + kTextsAhead], true);
      }
      row_ = build_transfer_row(index_, *entries[i]);
      write_record(w, row_);
    }
    w.end_array();
  }

  const ListIndex& index_;
  const RowPlaces& places_;
  mutable TransferRow row_;
};

}  // namespace

View build_view(const Workspace& ws) {
  const ListIndex index(ws);
  const ListEntries entries = list_entries(index);
  const RowPlaces places = place_rows(index, shown_entries(index, entries));
  std::vector<std::vector<TransferRow>> uploads;
  uploads.reserve(ws.authorizations.size());
  for (std::size_t position = 0; position < ws.authorizations.size(); ++position) {
    uploads.push_back(rows_of(index, places.uploads_at(position)));
  }
  View view = build_view_frame(index, entries, [&](const std::string& id) {
    // A copy: the card is built before the list takes the rows.
    auto position = authorization_position(index, id);
    return position ? uploads[*position] : std::vector<TransferRow>{};
  });
  view.transfers = rows_of(index, places.transfers);

  // The rows of an authorization listed twice are copied for the first and moved to the last.
  std::vector<std::size_t> uses(ws.authorizations.size(), 0);
  for (std::size_t at = 0; at < ws.authorizations.size(); ++at) {
    if (shows_authorization(ws, ws.authorizations[at])) ++uses[index.first_authorization(at)];
  }
  view.authorizations.reserve(ws.authorizations.size());
  for (std::size_t at = 0; at < ws.authorizations.size(); ++at) {
    const Authorization& a = ws.authorizations[at];
    if (!shows_authorization(ws, a)) continue;
    const std::size_t position = index.first_authorization(at);
    std::vector<TransferRow> rows =
        --uses[position] == 0 ? std::move(uploads[position]) : uploads[position];
    view.authorizations.push_back(authorization_availability(index, a, std::move(rows)));
  }
  return view;
}

ViewText write_fresh_view(const Workspace& ws) {
  const ListIndex index(ws);
  const ListEntries entries = list_entries(index);
  const RowPlaces places = place_rows(index, shown_entries(index, entries));
  View frame = build_view_frame(index, entries, [&](const std::string& id) {
    auto position = authorization_position(index, id);
    return position ? rows_of(index, places.uploads_at(*position)) : std::vector<TransferRow>{};
  });
  const StreamedLists lists(index, places);
  const auto [rows, authorizations] = lists.counts();
  JsonWriter w;
  w.reserve(view_text_size_hint(rows, authorizations));
  write_record(w, frame, lists);
  return {std::move(frame.window_title), w.take()};
}

}  // namespace reelhaul
