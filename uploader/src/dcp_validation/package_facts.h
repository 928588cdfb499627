// What a package is, read from its composition playlists: kind, content kinds, languages,
// running times, OV or VF, and a title.
#pragma once

#include <string_view>
#include <vector>

#include "dcp_validation/scanned_files.h"
#include "lib/transfer_contract.h"

namespace reelhaul::dcp {

// Reads the facts of the package made of `files` (sorted by package path: every file its
// ASSETMAPs list, with the ASSETMAPs and VOLINDEX files). `folder_name` is the last component
// of the chosen source folder, or empty. Never fails: whatever cannot be read is left out.
// dcp_bytes is left 0 for the caller to fill.
DcpFacts inspect_compositions(const std::vector<ManifestFile>& files,
                              const ScannedLocations& locations, std::string_view folder_name);

}  // namespace reelhaul::dcp
