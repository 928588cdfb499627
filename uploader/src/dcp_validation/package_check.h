// Whether a scanned folder holds complete, consistent, single-volume packages, and the SHA-1
// digests their packing lists promise.
#pragma once

#include "dcp_validation/scanned_files.h"
#include "lib/error.h"

namespace reelhaul::dcp {

inline constexpr std::size_t kMaxPackageAssets = 100'000;

// The W3C XML Signature identifier of SHA-1, the only hash a packing list may name.
inline constexpr std::string_view kSha1AlgorithmUri = "http://www.w3.org/2000/09/xmldsig#sha1";

// Checks every package of the folder (one per ASSETMAP) and gives the packing lists' digests,
// or the first refusal. Reads only the ASSETMAPs, VOLINDEX files and PKLs, each through
// `locations`; a PauseRequested from `pause` is returned unchanged.
Result<PklHashes> check_package(const ScannedSizes& sizes, const ScannedLocations& locations,
                                const PauseCheck& pause);

}  // namespace reelhaul::dcp
