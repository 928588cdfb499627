// Lookups and replacement in the workspace's lists of records with an `id` (deliveries,
// authorizations): "the listed record with an id" is the first one whose id equals it
// exactly; a record that arrives replaces that one, or is appended.
#pragma once

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace reelhaul
