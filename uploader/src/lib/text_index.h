// Finds texts kept in a list that only grows at its end (the keys of an object being read, the
// distinct values collected so far) by their bytes, in constant time on average, so that
// readers stay linear on hostile input of hundreds of thousands of distinct texts.
//
// The index holds positions, never pointers, so the list may move as it grows; the caller
// gives a function from a position to the text there. Short lists are searched in place
// (no memory at all); from kIndexFrom entries on, an open-addressing table of positions is
// kept. Not thread-safe: one owner, like the list it indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace reelhaul {

class TextIndex {
 public:
  static constexpr std::size_t kIndexFrom = 16;

  // The position of `text` among the `size` entries recorded so far, or none.
  template <class TextAt>
  std::optional<std::size_t> find(std::string_view text, std::size_t size, TextAt text_at) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < size; ++i) {
        if (text_at(i) == text) return i;
      }
      return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(text) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) return std::nullopt;
      if (text_at(entry - 1) == text) return entry - 1;
    }
  }

  // Records the entry at `position`, which is the list's last (size = position + 1).
  template <class TextAt>
  void add(std::size_t position, TextAt text_at) {
    const std::size_t size = position + 1;
    if (size < kIndexFrom) return;
    if (slots_.empty() || size * 2 > slots_.size()) {
      // Grow to keep the table at most half full, placing every entry again.
      std::size_t capacity = slots_.empty() ? 4 * kIndexFrom : slots_.size();
      while (size * 2 > capacity) capacity *= 2;
      slots_.assign(capacity, 0);
      for (std::size_t i = 0; i < size; ++i) place(i, text_at(i));
      return;
    }
    place(position, text_at(position));
  }

 private:
  static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  void place(std::size_t position, std::string_view text) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(text) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }

  std::vector<std::uint32_t> slots_;  // position + 1; 0 is an empty slot
};

}  // namespace reelhaul
