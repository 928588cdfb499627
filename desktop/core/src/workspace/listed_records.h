// Lookups and replacement in the workspace's lists of records with an `id` (deliveries,
// authorizations): "the listed record with an id" is the first one whose id equals it
// exactly; a record that arrives replaces that one, or is appended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/text_index.h"

namespace reelhaul {

template <class Record>
Record* find_listed(std::vector<Record>& list, std::string_view id) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}

template <class Record>
const Record* find_listed(const std::vector<Record>& list, std::string_view id) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}

template <class Record>
void replace_or_append(std::vector<Record>& list, Record record) {
  if (Record* listed = find_listed(list, record.id)) {
    *listed = std::move(record);
  } else {
    list.push_back(std::move(record));
  }
}

// A lasting index of a list's records by id, for lookups made again and again (the poll looks
// up the delivery of every session, with thousands of deliveries listed). `sync` brings it up
// to date: it compares the listed ids, in order, with those it indexed and rebuilds only when
// they differ. So a list changed anywhere, by any means, is never answered from a stale
// index, and an unchanged one costs a pass of comparisons instead of a rebuild.
//
// Threads: used under the Host lock only, like the list it indexes.
template <class Record>
class ListedIndex {
 public:
  ListedIndex() = default;
  ListedIndex(ListedIndex&&) noexcept = default;
  ListedIndex& operator=(ListedIndex&&) noexcept = default;
  // The keys point into `ids_`, so a copy would point into the original.
  ListedIndex(const ListedIndex&) = delete;
  ListedIndex& operator=(const ListedIndex&) = delete;

  void sync(const std::vector<Record>& list) {
    if (indexes(list)) return;
    positions_.clear();
    ids_.clear();
    ids_.reserve(list.size());
    for (const Record& r : list) ids_.push_back(r.id);
    positions_.reserve(ids_.size());
    // The first listed record of an id wins, as in find_listed.
    for (std::size_t i = 0; i < ids_.size(); ++i) positions_.try_emplace(ids_[i], i);
  }

  // The listed record with this id; `list` is the list last synced, unchanged since.
  const Record* find(const std::vector<Record>& list, std::string_view id) const {
    const auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &list[it->second];
  }

 private:
  bool indexes(const std::vector<Record>& list) const {
    if (list.size() != ids_.size()) return false;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      if (list[i].id != ids_[i]) return false;
    }
    return true;
  }

  std::vector<std::string> ids_;
  // The ids come from the service: hashed with the secret key, so they cannot be chosen to
  // share a bucket.
  std::unordered_map<std::string_view, std::size_t, TextHash> positions_;
};

}  // namespace reelhaul
