#include "view/view_cache.h"

#include <string_view>

#include "view/view_builder.h"
#include "view/view_json.h"

namespace reelhaul {

// The list arrays of the View read last, from the kept texts.
class CachedLists final : public ViewListsWriter {
 public:
  explicit CachedLists(ViewCache& cache) : cache_(cache) {}
  void transfers(JsonWriter& w) const override {
    w.begin_array();
    for (ViewCache::Row* row : cache_.transfers_) w.raw(cache_.row_json(*row));
    w.end_array();
  }
  void authorizations(JsonWriter& w) const override {
    w.begin_array();
    for (ViewCache::AuthorizationSlot* slot : cache_.shown_authorizations_) {
      w.raw(cache_.authorization_json(*slot));
    }
    w.end_array();
  }

 private:
  ViewCache& cache_;
};

bool ViewCache::same_inputs(const RowInputs& kept, const ListEntry& entry) {
  if (kept.session != (entry.session != nullptr)) return false;
  if (entry.organization == nullptr ? kept.organization.has_value()
                                    : kept.organization != entry.organization->name) {
    return false;
  }
  if (kept.snapshot != entry.snapshot) return false;
  if (kept.delivery != (entry.delivery != nullptr)) return false;
  if (const Delivery* d = entry.delivery) {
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
  return true;
}

ViewCache::RowInputs ViewCache::inputs_of(const ListEntry& entry) {
  RowInputs inputs;
  inputs.session = entry.session != nullptr;
  if (entry.organization != nullptr) inputs.organization = entry.organization->name;
  inputs.snapshot = entry.snapshot;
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
  const bool keyed = index.unique_ids() ||
                     (entry.session != nullptr ? index.session(id) == entry.session
                                               : index.delivery(id) == entry.delivery);
  Row* row = nullptr;
  if (keyed) {
    // Mostly the entry at the same position as in the last read: no lookup by id.
    bool kept = position < by_position_.size() && by_position_[position] != nullptr &&
                *by_position_[position]->id == id;
    if (kept) {
      row = by_position_[position];
    } else {
      auto [it, inserted] = rows_.try_emplace(id);
      row = &it->second;
      row->id = &it->first;
      kept = !inserted;
    }
    next_by_position_[position] = row;
    if (kept && same_inputs(row->inputs, entry)) {
      mark_seen(row->seen, rows_seen_);
      return *row;
    }
  } else {
    row = &scratch_rows_.emplace_back();
  }
  row->record = build_transfer_row(index, entry);
  row->inputs = inputs_of(entry);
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

ViewCache::AuthorizationSlot& ViewCache::authorization_of(
    const ListIndex& index, const Authorization& a,
    std::vector<std::pair<Row*, std::uint64_t>> uploads) {
  const bool busy = index.workspace().authorization_busy;
  auto [it, inserted] = authorizations_.try_emplace(a.id);
  AuthorizationSlot* slot = &it->second;
  const bool same = !inserted && slot->authorization == a && slot->busy == busy;
  if (!inserted && slot->seen == reads_ && !(same && slot->uploads == uploads)) {
    // A second authorization with this id and other content: kept for this read alone.
    slot = &scratch_authorizations_.emplace_back();
  } else if (same) {
    if (slot->uploads != uploads) {
      slot->uploads = std::move(uploads);
      slot->json.clear();
    }
    mark_seen(slot->seen, authorizations_seen_);
    return *slot;
  }
  slot->authorization = a;
  slot->busy = busy;
  slot->record = authorization_availability(index, a, {});
  slot->uploads = std::move(uploads);
  slot->json.clear();
  if (slot == &it->second) {
    mark_seen(slot->seen, authorizations_seen_);
  } else {
    slot->seen = reads_;
  }
  ++authorizations_built_;
  return *slot;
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
    language_ = language;
  }

  const ListIndex index(workspace);
  const std::vector<ListEntry> entries = list_entries(index);
  // The rows of each authorization, in list order; the keys live as long as the entries.
  std::unordered_map<std::string_view, std::vector<Row*>> uploads;
  next_by_position_.assign(entries.size(), nullptr);
  const std::vector<const ListEntry*> shown = ordered_list_entries(index, entries);
  for (const ListEntry* entry : shown) {
    Row& row = row_of(index, *entry, static_cast<std::size_t>(entry - entries.data()));
    if (entry->authorization_id != nullptr) {
      uploads[*entry->authorization_id].push_back(&row);
    } else {
      transfers_.push_back(&row);
    }
  }

  frame_ = build_view_frame(index, entries, [&uploads](const std::string& id) {
    std::vector<TransferRow> records;
    if (auto it = uploads.find(id); it != uploads.end()) {
      records.reserve(it->second.size());
      for (const Row* row : it->second) records.push_back(row->record);
    }
    return records;
  });

  for (const Authorization& a : workspace.authorizations) {
    if (!matches_filter(workspace, a)) continue;
    std::vector<std::pair<Row*, std::uint64_t>> rows;
    if (auto it = uploads.find(a.id); it != uploads.end()) {
      rows.reserve(it->second.size());
      for (Row* row : it->second) rows.emplace_back(row, row->version);
    }
    shown_authorizations_.push_back(&authorization_of(index, a, std::move(rows)));
  }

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

std::string ViewCache::write() {
  JsonWriter w;
  w.reserve(last_size_ + last_size_ / 8);
  write_record(w, frame_, CachedLists(*this));
  last_size_ = w.text().size();
  return w.take();
}

std::string ViewCache::view_json(const Workspace& workspace) {
  read(workspace);
  return write();
}

}  // namespace reelhaul
