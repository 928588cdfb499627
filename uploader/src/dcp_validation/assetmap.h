// Finding and reading a folder's ASSETMAPs and VOLINDEX files.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dcp_validation/scanned_files.h"
#include "lib/error.h"

namespace reelhaul::dcp {

inline constexpr std::size_t kMaxAssetmapChunks = 100'000;

struct AssetmapAsset {
  std::string id;                  // normalize_asset_id of Id; empty when absent
  std::vector<std::string> paths;  // package paths of its chunks, in document order
  bool operator==(const AssetmapAsset&) const = default;
};

// Whether the last component of `path` is exactly "ASSETMAP" or "ASSETMAP.xml".
bool is_assetmap_name(std::string_view path);

// The package path of `name`, written in the document at `document_path`: relative to the
// document's folder.
std::string sibling_path(std::string_view document_path, std::string_view name);

// Trimmed, ASCII-lower-cased, without one leading "urn:uuid:".
std::string normalize_asset_id(std::string_view id);

// The assets of the ASSETMAP at `location` (its package path is `assetmap_path`), read
// leniently: only the chunk paths and ids.
Result<std::vector<AssetmapAsset>> read_assetmap(std::string_view assetmap_path,
                                                 const std::filesystem::path& location);

// Every ASSETMAP, the VOLINDEX files beside them and every chunk path they list.
Result<std::set<std::string>> locate_package(const ScannedLocations& locations);

// "VOLINDEX" then "VOLINDEX.xml" beside the ASSETMAP, those that were scanned.
std::vector<std::string> volindex_siblings(std::string_view assetmap_path,
                                           const ScannedSizes& sizes);

// Success when the VOLINDEX at `location` is a VolumeIndex whose Index is 1.
Status check_volindex(std::string_view volindex_path, const std::filesystem::path& location);

struct AssetmapContents {
  std::set<std::string> ids;    // normalized asset ids
  std::set<std::string> paths;  // chunk package paths
};
// What read_assetmap finds, or nothing when the ASSETMAP has no location or cannot be read.
std::optional<AssetmapContents> assetmap_contents(const ScannedLocations& locations,
                                                  std::string_view assetmap_path);

// The trimmed text of the root's first AnnotationText, when there is one and it is not empty.
std::optional<std::string> assetmap_annotation(const ScannedLocations& locations,
                                               std::string_view assetmap_path);

// The last component of the folder part of `path` (reel1 for dcp/reel1/ASSETMAP).
std::optional<std::string> folder_name(std::string_view path);

}  // namespace reelhaul::dcp
