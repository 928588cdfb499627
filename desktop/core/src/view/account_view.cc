/*
 * Builds the records of the account header and the account card from the workspace, and changes
 * nothing. Every text taken from a record passes through `shown_text` with its kind before it
 * reaches a row. Each long list (members, invitations, deliveries, authorizations) gets a start
 * from `account_list_window`, and `window_entries` slices at most `kAccountWindowEntries` rows
 * from it. One `MoveContext` is built per card from the profile and shared by every move entry, so
 * the organisations are scanned once. Functions that return `Organization` pointers point into the
 * caller's vector and stay valid only while that vector is unchanged.
 */
#include "view/account_view.h"

#include <algorithm>
#include <limits>

#include "account/text_filters.h"
#include "account/timestamp.h"
#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/format.h"
#include "text/shown_text.h"

namespace reelhaul {

namespace {

// The upper-case form of the first letter or digit of `text`, or the empty text.
std::string first_alphanumeric_upper(std::string_view text) {
  // A malformed byte is stepped over one byte at a time, so it never stops the scan. The first
  // letter or digit found ends the search.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::optional<char32_t> c = next_code_point(text, pos);
    if (!c) {
      ++pos;  // a malformed byte is passed over
      continue;
    }
    if (is_alphanumeric(*c)) return upper_case_text(*c);
  }
  return {};
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  // The separator goes only between parts: one part comes back unchanged, and no parts give an
  // empty text.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The organisation of the profile chosen on the account screen, when it is a shared one.
const Organization* selected_shared(const Workspace& ws) {
  // Null when there is no profile, no selection, a selection missing from the profile, or a
  // selected organisation that is personal. The loop stops at the first matching id.
  if (!ws.account_profile || !ws.selected_organization) return nullptr;
  for (const Organization& o : ws.account_profile->organizations) {
    if (o.id == *ws.selected_organization) return is_shared(o) ? &o : nullptr;
  }
  return nullptr;
}

}  // namespace

bool is_shared(const Organization& organization) {
  // An exact byte comparison: any other kind, including an empty one, counts as personal.
  return organization.kind == "shared";
}

std::vector<const Organization*> shared_organizations(
    const std::vector<Organization>& organizations) {
  // The pointers point into `organizations` and keep its order.
  std::vector<const Organization*> shared;
  for (const Organization& o : organizations) {
    if (is_shared(o)) shared.push_back(&o);
  }
  return shared;
}

std::vector<std::string> shared_organization_names(const std::vector<Organization>& organizations) {
  std::vector<std::string> names;
  // The names are copied whole, not cut by `shown_text`.
  for (const Organization* o : shared_organizations(organizations)) names.push_back(o->name);
  return names;
}

std::vector<const Organization*> sorted_organizations(
    const std::vector<Organization>& organizations) {
  std::vector<const Organization*> sorted;
  sorted.reserve(organizations.size());
  for (const Organization& o : organizations) sorted.push_back(&o);
  // Personal organisations come before shared ones, and each group is ordered by the bytes of its
  // names; the stable sort keeps equal names in input order. For example, [shared "B", personal
  // "Z", shared "A"] gives Z, A, B.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Organization* a, const Organization* b) {
    const bool a_shared = is_shared(*a);
    const bool b_shared = is_shared(*b);
    if (a_shared != b_shared) return !a_shared;
    return a->name < b->name;
  });
  return sorted;
}

AccountHeader build_account_header(std::string_view email, const std::optional<std::string>& name,
                                   const std::vector<Organization>* organizations) {
  AccountHeader header;
  std::string joined;
  // The words are rejoined with single spaces. If no words come out, `joined` stays empty and the
  // header falls back to the e-mail.
  if (name) {
    // Cut first: the words of a name of any length cost what those of a screenful cost.
    const std::string shown = shown_text(*name, ShownKind::Name);
    std::vector<std::string> words;
    for (std::string_view word : split_white_space(shown)) words.emplace_back(word);
    joined = join(words, " ");
  }
  const std::string shown_email = shown_text(email, ShownKind::Email);
  // Initials come from at most two words of the name. Without a name they come from the first
  // letter or digit of the e-mail, which was cut first so that the scan is bounded.
  if (!joined.empty()) {
    header.initials = word_initials(joined, 2);
    header.name = std::move(joined);
  } else {
    header.initials = first_alphanumeric_upper(shown_email);
  }
  header.email = shown_email;
  if (organizations != nullptr) {
    // Ordered by the whole names; each shown cut, and the line of them all cut as a title.
    std::vector<const Organization*> shared = shared_organizations(*organizations);
    // The organisations are sorted by their whole names before any cut, so the order does not
    // depend on where a name is cut.
    std::stable_sort(
        shared.begin(), shared.end(),
        [](const Organization* a, const Organization* b) { return a->name < b->name; });
    if (!shared.empty()) {
      header.organization = shown_text(shared.front()->name, ShownKind::Name);
      // N counts the shared organisations after the first one: three give "+2".
      if (shared.size() >= 2) header.more_organizations = "+" + format_count(shared.size() - 1);
      std::string all;
      for (const Organization* o : shared) {
        // The check runs before a name is appended. Past 2048 bytes (four bytes for each of the
        // 512 characters a title shows), the list of organisations no longer adds to the text's
        // cost, and `shown_text` then cuts the line to a title.
        if (all.size() > 4 * kShownTitleChars) break;  // already more than a title shows
        if (!all.empty()) all += ", ";
        all += shown_text(o->name, ShownKind::Name);
      }
      header.organizations_title = shown_text(all, ShownKind::Title);
    } else {
      // Set only when a list of organisations was passed and none of them is shared; the
      // organisation lines stay empty.
      header.create_organization = translate_current("account.create_organization");
    }
  }
  header.title = translate_current("account.title");
  return header;
}

AccountOrganization account_organization_row(const Organization& organization) {
  // Any organisation that is not shared counts as personal, and it gets the personal label instead
  // of a role.
  const bool personal = !is_shared(organization);
  return AccountOrganization{
      .id = organization.id,
      .name = shown_text(organization.name, ShownKind::Name),
      .personal = personal,
      .admin = organization.role == "admin",
      .role_label = personal ? translate_current("account.personal") : role_text(organization.role),
  };
}

MemberRow member_row(const Member& member, const std::optional<std::string>& signed_in_account) {
  // A member is marked as `me` only when a signed-in account id is given and equals the member's
  // id.
  return MemberRow{
      .account_id = member.account_id,
      .email = shown_text(member.email, ShownKind::Email),
      .role = member.role,
      .role_label = role_text(member.role),
      .me = signed_in_account && *signed_in_account == member.account_id,
  };
}

InvitationRow invitation_row(const MemberInvitation& invitation) {
  InvitationRow row{.id = invitation.id,
                    .email = shown_text(invitation.email, ShownKind::Email),
                    .role_label = role_text(invitation.role),
                    .expires = std::nullopt};
  // When the timestamp does not parse, `expires` stays empty, so no date is shown.
  if (std::optional<std::int64_t> when = parse_timestamp(invitation.expires_at)) {
    row.expires = translate_current("account.invitation_expires", {{"date", format_date(*when)}});
  }
  return row;
}

PendingInvitationRow pending_invitation_row(const PendingMemberInvitation& invitation) {
  return PendingInvitationRow{
      .id = invitation.id,
      .organization = shown_text(invitation.organization.name, ShownKind::Name),
      .invited_by = shown_text(person_label(invitation), ShownKind::Name)};
}

std::vector<LanguageOption> language_options() {
  std::vector<LanguageOption> options;
  // The order is fixed. Each language is named through `translate(language, …)`, in its own
  // language rather than the current one.
  for (Language language :
       {Language::French, Language::English, Language::Spanish, Language::German}) {
    options.push_back(LanguageOption{language, translate(language, "language.name")});
  }
  return options;
}

// One pass collects every personal id and keeps only the first shared organisation. `only_shared_`
// is set only when exactly one is shared; with two, there is no default suggestion.
MoveContext::MoveContext(const std::optional<Me>& profile) {
  if (!profile) return;
  const Organization* shared = nullptr;
  std::size_t shared_count = 0;
  for (const Organization& o : profile->organizations) {
    if (is_shared(o)) {
      // The test is true only for the first shared organisation; every later one only raises the
      // count.
      if (shared_count++ == 0) shared = &o;
    } else {
      personal_ids_.push_back(o.id);
    }
  }
  if (shared_count == 1) {
    only_shared_ = OrganizationItem{shared->id, shown_text(shared->name, ShownKind::Name)};
  }
}

// A linear search, kept cheap by the small number of personal ids.
bool MoveContext::is_personal(std::string_view organization_id) const {
  return std::find(personal_ids_.begin(), personal_ids_.end(), organization_id) !=
         personal_ids_.end();
}

MoveEntry build_move_entry(const MoveContext& context, std::string id, std::string title,
                           const OrganizationRef& current,
                           const std::optional<OrganizationRef>& suggested) {
  MoveEntry entry{.id = std::move(id),
                  .title = std::move(title),
                  .organization_id = current.id,
                  .organization = shown_text(current.name, ShownKind::Name),
                  .suggestion = std::nullopt};
  // Only an entry in a listed personal organisation gets a suggestion. The record's own suggestion
  // wins; otherwise the single shared organisation is used, or none when there isn't exactly one.
  // Entries in shared or unlisted organisations get no suggestion.
  if (context.is_personal(current.id)) {
    if (suggested) {
      entry.suggestion =
          OrganizationItem{suggested->id, shown_text(suggested->name, ShownKind::Name)};
    } else {
      entry.suggestion = context.only_shared();
    }
  }
  return entry;
}

MoveEntry delivery_move_entry(const ListIndex& index, const MoveContext& context,
                              const Delivery& delivery) {
  return build_move_entry(context, delivery.id, dcp_title(index, delivery), delivery.organization,
                          delivery.suggested_organization);
}

MoveEntry authorization_move_entry(const MoveContext& context, const Authorization& authorization) {
  return build_move_entry(context, authorization.id, authorization_title(authorization),
                          authorization.organization, authorization.suggested_organization);
}

ListWindow account_list_window(std::uint32_t asked, std::size_t total) {
  // The lists are capped far below 2^32 entries by their readers; a total above is taken as
  // that cap so that the window stays inside the list.
  const auto whole = static_cast<std::uint32_t>(
      std::min<std::size_t>(total, std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t from = asked;
  if (from >= whole) {
    from = whole > kAccountWindowEntries ? whole - static_cast<std::uint32_t>(kAccountWindowEntries)
                                         : 0;
  }
  return ListWindow{.from = from, .total = whole};
}

AccountCard build_account_card(const ListIndex& index) {
  const Workspace& ws = index.workspace();
  AccountCard card;
  const std::optional<Me>& profile = ws.account_profile;
  // With a profile, the card gets the e-mail, the sorted organisations, the pending invitations
  // and the name. With only an account, it gets just the displayed e-mail, and an absent one shows
  // as an empty text. With neither, every field keeps its default.
  if (profile) {
    card.email = shown_text(profile->account.email, ShownKind::Email);
    for (const Organization* o : sorted_organizations(profile->organizations)) {
      card.organizations.push_back(account_organization_row(*o));
    }
    for (const PendingMemberInvitation& invitation : profile->pending_member_invitations) {
      card.pending_member_invitations.push_back(pending_invitation_row(invitation));
    }
    card.name = shown_text(profile->account.name, ShownKind::Name);
  } else if (ws.account) {
    card.email =
        shown_text(ws.account->displayed_email().value_or(std::string()), ShownKind::Email);
  }
  // The device label is set whenever an account exists, with or without a profile.
  if (ws.account) card.device = ws.account->device_label();
  card.selected = ws.selected_organization;

  // Only the window of each long list is built: what a publication costs does not grow with
  // the account.
  const AccountWindowStarts& asked = ws.account_windows;
  const Organization* selected = selected_shared(ws);
  // Members are built only when the loaded roster belongs to the selected shared organisation, so
  // a roster left over from another organisation is never shown.
  if (selected != nullptr && ws.members && ws.members->first == selected->id) {
    std::optional<std::string> me;
    if (profile) me = profile->account.id;
    const Members& roster = ws.members->second;
    card.windows.members = account_list_window(asked.members, roster.members.size());
    for (const Member& member :
         window_entries(roster.members, card.windows.members)) {
      card.members.push_back(member_row(member, me));
    }
    card.windows.invitations = account_list_window(asked.invitations, roster.invitations.size());
    for (const MemberInvitation& invitation :
         window_entries(roster.invitations, card.windows.invitations)) {
      card.invitations.push_back(invitation_row(invitation));
    }
  }

  // Built once and used for every delivery and authorization row below.
  const MoveContext context(profile);
  card.windows.deliveries = account_list_window(asked.deliveries, ws.deliveries.size());
  for (const Delivery& delivery :
       window_entries(ws.deliveries.items(), card.windows.deliveries)) {
    card.deliveries.push_back(delivery_move_entry(index, context, delivery));
  }
  card.windows.authorizations =
      account_list_window(asked.authorizations, ws.authorizations.size());
  for (const Authorization& authorization :
       window_entries(ws.authorizations.items(), card.windows.authorizations)) {
    card.authorizations.push_back(authorization_move_entry(context, authorization));
  }
  // Both need a selected shared organisation: managing also needs the admin role, while leaving
  // needs nothing more. A personal selection allows neither.
  card.can_manage = selected != nullptr && selected->role == "admin";
  card.can_leave = selected != nullptr;
  // `busy` is true whenever the counter is nonzero.
  card.busy = ws.account_busy != 0;
  card.notice = ws.account_notice;
  card.focus_create = ws.create_focus;
  card.locale = shown_language(ws.language);
  card.languages = language_options();
  return card;
}

}  // namespace reelhaul
