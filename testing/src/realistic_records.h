// Records of the central service at the size a large distributor's account really has, for
// the tests, benchmarks and demo that load long lists: a delivery with a long title and
// recipient, three signed CDN addresses and a few lines of instructions (about 1.4 kB of JSON
// each), and the members and invitations of a large organisation.
#pragma once

#include <cstddef>
#include <string>

#include "lib/json.h"

namespace reelhaul::testing {

// Delivery number `n` (ids "e0e0e0e0-0000-4000-8000-" and twelve digits of `n`): every
// optional text filled, the partner's logo, the poster and the distributor's logo at signed
// addresses of about 200 bytes, a state among pending, received, failed and expired.
Json realistic_delivery(std::size_t n);

// Authorization number `n` (ids "a0a0a0a0-0000-4000-8000-" and twelve digits of `n`): active,
// in the personal organisation, with a partner's logo at a signed address and instructions.
Json realistic_authorization(std::size_t n);

// Member and invitation number `n` of an organisation, as GET .../members lists them.
Json realistic_member(std::size_t n);
Json realistic_member_invitation(std::size_t n);

// The text of a JSON array of `count` records made by `make`, written once.
std::string json_array_text(std::size_t count, Json (*make)(std::size_t));

}  // namespace reelhaul::testing
