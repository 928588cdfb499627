// The JSON form of a package's facts, as kept in a saved status and sent to the central
// service.
#pragma once

#include "lib/json.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

// The facts as a JSON object holding "kind", "content_kinds", "audio_languages",
// "subtitle_languages", "durations" (numbers), "versions" ("ov"/"vf"), "dcp_bytes" and
// "title", each only when not empty (or not 0). Members are kept in ascending key order, so
// the object is written with its keys sorted; all-empty facts give {}.
Json dcp_facts_to_value(const DcpFacts& facts);

}  // namespace reelhaul
