#include "view/list_rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "account/timestamp.h"
#include "i18n/translate.h"
#include "text/dcp_kind_texts.h"
#include "text/format.h"
#include "text/shown_text.h"

namespace reelhaul {

namespace {

bool in_progress(const ListEntry& entry) {
  if (!entry.snapshot) return false;
  switch (entry.snapshot->status) {
    case SavedTransferStatus::Running:
    case SavedTransferStatus::WaitingNetwork:
    case SavedTransferStatus::Verifying:
      return true;
    default:
      return false;
  }
}

RowTone abandon_tone(std::string_view state) {
  return state == "abandoning" ? RowTone::Warning : RowTone::Neutral;
}

}  // namespace

template <class T, class Ahead, class Visit>
ListIndex::Ids ListIndex::index_ids(const std::vector<T>& items, std::vector<std::uint32_t>* keys,
                                    bool packed, Ahead ahead, Visit visit) {
  Ids ids;
  ids.index = TextIndex::with_room_for(items.size());
  ids.firsts.reserve(items.size());
  if (packed) ids.ends.reserve(items.size());
  if (keys != nullptr) keys->reserve(items.size());
  auto text_at = [&](std::size_t k) { return ids.text(items, k); };
  // A long list's records and their texts are not in the caches, nor is the part of a large
  // table where an id goes: each id is hashed a few items before it is placed, and the table
  // asked for where it goes meanwhile (the table is made with room for every id, so it does
  // not move); its record and text are asked for earlier still.
  constexpr std::size_t kHashAhead = 8;
  std::array<std::uint32_t, kHashAhead> codes{};
  auto hash_ahead = [&](std::size_t i) {
    const std::uint32_t code = TextIndex::code_of(items[i].id);
    codes[i % kHashAhead] = code;
    ids.index.prefetch(code);
    ahead(code);
  };
  for (std::size_t i = 0; i < std::min(kHashAhead, items.size()); ++i) hash_ahead(i);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 2 * kHashAhead < items.size()) __builtin_prefetch(&items[i + 2 * kHashAhead].id);
    if (i + kHashAhead + 4 < items.size()) {
      __builtin_prefetch(items[i + kHashAhead + 4].id.data());
    }
    const std::string_view id = items[i].id;
    const std::uint32_t code = codes[i % kHashAhead];
    if (i + kHashAhead < items.size()) hash_ahead(i + kHashAhead);
    const std::optional<std::size_t> found =
        ids.index.find_or_add(id, code, ids.firsts.size(), text_at);
    if (keys != nullptr) {
      keys->push_back(static_cast<std::uint32_t>(found ? *found : ids.firsts.size()));
    }
    if (!found) {
      ids.firsts.push_back(static_cast<std::uint32_t>(i));
      if (packed) {
        ids.texts.append(id);
        ids.ends.push_back(ids.texts.size());
      }
    }
    visit(i, id, code);
  }
  return ids;
}

template <class T>
const T* ListIndex::find(const Ids& ids, const std::vector<T>& items, std::string_view id) {
  auto text_at = [&](std::size_t k) { return ids.text(items, k); };
  const std::optional<std::size_t> k = ids.index.find(id, ids.firsts.size(), text_at);
  return k ? &items[ids.firsts[*k]] : nullptr;
}

namespace {

// The parts of the packed ids, in their order: the list sizes and the sessions' ids, the
// authorizations' ids, the deliveries' ids. Two workspaces with the same text have the same
// ids at the same places; a comparison passes over the part of a list that has the stamp it
// had.
enum class IdsPart : std::uint8_t { Head, Authorizations, Deliveries };
constexpr std::array<IdsPart, 3> kIdsParts = {IdsPart::Head, IdsPart::Authorizations,
                                              IdsPart::Deliveries};

// Each id of one part after its length (the sizes with no text).
template <class F>
void for_each_packed(const Workspace& ws, IdsPart part, F&& f) {
  switch (part) {
    case IdsPart::Head:
      f(std::uint64_t{ws.deliveries.size()}, std::string_view());
      f(std::uint64_t{ws.authorizations.size()}, std::string_view());
      f(std::uint64_t{ws.sessions.size()}, std::string_view());
      for (const SessionEntry& s : ws.sessions) {
        f(std::uint64_t{s.id.size()}, std::string_view(s.id));
      }
      return;
    case IdsPart::Authorizations:
      for (const Authorization& a : ws.authorizations) {
        f(std::uint64_t{a.id.size()}, std::string_view(a.id));
      }
      return;
    case IdsPart::Deliveries:
      for (const Delivery& d : ws.deliveries) {
        f(std::uint64_t{d.id.size()}, std::string_view(d.id));
      }
      return;
  }
}

// The packed ids, and where each part of them ends.
std::pair<std::string, std::array<std::size_t, 3>> pack_ids(const Workspace& ws) {
  std::size_t bytes = 0;
  for (const IdsPart part : kIdsParts) {
    for_each_packed(ws, part, [&bytes](std::uint64_t, std::string_view id) {
      bytes += sizeof(std::uint64_t) + id.size();
    });
  }
  std::string out;
  out.reserve(bytes);
  std::array<std::size_t, 3> ends{};
  for (std::size_t p = 0; p < kIdsParts.size(); ++p) {
    for_each_packed(ws, kIdsParts[p], [&out](std::uint64_t n, std::string_view id) {
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out.append(id);
    });
    ends[p] = out.size();
  }
  return {std::move(out), ends};
}

// Whether `packed` holds exactly the ids of that part of `ws`.
bool same_part(std::string_view packed, const Workspace& ws, IdsPart part) {
  bool same = true;
  for_each_packed(ws, part, [&](std::uint64_t n, std::string_view id) {
    if (!same) return;
    if (packed.size() < sizeof n + id.size() ||
        std::memcmp(packed.data(), &n, sizeof n) != 0 ||
        packed.substr(sizeof n, id.size()) != id) {
      same = false;
      return;
    }
    packed.remove_prefix(sizeof n + id.size());
  });
  return same && packed.empty();
}

// Whether `packed` (with `ends`) holds the ids of `ws`, the authorizations' and the
// deliveries' compared only when asked (a list known unchanged is not).
bool same_ids(std::string_view packed, const std::array<std::size_t, 3>& ends, const Workspace& ws,
              bool with_authorizations, bool with_deliveries) {
  std::size_t begin = 0;
  for (std::size_t p = 0; p < kIdsParts.size(); ++p) {
    const std::string_view part = packed.substr(begin, ends[p] - begin);
    begin = ends[p];
    if (kIdsParts[p] == IdsPart::Authorizations && !with_authorizations) continue;
    if (kIdsParts[p] == IdsPart::Deliveries && !with_deliveries) continue;
    if (!same_part(part, ws, kIdsParts[p])) return false;
  }
  return begin == packed.size();
}

}  // namespace

// An account has a handful of organisations and thousands of records: the ids seen are
// searched in a short array, and hashed only once there are many of them.
template <class Record>
std::vector<const OrganizationRef*> distinct_organizations_of(const std::vector<Record>& list) {
  constexpr std::size_t kFew = 16;
  std::vector<const OrganizationRef*> out;
  std::unordered_set<std::string_view, TextHash> seen;  // once there are more than kFew
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i + kAhead < list.size()) __builtin_prefetch(&list[i + kAhead].organization);
    const OrganizationRef& o = list[i].organization;
    if (out.size() <= kFew) {
      auto same = [&o](const OrganizationRef* r) { return r->id == o.id; };
      if (std::any_of(out.begin(), out.end(), same)) continue;
    } else {
      if (seen.empty()) {
        for (const OrganizationRef* r : out) seen.insert(r->id);
      }
      if (!seen.insert(o.id).second) continue;
    }
    out.push_back(&o);
  }
  return out;
}

std::vector<const OrganizationRef*> distinct_organizations(const std::vector<Delivery>& list) {
  return distinct_organizations_of(list);
}

std::vector<const OrganizationRef*> distinct_organizations(const std::vector<Authorization>& list) {
  return distinct_organizations_of(list);
}

std::shared_ptr<const ListIndex::Tables> ListIndex::make_tables(const Workspace& ws) {
  static std::atomic<std::uint64_t> serials{0};
  auto tables = std::make_shared<Tables>();
  tables->serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  auto nothing = [](std::size_t, std::string_view, std::uint32_t) {};
  auto nothing_ahead = [](std::uint32_t) {};
  tables->authorizations =
      index_ids(ws.authorizations.items(), nullptr, true, nothing_ahead, nothing);
  // The sessions first, by the distinct id of each; then each delivery's id is looked up among
  // them while its text is in the caches, by the hash just taken of it: a long list's
  // deliveries are not visited again at random, nor their ids hashed twice.
  std::vector<std::uint32_t> session_keys;
  tables->sessions = index_ids(ws.sessions, &session_keys, false, nothing_ahead, nothing);
  std::vector<std::uint32_t> key_delivery(tables->sessions.firsts.size(), 0);  // first + 1
  tables->delivery_has_session.reserve(ws.deliveries.size());
  const TextIndex& sessions = tables->sessions.index;
  tables->deliveries = index_ids(
      ws.deliveries.items(), nullptr, false,
      [&sessions](std::uint32_t code) { sessions.prefetch(code); },
      [&](std::size_t position, std::string_view id, std::uint32_t code) {
        const std::optional<std::size_t> key =
            sessions.find(id, code, tables->sessions.firsts.size(),
                          [&](std::size_t k) { return tables->sessions.text(ws.sessions, k); });
        tables->delivery_has_session.push_back(key.has_value());
        if (key && key_delivery[*key] == 0) {
          key_delivery[*key] = static_cast<std::uint32_t>(position + 1);
        }
      });
  tables->unique_ids = tables->deliveries.firsts.size() == ws.deliveries.size() &&
                       tables->sessions.firsts.size() == ws.sessions.size();
  tables->session_delivery.reserve(ws.sessions.size());
  for (const std::uint32_t key : session_keys) {
    tables->session_delivery.push_back(key_delivery[key]);
  }
  return tables;
}

ListIndex::ListIndex(const Workspace& workspace)
    : workspace_(workspace),
      signed_in_(workspace.account != nullptr &&
                 workspace.account->current_sign_in_step().get<SignInStep::SignedIn>() != nullptr),
      tables_(make_tables(workspace)) {}

ListIndex::ListIndex(const Workspace& workspace, Memo& memo)
    : workspace_(workspace),
      signed_in_(workspace.account != nullptr &&
                 workspace.account->current_sign_in_step().get<SignInStep::SignedIn>() != nullptr) {
  const std::uint64_t stamp = workspace.deliveries.stamp();
  const std::uint64_t authorizations_stamp = workspace.authorizations.stamp();
  if (memo.tables_ == nullptr ||
      !same_ids(memo.ids_, memo.ends_, workspace,
                authorizations_stamp != memo.authorizations_stamp_,
                stamp != memo.deliveries_stamp_)) {
    memo.tables_ = make_tables(workspace);
    std::tie(memo.ids_, memo.ends_) = pack_ids(workspace);
  }
  memo.deliveries_stamp_ = stamp;
  memo.authorizations_stamp_ = authorizations_stamp;
  if (memo.organizations_stamp_ != stamp) {
    memo.organizations_ = distinct_organizations(workspace.deliveries.items());
    memo.organizations_stamp_ = stamp;
  }
  if (memo.authorization_organizations_stamp_ != authorizations_stamp) {
    memo.authorization_organizations_ = distinct_organizations(workspace.authorizations.items());
    memo.authorization_organizations_stamp_ = authorizations_stamp;
  }
  delivery_organizations_ = &memo.organizations_;
  authorization_organizations_ = &memo.authorization_organizations_;
  tables_ = memo.tables_;
}

const Delivery* ListIndex::delivery(std::string_view id) const {
  return find(tables_->deliveries, workspace_.deliveries.items(), id);
}

const Authorization* ListIndex::authorization(std::string_view id) const {
  return find(tables_->authorizations, workspace_.authorizations.items(), id);
}

const SessionEntry* ListIndex::session(std::string_view id) const {
  return find(tables_->sessions, workspace_.sessions, id);
}

std::size_t ListIndex::first_authorization(std::size_t position) const {
  const std::vector<Authorization>& all = workspace_.authorizations;
  if (tables_->authorizations.firsts.size() == all.size()) return position;
  return static_cast<std::size_t>(authorization(all[position].id) - all.data());
}

const Delivery* ListIndex::session_delivery(std::size_t position) const {
  const std::uint32_t found = tables_->session_delivery[position];
  return found == 0 ? nullptr : &workspace_.deliveries[found - 1];
}

bool ListIndex::delivery_has_session(std::size_t position) const {
  return tables_->delivery_has_session[position];
}

bool ListIndex::known_delivery(std::string_view id) const {
  if (!signed_in_) return false;
  if (delivery(id) != nullptr) return true;
  if (workspace_.created_deliveries.contains(std::string(id))) return true;
  if (workspace_.deliveries_loaded) return false;
  return !workspace_.fresh_sign_in;
}

std::optional<std::string> ListIndex::delivery_authorization_id(std::string_view id) const {
  const Delivery* d = delivery(id);
  return d == nullptr ? std::nullopt : d->authorization_id;
}

namespace {

// `can_abandon` of `d`, the listed delivery with the id: `snapshot` that of the first session
// with the id when the caller holds it, else `session_of()` finds that session (null when none
// has the id), asked only when it is read.
template <class SessionOf>
bool can_abandon_delivery(const Delivery* d, const TransferSnapshotRef* snapshot,
                          SessionOf session_of) {
  if (d == nullptr || !d->authorization_id) return false;
  if (d->state != "pending" && d->state != "abandoning") return false;
  TransferSnapshotRef own;
  if (snapshot == nullptr) {
    if (const SessionEntry* s = session_of()) {
      own = transfer_snapshot_ref(*s);
      snapshot = &own;
    }
  }
  if (snapshot == nullptr) return true;
  if (snapshot->stopping) return false;
  switch (snapshot->status) {
    case SavedTransferStatus::NotStarted:
    case SavedTransferStatus::Paused:
    case SavedTransferStatus::Interrupted:
      return true;
    default:
      return false;
  }
}

// `dcp_title` of `delivery`, where `session_title()` gives the package title of the first
// session with its id (null when none has it), asked only when it is read.
// The title as shown: every text it is made of is cut to its kind's length.
template <class SessionTitle>
std::string dcp_title_with(const Delivery& delivery, SessionTitle session_title) {
  if (!delivery.authorization_id) {
    if (auto film = shown_non_blank(delivery.film, ShownKind::Title)) return std::move(*film);
    return shown_text(delivery.partner.name, ShownKind::Name);
  }
  if (const std::string* title = session_title(); title != nullptr) {
    if (auto shown = shown_non_blank(*title, ShownKind::Title)) return std::move(*shown);
  }
  if (auto title = shown_non_blank(delivery.dcp_title, ShownKind::Title)) return std::move(*title);
  return translate_current("dcp.untitled");
}

}  // namespace

bool ListIndex::can_abandon(std::string_view id, const TransferSnapshotRef* snapshot) const {
  return can_abandon_delivery(delivery(id), snapshot, [&] { return session(id); });
}

void ListEntries::fill(const ListIndex& index, bool keep,
                       std::vector<std::uint8_t>* snapshot_changed) {
  const Workspace& ws = index.workspace();
  std::vector<ListEntry>& entries = entries_;
  entries.reserve(ws.sessions.size() + ws.deliveries.size());
  // Sized once, so that the entries' pointers into it hold.
  snapshots_.resize(ws.sessions.size());
  if (snapshot_changed != nullptr) snapshot_changed->clear();
  std::size_t count = 0;
  auto next = [&entries, &count]() -> ListEntry& {
    if (count == entries.size()) entries.emplace_back();
    return entries[count++];
  };
  // A long list's records are not in the caches: the lines each step reads first are asked
  // for a few records ahead.
  constexpr std::size_t kAhead = 4;
  for (std::size_t position = 0; position < ws.sessions.size(); ++position) {
    // The snapshot's inputs in three steps, each a few sessions after the one before.
    if (position + 3 * kAhead < ws.sessions.size()) {
      prefetch_snapshot_inputs(ws.sessions[position + 3 * kAhead], SnapshotStep::Lines);
    }
    if (position + 2 * kAhead < ws.sessions.size()) {
      prefetch_snapshot_inputs(ws.sessions[position + 2 * kAhead], SnapshotStep::Records);
    }
    if (position + kAhead < ws.sessions.size()) {
      const SessionEntry& later = ws.sessions[position + kAhead];
      prefetch_snapshot_inputs(later, SnapshotStep::Texts);
      __builtin_prefetch(&later.organization);
      if (index.signed_in()) {
        if (const Delivery* d = index.session_delivery(position + kAhead)) {
          __builtin_prefetch(&d->state);
          __builtin_prefetch(&d->authorization_id);
        }
      }
    }
    const SessionEntry& s = ws.sessions[position];
    // A listed delivery is known: one lookup answers both for most sessions.
    const Delivery* listed = index.signed_in() ? index.session_delivery(position) : nullptr;
    if (listed == nullptr && !index.known_delivery(s.id)) continue;
    const std::size_t at = count;  // the session entries come first: their place among them
    ListEntry& entry = next();
    entry.organization = s.organization ? &*s.organization : nullptr;
    bool changed = true;
    TransferSnapshotRef& snapshot = snapshots_[at];
    if (!keep) {
      snapshot = transfer_snapshot_ref(s);
    } else {
      if (at == kept_.size()) kept_.push_back(nullptr);
      std::unique_ptr<TransferSnapshot>& kept = kept_[at];
      if (kept) {
        changed = refresh_transfer_snapshot(*kept, s);
      } else {
        kept = std::make_unique<TransferSnapshot>(snapshot_transfer_status(s));
      }
      snapshot = transfer_snapshot_ref(*kept);
    }
    entry.snapshot = &snapshot;
    entry.session = &s;
    entry.delivery = listed;
    entry.authorization_id = listed != nullptr && listed->authorization_id
                                 ? &*listed->authorization_id
                                 : nullptr;
    entry.status_class = listed != nullptr && is_abandon_state(listed->state)
                             ? kNotCounted
                             : static_cast<std::uint8_t>(entry.snapshot->status);
    if (snapshot_changed != nullptr) snapshot_changed->push_back(changed ? 1 : 0);
  }
  // A place that held a session entry and now holds none forgets its copy, so that a session
  // entry there later is told apart from it.
  if (kept_.size() > count) kept_.resize(count);
  // The delivery entries follow, each made from a record of the deliveries and the tables:
  // the same list and tables give the same entries, left in place by the last fill.
  const std::uint64_t stamp = ws.deliveries.stamp();
  if (keep && stamp == deliveries_stamp_ && index.tables_serial() == tables_serial_ &&
      count == deliveries_from_) {
    count = entries.size();
    if (snapshot_changed != nullptr) snapshot_changed->resize(count, 0);
    return;
  }
  deliveries_stamp_ = keep ? stamp : 0;
  tables_serial_ = index.tables_serial();
  deliveries_from_ = count;
  for (std::size_t position = 0; position < ws.deliveries.size(); ++position) {
    if (position + 2 * kAhead < ws.deliveries.size()) {
      const Delivery& later = ws.deliveries[position + 2 * kAhead];
      __builtin_prefetch(&later.state);
      __builtin_prefetch(&later.authorization_id);
    }
    if (index.delivery_has_session(position)) continue;
    const Delivery& d = ws.deliveries[position];
    ListEntry& entry = next();
    entry.organization = &d.organization;
    entry.snapshot = nullptr;
    entry.authorization_id = d.authorization_id ? &*d.authorization_id : nullptr;
    entry.session = nullptr;
    entry.delivery = &d;
    if (d.state == "pending") {
      entry.status_class = static_cast<std::uint8_t>(SavedTransferStatus::NotStarted);
    } else if (d.state == "received") {
      entry.status_class = static_cast<std::uint8_t>(SavedTransferStatus::Received);
    } else if (d.state == "failed") {
      entry.status_class = static_cast<std::uint8_t>(SavedTransferStatus::Refused);
    } else {
      entry.status_class = kNotCounted;
    }
    if (snapshot_changed != nullptr) snapshot_changed->push_back(0);
  }
  entries.resize(count);
}

ListEntries list_entries(const ListIndex& index) {
  ListEntries entries;
  entries.fill(index, false, nullptr);
  return entries;
}

void refresh_list_entries(const ListIndex& index, ListEntries& entries,
                          std::vector<std::uint8_t>* snapshot_changed) {
  entries.fill(index, true, snapshot_changed);
}

std::vector<std::string> list_summary(std::span<const ListEntry> entries) {
  std::vector<std::uint8_t> classes;
  classes.reserve(entries.size());
  for (const ListEntry& entry : entries) classes.push_back(entry.status_class);
  return list_summary_of_classes(classes);
}

std::uint64_t session_time(const SessionEntry& entry) {
  if (entry.controller.last_saved_status) return entry.controller.last_saved_status->updated_at;
  return entry.status.updated_at;
}

void sort_session_entries(std::vector<const ListEntry*>& entries) {
  // The entries in progress keep their order at the front; the others are ordered by a time
  // read once per entry, so that the comparisons read a flat array, not the sessions.
  std::vector<std::pair<std::uint64_t, const ListEntry*>> timed;
  timed.reserve(entries.size());
  auto front = entries.begin();
  for (const ListEntry* entry : entries) {
    if (in_progress(*entry)) {
      *front++ = entry;
    } else {
      timed.emplace_back(entry->session != nullptr ? session_time(*entry->session) : 0, entry);
    }
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [time, entry] : timed) *front++ = entry;
}

TransferRow build_transfer_row(const ListIndex& index, const ListEntry& entry) {
  TransferRow row;
  if (entry.organization != nullptr) {
    row.organization = shown_text(entry.organization->name, ShownKind::Name);
  }
  const std::string& id = entry.id();
  // The row's lookups by id, answered from the entry where it holds the answer, so that a long
  // list costs no hashing and no second visit of each record: a session entry's delivery is
  // the listed one with its id, and a delivery is an entry of its own only when no session has
  // its id. Only with unique ids is a session entry's session the first with its id and a
  // delivery entry's delivery the listed one.
  const bool entry_answers = index.unique_ids();
  auto first_session = [&]() -> const SessionEntry* {
    return entry_answers ? entry.session : index.session(id);
  };
  if (entry.authorization_id != nullptr) {
    const Delivery* listed =
        entry_answers || entry.session != nullptr ? entry.delivery : index.delivery(id);
    if (can_abandon_delivery(listed, entry.snapshot, first_session)) {
      const bool retry = entry.delivery != nullptr && entry.delivery->state == "abandoning";
      row.abandon =
          translate_current(retry ? "authorization.retry_abandon" : "authorization.abandon");
    }
  }
  std::optional<std::string_view> abandon_state;
  if (entry.delivery != nullptr && is_abandon_state(entry.delivery->state)) {
    abandon_state = entry.delivery->state;
  }
  std::optional<std::pair<std::string, std::string>> override_names;
  if (entry.authorization_id != nullptr && entry.delivery != nullptr) {
    // The first session's package title: with unique ids, that of the entry's own snapshot,
    // taken from the session for this View.
    std::string title = dcp_title_with(*entry.delivery, [&]() -> const std::string* {
      if (entry_answers) return entry.snapshot ? &entry.snapshot->facts->title : nullptr;
      const SessionEntry* s = index.session(id);
      return s != nullptr ? &transfer_snapshot_facts(*s).title : nullptr;
    });
    override_names.emplace(std::move(title),
                           shown_text(entry.delivery->partner.name, ShownKind::Name));
  }

  if (entry.snapshot) {
    const TransferSnapshotRef& saved = *entry.snapshot;
    row.id = *saved.id;
    if (override_names) {
      row.title = std::move(override_names->first);
      row.recipient = std::move(override_names->second);
    } else if (saved.film != nullptr) {
      row.title = shown_text(*saved.film, ShownKind::Title);
      row.recipient = shown_text(*saved.recipient, ShownKind::Name);
    } else if (auto title = shown_non_blank(saved.facts->title, ShownKind::Title)) {
      row.title = std::move(*title);
      row.recipient = shown_text(*saved.recipient, ShownKind::Name);
    } else {
      row.title = shown_text(*saved.recipient, ShownKind::Name);
    }
    if (abandon_state) {
      row.status_label = delivery_status_text(*abandon_state);
      row.tone = abandon_tone(*abandon_state);
    } else {
      std::optional<RowProgress> progress =
          row_progress(saved.status, saved.completed_bytes, saved.total_bytes);
      std::optional<std::uint8_t> percent;
      if (progress) percent = progress->percent;
      StatusLabel label = status_text(saved.status, percent, saved.stopping);
      row.status_label = std::move(label.label);
      row.tone = label.tone;
      row.percent = percent;
      row.fraction = progress ? progress->fraction : 0.0F;
    }
    row.moving =
        !abandon_state && saved.status == SavedTransferStatus::Running && !saved.stopping;
    row.poster_key = session_thumbnail_key(*entry.session);
    row.tags = dcp_facts_tags(*saved.facts, saved.total_bytes);
    row.can_remove = saved.idle;
    row.remove_needs_confirm = saved.unfinished;
    return row;
  }

  const Delivery& delivery = *entry.delivery;
  row.id = delivery.id;
  if (entry.status_class == kNotCounted) {
    row.status_label = delivery_status_text(delivery.state);
    row.tone = abandon_tone(delivery.state);
  } else {
    StatusLabel label =
        status_text(static_cast<SavedTransferStatus>(entry.status_class), std::nullopt, false);
    row.status_label = std::move(label.label);
    row.tone = label.tone;
  }
  if (override_names) {
    row.title = std::move(override_names->first);
    row.recipient = std::move(override_names->second);
  } else if (auto film = shown_non_blank(delivery.film, ShownKind::Title)) {
    row.title = std::move(*film);
    row.recipient = shown_text(delivery.partner.name, ShownKind::Name);
  } else {
    row.title = shown_text(delivery.partner.name, ShownKind::Name);
  }
  return row;
}

namespace {

void prefetch(const void* address) {
  __builtin_prefetch(address);
}

void prefetch_text(const std::string& text) {
  prefetch(text.data());
}

void prefetch_text(const std::optional<std::string>& text) {
  if (text) prefetch(text->data());
}

}  // namespace

void prefetch_row_inputs(const ListEntry& entry, bool texts) {
  const Delivery* d = entry.delivery;
  const SessionEntry* s = entry.session;
  const TransferSnapshotRef* snapshot = entry.snapshot;
  if (!texts) {
    if (entry.organization != nullptr) prefetch(&entry.organization->name);
    if (d != nullptr) {
      prefetch(&d->id);
      prefetch(&d->partner.name);
      prefetch(&d->film);
      prefetch(&d->state);
      prefetch(&d->authorization_id);
      prefetch(&d->dcp_title);
    }
    if (s != nullptr) {
      prefetch(&s->id);
      prefetch(&s->controller.poster_image);
      prefetch(&s->controller.poster_thumbnail);
      prefetch(&s->controller.image_epoch);
    }
    if (snapshot != nullptr) {
      prefetch(snapshot->id);
      if (snapshot->film != nullptr) prefetch(snapshot->film);
      prefetch(snapshot->recipient);
      prefetch(snapshot->facts);
    }
    return;
  }
  if (entry.organization != nullptr) prefetch_text(entry.organization->name);
  if (d != nullptr) {
    prefetch_text(d->id);
    prefetch_text(d->partner.name);
    prefetch_text(d->film);
    prefetch_text(d->dcp_title);
  }
  if (s != nullptr) prefetch_text(s->id);
  if (snapshot != nullptr) {
    prefetch_text(*snapshot->id);
    if (snapshot->film != nullptr) prefetch_text(*snapshot->film);
    prefetch_text(*snapshot->recipient);
    const DcpFacts& facts = *snapshot->facts;
    prefetch_text(facts.title);
    prefetch(facts.audio_languages.data());
    prefetch(facts.subtitle_languages.data());
    prefetch(facts.durations.data());
    prefetch(facts.versions.data());
  }
}

std::pair<std::optional<std::string>, TransferRow> list_row_with_actions(const ListIndex& index,
                                                                         const ListEntry& entry) {
  std::optional<std::string> authorization_id;
  if (entry.authorization_id != nullptr) authorization_id = *entry.authorization_id;
  return {std::move(authorization_id), build_transfer_row(index, entry)};
}

std::vector<std::pair<std::optional<std::string>, TransferRow>> collect_list_rows(
    const ListIndex& index, std::span<const ListEntry* const> entries) {
  std::vector<std::pair<std::optional<std::string>, TransferRow>> pairs;
  pairs.reserve(entries.size());
  for (const ListEntry* entry : entries) pairs.push_back(list_row_with_actions(index, *entry));
  return pairs;
}

std::vector<const ListEntry*> ordered_list_entries(const ListIndex& index,
                                                   std::span<const ListEntry> entries) {
  const std::optional<std::string>& filter = index.workspace().organization_filter;
  std::vector<const ListEntry*> sessions;
  std::vector<const ListEntry*> deliveries;
  for (const ListEntry& entry : entries) {
    if (filter && !(entry.organization != nullptr && entry.organization->id == *filter)) continue;
    (entry.snapshot ? sessions : deliveries).push_back(&entry);
  }
  sort_session_entries(sessions);
  sessions.insert(sessions.end(), deliveries.begin(), deliveries.end());
  return sessions;
}

ListRows build_list_rows(const ListIndex& index) {
  return build_list_rows(index, list_entries(index));
}

ListRows build_list_rows(const ListIndex& index, std::span<const ListEntry> entries) {
  ListRows rows;
  for (auto& [authorization_id, row] :
       collect_list_rows(index, ordered_list_entries(index, entries))) {
    if (authorization_id) {
      rows.authorization_rows.emplace_back(std::move(*authorization_id), std::move(row));
    } else {
      rows.rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string dcp_title(const ListIndex& index, const Delivery& delivery) {
  return dcp_title_with(delivery, [&]() -> const std::string* {
    const SessionEntry* s = index.session(delivery.id);
    return s != nullptr ? &transfer_snapshot_facts(*s).title : nullptr;
  });
}

std::string authorization_title(const Authorization& a) {
  std::string title = shown_text(a.partner.name, ShownKind::Name);
  if (auto label = shown_non_blank(a.label, ShownKind::Name)) {
    title += " \u00b7 ";
    title += *label;
  }
  return title;
}

AuthorizationView authorization_availability(const ListIndex& index, const Authorization& a,
                                             std::vector<TransferRow> uploads) {
  AuthorizationView view;
  view.id = a.id;
  view.title = authorization_title(a);
  view.partner = shown_text(a.partner.name, ShownKind::Name);
  view.quota =
      translate_plural("authorization.quota", a.remaining, {{"limit", format_count(a.dcp_limit)}});
  if (std::optional<std::int64_t> when = parse_timestamp(a.expires_at)) {
    view.expires = translate_current("authorization.until", {{"date", format_date(*when)}});
  }
  view.instructions = shown_non_blank(a.instructions, ShownKind::Paragraph);
  view.organization = shown_text(a.organization.name, ShownKind::Name);
  if (a.state == "expired") {
    view.state_label = translate_current("authorization.expired");
  } else if (a.state == "revoked") {
    view.state_label = translate_current("authorization.revoked");
  } else if (a.state == "exhausted") {
    view.state_label = translate_current("authorization.exhausted");
  }
  view.dcp_kind = dcp_kind_card_text(a.dcp_kind);
  if (a.state != "active") {
    view.unavailable_reason = translate_current("error.authorization_unavailable");
  } else if (a.in_progress >= a.remaining) {
    view.unavailable_reason = translate_current("error.too_many_in_progress");
  }
  view.can_new_upload = !view.unavailable_reason && !index.workspace().authorization_busy;
  view.uploads = std::move(uploads);
  return view;
}

std::optional<std::string> session_thumbnail_key(const SessionEntry& entry) {
  if (!entry.controller.poster_image || !entry.controller.poster_thumbnail) return std::nullopt;
  return entry.id + "/" + std::to_string(entry.controller.image_epoch);
}

std::optional<Thumbnail> session_thumbnail(const SessionEntry& entry) {
  std::optional<std::string> key = session_thumbnail_key(entry);
  if (!key) return std::nullopt;
  return Thumbnail{std::move(*key), *entry.controller.poster_thumbnail};
}

bool is_abandon_state(std::string_view state) {
  return state == "abandoned" || state == "abandoning";
}

std::string delivery_status_text(std::string_view state) {
  if (state == "abandoned") return translate_current("status.abandoned");
  if (state == "revoked") return translate_current("status.revoked");
  if (state == "abandoning") return translate_current("status.abandoning");
  return translate_current("status.expired");
}

}  // namespace reelhaul
