// Large documents built in memory for the tests that check a reader stays linear on hostile
// input. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <string>

namespace reelhaul::testing {

// The key of member `index` in `distinct_key_object`: "k" and nine digits.
std::string distinct_key(std::size_t index);

// A JSON object of at least `bytes` bytes whose members all have distinct keys
// (`distinct_key(0)`, `distinct_key(1)`, ... in that order) and the member's index as value.
// `member_count` receives how many members it holds.
std::string distinct_key_object(std::size_t bytes, std::size_t* member_count = nullptr);

}  // namespace reelhaul::testing
