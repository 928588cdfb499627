// The project's JSON value type. Objects keep their members in insertion order, so records
// with a fixed layout are written in their declared order.
#pragma once

#include <nlohmann/json.hpp>

namespace reelhaul {

using Json = nlohmann::ordered_json;

}  // namespace reelhaul
