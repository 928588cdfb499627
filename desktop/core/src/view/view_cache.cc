#include "view/view_cache.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "lib/huge_pages.h"
#include "view/view_builder.h"
#include "view/view_json.h"

namespace reelhaul {

// What a text given back may hold beyond twice the expected size and still be written over.
constexpr std::size_t kSpareSlack = std::size_t{1} << 20;

// The list arrays of the View read last, from the kept texts.
class CachedLists final : public ViewListsWriter {
 public:
  CachedLists(ViewCache& cache, std::vector<WrittenList>* written)
      : cache_(cache), written_(written) {}
  void transfers(JsonWriter& w) const override {
    WrittenList* list = begin(w, "transfers");
    for (ViewCache::Row* row : cache_.transfers_) {
      element(w, list, cache_.row_json(*row), row->version);
    }
    end(w, list);
  }
  void authorizations(JsonWriter& w) const override {
    WrittenList* list = begin(w, "authorizations");
    for (ViewCache::AuthorizationSlot* slot : cache_.shown_authorizations_) {
      element(w, list, cache_.authorization_json(*slot), slot->version);
    }
    end(w, list);
  }
  // The account card's lists, named by their path in the View.
  void account_list(JsonWriter& w, AccountList which, const AccountCard&) const override {
    switch (which) {
      case AccountList::Members:
        return kept(w, "card.members", cache_.members_);
      case AccountList::Invitations:
        return kept(w, "card.invitations", cache_.invitations_);
      case AccountList::Deliveries:
        return kept(w, "card.deliveries", cache_.move_deliveries_);
      case AccountList::Authorizations:
        return kept(w, "card.authorizations", cache_.move_authorizations_);
    }
  }

 private:
  WrittenList* begin(JsonWriter& w, const char* key) const {
    w.begin_array();
    if (written_ == nullptr) return nullptr;
    WrittenList& list = written_->emplace_back();
    list.key = key;
    list.begin = w.text().size() - 1;
    return &list;
  }
  static void element(JsonWriter& w, WrittenList* list, const std::string& json,
                      std::uint64_t token) {
    w.raw(json);
    if (list == nullptr) return;
    list->elements.emplace_back(w.text().size() - json.size(), json.size());
    list->tokens.push_back(token);
  }
  template <class R>
  void kept(JsonWriter& w, const char* key, const ViewCache::KeptList<R>& list) const {
    WrittenList* written = begin(w, key);
    for (std::size_t i = 0; i < list.json.size(); ++i) element(w, written, list.json[i], list.tokens[i]);
    end(w, written);
  }
  static void end(JsonWriter& w, WrittenList* list) {
    w.end_array();
    if (list != nullptr) list->end = w.text().size();
  }

  ViewCache& cache_;
  std::vector<WrittenList>* written_;
};

bool ViewCache::same_inputs(RowInputs& kept, const ListEntry& entry, std::uint64_t snapshot_version,
                            std::uint64_t deliveries_stamp) {
  if (kept.session != (entry.session != nullptr)) return false;
  if (kept.snapshot_version != snapshot_version) return false;
  if (kept.delivery != (entry.delivery != nullptr)) return false;
  // A row keyed by its id reads the listed delivery with that id: in a list with the stamp
  // it was compared in, that delivery is the same. A delivery's row takes its organisation
  // from it too; a session's row from the session.
  const bool same_deliveries = kept.deliveries_stamp == deliveries_stamp;
  if (entry.session != nullptr || !same_deliveries) {
    if (entry.organization == nullptr ? kept.organization.has_value()
                                      : kept.organization != entry.organization->name) {
      return false;
    }
  }
  if (const Delivery* d = entry.delivery; d != nullptr && !same_deliveries) {
    if (kept.state != d->state || kept.partner != d->partner.name || kept.film != d->film ||
        kept.authorization_id != d->authorization_id || kept.dcp_title != d->dcp_title) {
      return false;
    }
  }
  if (entry.session != nullptr) {
    const TransferController& c = entry.session->controller;
    const bool thumbnail = c.poster_image.has_value() && c.poster_thumbnail.has_value();
    if (kept.thumbnail != thumbnail || kept.image_epoch != c.image_epoch) return false;
  }
  kept.deliveries_stamp = deliveries_stamp;
  return true;
}

namespace {

const std::string& id_of(const MemberRow& member) {
  return member.account_id;
}
const std::string& id_of(const InvitationRow& invitation) {
  return invitation.id;
}
const std::string& id_of(const MoveEntry& entry) {
  return entry.id;
}

}  // namespace

template <class R>
void ViewCache::keep(KeptList<R>& kept, std::vector<R>& built) {
  KeptList<R> next;
  next.json.resize(built.size());
  next.tokens.resize(built.size());
  // The kept entries by id, made at the first entry not found at its place.
  std::optional<std::unordered_map<std::string_view, std::size_t>> by_id;
  for (std::size_t i = 0; i < built.size(); ++i) {
    std::optional<std::size_t> from;
    if (i < kept.records.size() && !kept.json[i].empty() && kept.records[i] == built[i]) {
      from = i;
    } else {
      if (!by_id) {
        by_id.emplace();
        by_id->reserve(kept.records.size());
        for (std::size_t k = 0; k < kept.records.size(); ++k) by_id->try_emplace(id_of(kept.records[k]), k);
      }
      const auto it = by_id->find(id_of(built[i]));
      if (it != by_id->end() && kept.records[it->second] == built[i] && !kept.json[it->second].empty()) {
        from = it->second;
      }
    }
    if (from) {
      next.json[i] = std::move(kept.json[*from]);
      next.tokens[i] = kept.tokens[*from];
    } else {
      JsonWriter w;
      write_record(w, built[i]);
      next.json[i] = w.take();
      next.tokens[i] = ++versions_;
      ++account_entries_built_;
    }
  }
  next.records = std::move(built);
  built.clear();
  kept = std::move(next);
}

ViewCache::RowInputs ViewCache::inputs_of(const ListEntry& entry, std::uint64_t snapshot_version,
                                          std::uint64_t deliveries_stamp) {
  RowInputs inputs;
  inputs.deliveries_stamp = deliveries_stamp;
  inputs.session = entry.session != nullptr;
  if (entry.organization != nullptr) inputs.organization = entry.organization->name;
  inputs.snapshot_version = snapshot_version;
  if (const Delivery* d = entry.delivery) {
    inputs.delivery = true;
    inputs.state = d->state;
    inputs.partner = d->partner.name;
    inputs.film = d->film;
    inputs.authorization_id = d->authorization_id;
    inputs.dcp_title = d->dcp_title;
  }
  if (entry.session != nullptr) {
    const TransferController& c = entry.session->controller;
    inputs.thumbnail = c.poster_image.has_value() && c.poster_thumbnail.has_value();
    inputs.image_epoch = c.image_epoch;
  }
  return inputs;
}

ViewCache::Row& ViewCache::row_of(const ListIndex& index, const ListEntry& entry,
                                  std::size_t position) {
  const std::string& id = entry.id();
  // A row is kept under its id only for the entry that the lookups by id find (the first
  // session or delivery with that id); a row of a later duplicate reads another entry's
  // records through those lookups, and is built for this read alone.
  const std::uint64_t stamp = index.workspace().deliveries.stamp();
  const bool keyed = index.unique_ids() ||
                     (entry.session != nullptr ? index.session(id) == entry.session
                                               : index.delivery(id) == entry.delivery);
  Row* row = nullptr;
  if (keyed) {
    // Mostly the entry at the same position as in the last read: no lookup by id.
    // A delivery's row read from the same record of a list with the same stamp has its id
    // without comparing it.
    bool kept = position < by_position_.size() && by_position_[position] != nullptr &&
                ((entry.session == nullptr &&
                  by_position_[position]->inputs.deliveries_stamp == stamp &&
                  by_position_[position]->delivery == entry.delivery) ||
                 *by_position_[position]->id == id);
    if (kept) {
      row = by_position_[position];
    } else {
      auto [it, inserted] = rows_.try_emplace(id);
      row = &it->second;
      row->id = &it->first;
      kept = !inserted;
    }
    next_by_position_[position] = row;
    if (kept && same_inputs(row->inputs, entry, snapshot_versions_[position], stamp)) {
      row->delivery = entry.delivery;
      mark_seen(row->seen, rows_seen_);
      return *row;
    }
  } else {
    row = &scratch_rows_.emplace_back();
  }
  row->record = build_transfer_row(index, entry);
  row->inputs = inputs_of(entry, snapshot_versions_[position], stamp);
  row->delivery = entry.delivery;
  row->json.clear();
  row->version = ++versions_;
  if (keyed) {
    mark_seen(row->seen, rows_seen_);
  } else {
    row->seen = reads_;
  }
  ++rows_built_;
  return *row;
}

bool ViewCache::same_uploads(const AuthorizationSlot& slot, std::span<Row* const> uploads) {
  return std::equal(slot.uploads.begin(), slot.uploads.end(), uploads.begin(), uploads.end(),
                    [](const std::pair<Row*, std::uint64_t>& kept, const Row* row) {
                      return kept.first == row && kept.second == row->version;
                    });
}

void ViewCache::set_uploads(AuthorizationSlot& slot, std::span<Row* const> uploads) {
  slot.uploads.clear();
  for (Row* row : uploads) slot.uploads.emplace_back(row, row->version);
  slot.json.clear();
  slot.version = ++versions_;
}

ViewCache::AuthorizationSlot& ViewCache::authorization_of(const ListIndex& index,
                                                          const Authorization& a,
                                                          std::span<Row* const> uploads) {
  const bool busy = index.workspace().authorization_busy;
  auto [it, inserted] = authorizations_.try_emplace(a.id);
  AuthorizationSlot* slot = &it->second;
  const bool same = !inserted && slot->authorization == a && slot->busy == busy;
  if (!inserted && slot->seen == reads_ && !(same && same_uploads(*slot, uploads))) {
    // A second authorization with this id and other content: kept for this read alone.
    slot = &scratch_authorizations_.emplace_back();
  } else if (same) {
    if (!same_uploads(*slot, uploads)) set_uploads(*slot, uploads);
    mark_seen(slot->seen, authorizations_seen_);
    return *slot;
  }
  slot->authorization = a;
  slot->busy = busy;
  slot->record = authorization_availability(index, a, {});
  set_uploads(*slot, uploads);
  if (slot == &it->second) {
    mark_seen(slot->seen, authorizations_seen_);
  } else {
    slot->seen = reads_;
  }
  ++authorizations_built_;
  return *slot;
}

ViewCache::AuthorizationSlot& ViewCache::authorization_at(const ListIndex& index,
                                                          std::size_t position, bool same_list) {
  // Rows are placed with the first authorization of their id.
  const std::span<Row* const> uploads = uploads_[index.first_authorization(position)];
  AuthorizationSlot* slot = same_list ? slot_by_position_[position] : nullptr;
  if (slot != nullptr) {
    // The record at this position is the one the slot was found the same as, or built from,
    // in the last read, and the busy flag is the same: only its rows can have changed.
    if (!same_uploads(*slot, uploads)) set_uploads(*slot, uploads);
    mark_seen(slot->seen, authorizations_seen_);
    next_slot_by_position_[position] = slot;
    return *slot;
  }
  const std::size_t scratch = scratch_authorizations_.size();
  slot = &authorization_of(index, index.workspace().authorizations[position], uploads);
  // A slot kept for this read alone is not one to find again.
  if (scratch_authorizations_.size() == scratch) next_slot_by_position_[position] = slot;
  return *slot;
}

std::span<ViewCache::Row* const> ViewCache::uploads_of(const ListIndex& index,
                                                       std::string_view id) const {
  const Authorization* a = index.authorization(id);
  if (a == nullptr) return {};
  return uploads_[static_cast<std::size_t>(a - index.workspace().authorizations.data())];
}

void ViewCache::mark_seen(std::uint64_t& seen, std::size_t& count) const {
  if (seen != reads_) ++count;
  seen = reads_;
}

void ViewCache::read(const Workspace& workspace) {
  ++reads_;
  rows_seen_ = 0;
  authorizations_seen_ = 0;
  rows_built_ = 0;
  authorizations_built_ = 0;
  scratch_rows_.clear();
  scratch_authorizations_.clear();
  transfers_.clear();
  shown_authorizations_.clear();
  const Language language = current_language();
  if (language_ != language) {
    rows_.clear();
    by_position_.clear();
    authorizations_.clear();
    slot_by_position_.clear();
    language_ = language;
  }

  const ListIndex index(workspace, index_memo_);
  refresh_list_entries(index, entries_, &snapshot_changed_);
  const ListEntries& entries = entries_;
  snapshot_versions_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].snapshot) {
      snapshot_versions_[i] = 0;
    } else if (snapshot_changed_[i] != 0) {
      snapshot_versions_[i] = ++versions_;
    }
  }
  // The rows of each authorization, in list order.
  uploads_.resize(workspace.authorizations.size());
  for (std::vector<Row*>& rows : uploads_) rows.clear();
  next_by_position_.assign(entries.size(), nullptr);
  const bool lists = view_shows_lists(workspace);
  const std::vector<const ListEntry*> shown =
      lists ? ordered_list_entries(index, entries) : std::vector<const ListEntry*>();
  for (const ListEntry* entry : shown) {
    Row& row = row_of(index, *entry, static_cast<std::size_t>(entry - entries.data()));
    if (entry->authorization_id == nullptr) {
      transfers_.push_back(&row);
    } else if (const Authorization* a = index.authorization(*entry->authorization_id)) {
      uploads_[static_cast<std::size_t>(a - workspace.authorizations.data())].push_back(&row);
    }
  }

  frame_ = build_view_frame(index, entries, [this, &index](const std::string& id) {
    const std::span<Row* const> rows = uploads_of(index, id);
    std::vector<TransferRow> records;
    records.reserve(rows.size());
    for (const Row* row : rows) records.push_back(row->record);
    return records;
  });

  account_entries_built_ = 0;
  if (auto* card = std::get_if<AccountCard>(&frame_.card)) {
    keep(members_, card->members);
    keep(invitations_, card->invitations);
    keep(move_deliveries_, card->deliveries);
    keep(move_authorizations_, card->authorizations);
  } else {
    members_.clear();
    invitations_.clear();
    move_deliveries_.clear();
    move_authorizations_.clear();
  }

  const StampedList<Authorization>& authorizations = workspace.authorizations;
  // The same list shown the same way: every position shown now was shown then, with the
  // slot it had (a slot found by id could otherwise have been taken by another position).
  const bool same_authorizations = authorizations.stamp() == authorizations_stamp_ &&
                                   workspace.authorization_busy == authorizations_busy_ &&
                                   lists == authorizations_listed_ &&
                                   workspace.organization_filter == authorizations_filter_ &&
                                   slot_by_position_.size() == authorizations.size();
  next_slot_by_position_.assign(authorizations.size(), nullptr);
  for (std::size_t at = 0; at < authorizations.size(); ++at) {
    if (!lists || !matches_filter(workspace, authorizations[at])) continue;
    shown_authorizations_.push_back(&authorization_at(index, at, same_authorizations));
  }
  authorizations_stamp_ = authorizations.stamp();
  authorizations_busy_ = workspace.authorization_busy;
  authorizations_listed_ = lists;
  authorizations_filter_ = workspace.organization_filter;
  slot_by_position_.swap(next_slot_by_position_);

  // Drop what this read did not use: rows no longer listed (the rows that the organisation
  // filter hides are kept for when it is lifted) and authorizations no longer shown.
  if (shown.size() < entries.size()) {
    for (const ListEntry& entry : entries) {
      if (auto it = rows_.find(entry.id()); it != rows_.end()) {
        mark_seen(it->second.seen, rows_seen_);
      }
    }
  }
  by_position_.swap(next_by_position_);
  auto unseen = [this](const auto& item) { return item.second.seen != reads_; };
  if (rows_seen_ != rows_.size()) std::erase_if(rows_, unseen);
  if (authorizations_seen_ != authorizations_.size()) std::erase_if(authorizations_, unseen);
}

const std::string& ViewCache::row_json(Row& row) {
  if (row.json.empty()) {
    JsonWriter w;
    write_record(w, row.record);
    row.json = w.take();
  }
  return row.json;
}

const std::string& ViewCache::authorization_json(AuthorizationSlot& slot) {
  if (slot.json.empty()) {
    JsonWriter w;
    w.begin_object();
    write_authorization_members(w, slot.record);
    w.key("uploads");
    w.begin_array();
    for (const auto& [row, version] : slot.uploads) w.raw(row_json(*row));
    w.end_array();
    w.end_object();
    slot.json = w.take();
  }
  return slot.json;
}

std::string ViewCache::write(std::vector<WrittenList>* lists) {
  JsonWriter w;
  const std::size_t expected = last_size_ + last_size_ / 8;
  // A text given back is written over when it is about the size expected; one far larger, left
  // by a long list since let go, is freed instead, so that the memory goes back to the system.
  {
    std::string spare = std::exchange(spare_, {});
    if (spare.capacity() <= 2 * expected + kSpareSlack) w.reuse(std::move(spare));
  }
  w.reserve(expected);
  advise_huge_pages(w.text());
  if (lists != nullptr) lists->clear();
  write_record(w, frame_, CachedLists(*this, lists));
  last_size_ = w.text().size();
  return w.take();
}

std::string ViewCache::view_json(const Workspace& workspace) {
  read(workspace);
  return write();
}

}  // namespace reelhaul
