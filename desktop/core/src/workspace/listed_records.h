// Lookups and replacement in the workspace's lists of records with an `id` (deliveries,
// authorizations): "the listed record with an id" is the first one whose id equals it
// exactly; a record that arrives replaces that one, or is appended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/text_index.h"

namespace reelhaul {

// A list that tells its readers whether it changed: every access that could change it (an
// element, an iterator or the vector itself taken for writing, or any change) gives it a new
// stamp, one that no list of its element type had before. A reader that keeps the stamp of what it
// read knows, by comparing one number, that the list is still exactly that, its elements at the
// same addresses. Reading through a const reference keeps the stamp, so a reader must hold the
// list const; a writer takes what it changes anew for each change and keeps no reference to an
// element past the lock it holds.
//
// Threads: as the list it holds (the deliveries live under the Host lock); the stamps of an
// element type are drawn from one atomic counter.
template <class T>
class StampedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = typename std::vector<T>::iterator;

  StampedList() = default;
  explicit StampedList(std::vector<T> items) : items_(std::move(items)) {}
  StampedList(std::initializer_list<T> items) : items_(items) {}
  // A copy is another list, with a stamp of its own: a reader that kept pointers into the
  // elements of the list with a stamp finds them there as long as the stamp holds. A move
  // keeps the elements where they are, and so the stamp.
  StampedList(const StampedList& other) : items_(other.items_) {}
  StampedList& operator=(const StampedList& other) {
    items_ = other.items_;
    stamp_ = next_stamp();
    return *this;
  }
  StampedList(StampedList&& other) noexcept
      : items_(std::move(other.items_)), stamp_(other.stamp_) {
    other.stamp_ = next_stamp();
  }
  StampedList& operator=(StampedList&& other) noexcept {
    items_ = std::move(other.items_);
    stamp_ = other.stamp_;
    other.stamp_ = next_stamp();
    return *this;
  }
  StampedList& operator=(std::vector<T> items) {
    items_ = std::move(items);
    stamp_ = next_stamp();
    return *this;
  }
  StampedList& operator=(std::initializer_list<T> items) {
    items_ = items;
    stamp_ = next_stamp();
    return *this;
  }

  std::uint64_t stamp() const { return stamp_; }

  const std::vector<T>& items() const { return items_; }
  operator const std::vector<T>&() const { return items_; }  // NOLINT: a read of the list
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T* data() const { return items_.data(); }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // For writing: each takes a new stamp.
  std::vector<T>& edit() {
    stamp_ = next_stamp();
    return items_;
  }
  T& operator[](std::size_t i) { return edit()[i]; }
  T& front() { return edit().front(); }
  T& back() { return edit().back(); }
  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  void push_back(T item) { edit().push_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  template <class... Args>
  iterator insert(Args&&... args) {
    return edit().insert(std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator erase(Args&&... args) {
    return edit().erase(std::forward<Args>(args)...);
  }
  void clear() { edit().clear(); }

 private:
  static std::uint64_t next_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::vector<T> items_;
  std::uint64_t stamp_ = next_stamp();
};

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

template <class Record>
Record* find_listed(StampedList<Record>& list, std::string_view id) {
  return find_listed(list.edit(), id);
}

template <class Record>
const Record* find_listed(const StampedList<Record>& list, std::string_view id) {
  return find_listed(list.items(), id);
}

template <class Record>
void replace_or_append(StampedList<Record>& list, Record record) {
  replace_or_append(list.edit(), std::move(record));
}

// A lasting index of a list's records by id, for lookups made again and again (the poll looks
// up the delivery of every session, with thousands of deliveries listed). `sync` brings it up
// to date: a list with the stamp it had then costs nothing; otherwise it compares the listed
// ids, in order, with those it indexed and rebuilds only when they differ.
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

  void sync(const StampedList<Record>& list) {
    // A list with the stamp it had when indexed is that list still.
    if (list.stamp() == stamp_) return;
    stamp_ = list.stamp();
    if (indexes(list.items())) return;
    positions_.clear();
    ids_.clear();
    ids_.reserve(list.size());
    for (const Record& r : list.items()) ids_.push_back(r.id);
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

  std::uint64_t stamp_ = 0;  // of the list last synced; none is 0
  std::vector<std::string> ids_;
  // The ids come from the service: hashed with the secret key, so they cannot be chosen to
  // share a bucket.
  std::unordered_map<std::string_view, std::size_t, TextHash> positions_;
};

}  // namespace reelhaul
