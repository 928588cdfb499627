// Large documents built in memory for the tests that check a reader stays linear on hostile
// input. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul::testing {

// The key of member `index` in `distinct_key_object`: "k" and nine digits.
std::string distinct_key(std::size_t index);

// A JSON object of at least `bytes` bytes whose members all have distinct keys
// (`distinct_key(0)`, `distinct_key(1)`, ... in that order) and the member's index as value.
// `member_count` receives how many members it holds.
std::string distinct_key_object(std::size_t bytes, std::size_t* member_count = nullptr);

// `count` distinct keys of 23 ASCII bytes (some of them control characters, which JSON writes
// escaped) that all have the same std::hash<std::string_view> (libstdc++'s, on 64-bit
// machines): what a sender who knows the hash can send to a reader that uses it.
std::vector<std::string> std_hash_colliding_keys(std::size_t count);

// `count` distinct strings of 24 bytes in JSON's quotes, without a quote or a backslash
// inside, whose texts (quotes included) all have the same std::hash<std::string_view>: row
// texts of a View as a sender who knows the hash would aim for. Some hold control characters
// unescaped (texts a reader that only finds where values end takes as strings, not JSON).
std::vector<std::string> std_hash_colliding_json_strings(std::size_t count);

// `count` keys of 23 random ASCII letters, the same size as the colliding ones.
std::vector<std::string> random_keys(std::size_t count);

// `open`, then arrays nested as deep as `size` bytes allow ("[[[...]]]"), then `close`, then
// spaces up to exactly `size` bytes.
std::string nested_arrays(std::string_view open, std::string_view close, std::size_t size);

// A JSON object with `keys` in order, each with the value 0.
std::string object_of_keys(const std::vector<std::string>& keys);

// `open`, `count` copies of `item` separated by commas, `close`.
std::string repeated(std::string_view open, std::string_view item, std::string_view close,
                     std::size_t count);

// Exactly `size` bytes: `open`, as many copies of `item` as fit (separated by commas),
// `close`, then spaces.
std::string repeated_to_size(std::string_view open, std::string_view item, std::string_view close,
                             std::size_t size);

// Exactly `size` bytes: `open`, one JSON string of 'A' filling the room, `close`.
std::string long_text_to_size(std::string_view open, std::string_view close, std::size_t size);

}  // namespace reelhaul::testing
