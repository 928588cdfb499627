// Finds texts kept in a list that only grows at its end (the keys of an object being read, the
// distinct values collected so far) by their bytes, in constant time on average, so that
// readers stay linear on hostile input of hundreds of thousands of distinct texts.
//
// The texts come from outside (documents of the services, messages of the page, files of the
// data folder), so their hash is SipHash-1-3 under a secret key drawn once per process: texts
// cannot be chosen to collide, as they can under the standard library's fixed hash (a hundred
// thousand such keys made an object's reading quadratic: half a minute instead of a quarter
// of a second).
//
// The index holds positions, never pointers, so the list may move as it grows; the caller
// gives a function from a position to the text there. Short lists are searched in place
// (no memory at all); from kIndexFrom entries on, an open-addressing table of positions and
// their texts' hashes is kept, so a probe or a growth reads a text only when its hash matches.
// Not thread-safe: one owner, like the list it indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/siphash.h"

namespace reelhaul {

// The key of every text index of the process: 128 bits from the system's random source, drawn
// at the first call. Thread-safe.
struct SipKey {
  std::uint64_t k0 = 0, k1 = 0;
};
const SipKey& text_index_key();

// The hash of a text from outside for the standard library's unordered containers: SipHash-1-3
// under `text_index_key()`, for the reason above. Transparent, so that a container keyed by
// std::string is looked up by a string_view with std::equal_to<> and no copy.
//
// Not noexcept on purpose: libstdc++ then keeps each node's hash beside it, so that a rehash
// or a walk along a bucket compares stored hashes instead of hashing every text again (as it
// does for std::hash of strings, which it marks slow).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const;
};

class TextIndex {
 public:
  static constexpr std::size_t kIndexFrom = 16;

  // An empty index with room for `size` entries, for a caller that knows how many it will
  // record: its table is made once, not grown (every entry placed again) on the way.
  static TextIndex with_room_for(std::size_t size) {
    TextIndex index;
    if (size >= kIndexFrom) index.slots_.assign(first_capacity(size), Slot{});
    return index;
  }

  // The hash an index keeps of `text`: the same in every index of the process, so that a text
  // hashed once can be looked up in another index (`find` and `find_or_add` with a code)
  // without being hashed again.
  static std::uint32_t code_of(std::string_view text) { return hash(text); }

  // Asks the processor for the part of the table where a text with this code is looked up
  // first, for a caller that looks up many texts in turn and hashes them a few texts ahead.
  // Changes nothing.
  void prefetch(std::uint32_t code) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[code & (slots_.size() - 1)]);
  }

  // The position of `text` among the `size` entries recorded so far, or none.
  template <class TextAt>
  std::optional<std::size_t> find(std::string_view text, std::size_t size, TextAt text_at) const {
    return find_with(text, size, text_at, [text] { return hash(text); });
  }
  // The same, `code` being `code_of(text)`.
  template <class TextAt>
  std::optional<std::size_t> find(std::string_view text, std::uint32_t code, std::size_t size,
                                  TextAt text_at) const {
    return find_with(text, size, text_at, [code] { return code; });
  }

  // `find` and `add` in one probe: the position of `text` among the `size` entries recorded
  // so far; or none, and then `text` is recorded as entry `size`, which the caller appends to
  // its list (`text_at` is asked only for the entries already there).
  template <class TextAt>
  std::optional<std::size_t> find_or_add(std::string_view text, std::size_t size, TextAt text_at) {
    return find_or_add_with(text, size, text_at, [text] { return hash(text); });
  }
  // The same, `code` being `code_of(text)`.
  template <class TextAt>
  std::optional<std::size_t> find_or_add(std::string_view text, std::uint32_t code,
                                         std::size_t size, TextAt text_at) {
    return find_or_add_with(text, size, text_at, [code] { return code; });
  }

  // Records the entry at `position`, which is the list's last (size = position + 1).
  template <class TextAt>
  void add(std::size_t position, TextAt text_at) {
    const std::size_t size = position + 1;
    if (slots_.empty()) {
      if (size < kIndexFrom) return;
      slots_.assign(first_capacity(size), Slot{});
      for (std::size_t i = 0; i < size; ++i) place(i, hash(text_at(i)));
      return;
    }
    if (size * 2 > slots_.size()) grow(size);
    place(position, hash(text_at(position)));
  }

 private:
  struct Slot {
    std::uint32_t entry = 0;  // position + 1; 0 is an empty slot
    std::uint32_t code = 0;   // the text's hash
  };

  // `find`, where `code()` gives the text's hash, asked only when the table is searched.
  template <class TextAt, class Code>
  std::optional<std::size_t> find_with(std::string_view text, std::size_t size, TextAt text_at,
                                       Code code_of_text) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < size; ++i) {
        if (text_at(i) == text) return i;
      }
      return std::nullopt;
    }
    const std::uint32_t code = code_of_text();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = code & mask;; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.entry == 0) return std::nullopt;
      // The stored hash spares reading a text that cannot match.
      if (s.code == code && text_at(s.entry - 1) == text) return s.entry - 1;
    }
  }

  // `find_or_add`, likewise.
  template <class TextAt, class Code>
  std::optional<std::size_t> find_or_add_with(std::string_view text, std::size_t size,
                                              TextAt text_at, Code code_of_text) {
    if (slots_.empty()) {
      if (auto found = find_with(text, size, text_at, code_of_text)) return found;
      if (size + 1 < kIndexFrom) return std::nullopt;
      slots_.assign(first_capacity(size + 1), Slot{});
      for (std::size_t i = 0; i < size; ++i) place(i, hash(text_at(i)));
      place(size, code_of_text());
      return std::nullopt;
    }
    const std::uint32_t code = code_of_text();
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = code & mask;
    for (;; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.entry == 0) break;
      if (s.code == code && text_at(s.entry - 1) == text) return s.entry - 1;
    }
    if ((size + 1) * 2 > slots_.size()) {
      grow(size + 1);
      place(size, code);
    } else {
      slots_[slot] = Slot{static_cast<std::uint32_t>(size + 1), code};
    }
    return std::nullopt;
  }

  // The size of a first table for `size` entries: at most half full.
  static std::size_t first_capacity(std::size_t size) {
    std::size_t capacity = 4 * kIndexFrom;
    while (size * 2 > capacity) capacity *= 2;
    return capacity;
  }
  static std::uint32_t hash(std::string_view text) {
    return static_cast<std::uint32_t>(TextHash{}(text));
  }
  // Grows the table to keep it at most half full with `size` entries, placing every entry
  // again by its stored hash: the texts are not read again.
  void grow(std::size_t size) {
    std::size_t capacity = slots_.size() * 2;
    while (size * 2 > capacity) capacity *= 2;
    std::vector<Slot> old(capacity, Slot{});
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.entry != 0) place(s.entry - 1, s.code);
    }
  }
  void place(std::size_t position, std::uint32_t code) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = code & mask;
    while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
    slots_[slot] = Slot{static_cast<std::uint32_t>(position + 1), code};
  }

  std::vector<Slot> slots_;
};

}  // namespace reelhaul
