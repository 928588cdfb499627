#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reelhaul {

// Where a written View holds the elements of one of its long lists (the account's transfers
// and authorizations), so that its publisher can carry the unchanged ones over without reading
// them again. Each element has a token that is never given to another text: the same token
// means the same text (a new token may still come with an unchanged text). A new token is
// above every one given before, so that a row built again is known as new without a look-up.
struct WrittenList {
  std::string key;  // the member's name, without quotes
  std::size_t begin = 0;  // where its array starts ('[')
  std::size_t end = 0;    // one past its ']'
  std::vector<std::pair<std::size_t, std::size_t>> elements;  // offset and size of each
  std::vector<std::uint64_t> tokens;
  bool operator==(const WrittenList&) const = default;
};

}  // namespace reelhaul
