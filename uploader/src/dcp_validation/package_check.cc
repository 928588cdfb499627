/*
 * Validates the packages in a scanned folder and collects the SHA-1 digests their packing lists
 * declare. check_package finds the ASSETMAPs, refuses two in one folder, and runs check_assetmap
 * on each. check_assetmap checks VolumeCount, the VOLINDEX files and every asset entry against the
 * scanned sizes. It then gives its map from asset id to package path to check_pkl for each PKL
 * that the ASSETMAP flags. All PKLs of all packages add to one PklHashes map, and every refusal
 * stops the check at once.
 */
#include "dcp_validation/package_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "dcp_validation/asset_path.h"
#include "dcp_validation/assetmap.h"
#include "dcp_validation/package_xml.h"
#include "dcp_validation/status_macros.h"
#include "lib/base64.h"

namespace reelhaul::dcp {
namespace {

// Text before the last '/', or empty at the package root; two ASSETMAPs with the same result share
// a folder.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Where a package's location is missing from the map (it never is for a scanned key), the
// read fails as a missing file would.
const std::filesystem::path& location_of(const ScannedLocations& locations,
                                         const std::string& path) {
  // This is a static so that the returned reference outlives the call.
  static const std::filesystem::path kNowhere;
  const auto it = locations.find(path);
  return it == locations.end() ? kNowhere : it->second;
}

// Reads one packing list into `hashes`, adding every path it lists to `covered`.
Status check_pkl(const std::string& pkl_path, const std::map<std::string, std::string>& id_map,
                 const ScannedSizes& sizes, const ScannedLocations& locations,
                 const PauseCheck& pause, PklHashes& hashes, std::set<std::string>& covered) {
  REELHAUL_TRY(pause_point(pause));
  auto doc = read_package_xml(location_of(locations, pkl_path), "PackingList");
  if (!doc) return std::unexpected(doc.error());
  auto list = unique_child(doc->root(), "AssetList");
  if (!list) return std::unexpected(list.error());
  std::set<std::string> ids;
  for (const XmlElement& asset : children_named(*list, "Asset")) {
    REELHAUL_TRY(pause_point(pause));
    auto id = child_text(asset, "Id");
    if (!id) return std::unexpected(id.error());
    // Ids must be unique within one packing list, compared as written.
    if (id->empty() || !ids.insert(*id).second) return fail("Empty or duplicate PKL asset ID");
    const auto found = id_map.find(*id);
    // Ids are matched against the ASSETMAP ids exactly, without normalize_asset_id, so
    // "urn:uuid:ABC" and "urn:uuid:abc" differ.
    if (found == id_map.end()) return fail("PKL asset missing from ASSETMAP");
    const std::string& path = found->second;

    auto size_text = child_text(asset, "Size");
    if (!size_text) return std::unexpected(size_text.error());
    auto size = parse_declared_number(*size_text);
    if (!size) return std::unexpected(size.error());
    // sizes.at cannot throw here, because check_assetmap puts a path in id_map only after finding
    // it in `sizes`.
    if (*size != sizes.at(path)) return fail("Taille incorrecte : " + path);

    // HashAlgorithm is optional. When present, there must be exactly one, and it must name SHA-1.
    if (!children_named(asset, "HashAlgorithm").empty()) {
      auto algorithm = unique_child(asset, "HashAlgorithm");
      if (!algorithm) return std::unexpected(algorithm.error());
      if (algorithm->attribute("Algorithm") != kSha1AlgorithmUri) {
        return fail("Unsupported PKL hash algorithm");
      }
    }

    auto hash_text = optional_child_text(asset, "Hash");
    if (!hash_text) return std::unexpected(hash_text.error());
    std::optional<Sha1Digest> digest;
    // An absent or empty Hash is stored as no digest, and verify_pkl_hashes refuses that later,
    // before it hashes anything.
    if (*hash_text && !(*hash_text)->empty()) {
      auto bytes = base64_decode(**hash_text);
      if (!bytes) return std::unexpected(Error::caused_by("Invalid PKL hash", bytes.error()));
      // The decoded hash must be exactly one SHA-1 digest long.
      if (bytes->size() != Sha1Digest{}.size()) return fail("Invalid PKL hash");
      digest.emplace();
      std::copy(bytes->begin(), bytes->end(), digest->begin());
    }

    // A path listed by several PKLs, in this package or another, must get the same digest each
    // time, or no digest each time.
    const auto [entry, inserted] = hashes.emplace(path, digest);
    if (!inserted && entry->second != digest) return fail("Conflicting PKL hashes: " + path);
    covered.insert(path);
  }
  // This is checked after the loop: a PKL with no asset, or with more than kMaxPackageAssets, is
  // refused.
  if (ids.empty() || ids.size() > kMaxPackageAssets) return fail("Invalid PKL asset count");
  return {};
}

// Checks the package described by one ASSETMAP and adds its digests to `hashes`.
Status check_assetmap(const std::string& assetmap_path, const ScannedSizes& sizes,
                      const ScannedLocations& locations, const PauseCheck& pause,
                      PklHashes& hashes) {
  REELHAUL_TRY(pause_point(pause));
  auto doc = read_package_xml(location_of(locations, assetmap_path), "AssetMap");
  if (!doc) return std::unexpected(doc.error());
  const XmlElement root = doc->root();

  // VolumeCount may be absent, but when present it must read as exactly 1.
  auto volume_count = optional_child_text(root, "VolumeCount");
  if (!volume_count) return std::unexpected(volume_count.error());
  if (*volume_count) {
    auto value = parse_declared_number(**volume_count);
    if (!value) return std::unexpected(value.error());
    if (*value != 1) return fail("Multi-volume packages are not supported");
  }
  REELHAUL_TRY(pause_point(pause));

  // At least one VOLINDEX must sit beside the ASSETMAP, and each one present must have Index 1.
  const auto volindexes = volindex_siblings(assetmap_path, sizes);
  if (volindexes.empty()) return fail("No VOLINDEX next to " + assetmap_path);
  for (const auto& volindex : volindexes) {
    REELHAUL_TRY(check_volindex(volindex, location_of(locations, volindex)));
  }

  auto list = unique_child(root, "AssetList");
  if (!list) return std::unexpected(list.error());
  std::map<std::string, std::string> id_map;  // id as written -> package path
  std::set<std::string> path_set;
  std::vector<std::string> pkl_paths;
  for (const XmlElement& asset : children_named(*list, "Asset")) {
    REELHAUL_TRY(pause_point(pause));
    auto id = child_text(asset, "Id");
    if (!id) return std::unexpected(id.error());
    // ASSETMAP ids are kept as written, so check_pkl must find them with the same spelling.
    if (id->empty() || id_map.contains(*id)) return fail("Empty or duplicate ASSETMAP asset ID");

    auto chunk_list = unique_child(asset, "ChunkList");
    if (!chunk_list) return std::unexpected(chunk_list.error());
    const auto chunks = children_named(*chunk_list, "Chunk");
    // Each asset must have exactly one Chunk, so segmented assets are refused outright.
    if (chunks.size() != 1) return fail("Segmented assets are not supported");
    const XmlElement& chunk = chunks.front();

    // VolumeIndex and Offset may be absent. When present they must be 1 and 0, which describe a
    // whole file in this single volume.
    for (const auto& [name, wanted] :
         {std::pair<const char*, std::uint64_t>{"VolumeIndex", 1}, {"Offset", 0}}) {
      auto text = optional_child_text(chunk, name);
      if (!text) return std::unexpected(text.error());
      if (!*text) continue;
      auto value = parse_declared_number(**text);
      if (!value) return std::unexpected(value.error());
      if (*value != wanted) return fail("Multi-volume or segmented assets are not supported");
    }

    auto chunk_path = child_text(chunk, "Path");
    if (!chunk_path) return std::unexpected(chunk_path.error());
    // The Path is validated before it is joined to the ASSETMAP's folder, and no two assets may
    // resolve to the same package path.
    REELHAUL_TRY(check_asset_path(*chunk_path));
    std::string path = sibling_path(assetmap_path, *chunk_path);
    if (!path_set.insert(path).second) return fail("Duplicate ASSETMAP asset path");

    const auto scanned = sizes.find(path);
    // Every asset must have been scanned, and a declared Length must equal the scanned size.
    if (scanned == sizes.end()) return fail("Fichier manquant : " + path);
    auto length = optional_child_text(chunk, "Length");
    if (!length) return std::unexpected(length.error());
    if (*length) {
      auto value = parse_declared_number(**length);
      if (!value) return std::unexpected(value.error());
      if (*value != scanned->second) return fail("Taille incorrecte : " + path);
    }

    auto flag = optional_child_text(asset, "PackingList");
    if (!flag) return std::unexpected(flag.error());
    if (*flag) {
      const std::string& f = **flag;
      // An empty flag, "1" or "true" marks a PKL, and "0" or "false" marks another asset; any
      // other value is refused.
      if (f.empty() || f == "1" || f == "true") {
        pkl_paths.push_back(path);
      } else if (f != "0" && f != "false") {
        return fail("Invalid PackingList flag");
      }
    }
    id_map.emplace(std::move(*id), std::move(path));
  }
  if (id_map.empty() || id_map.size() > kMaxPackageAssets) {
    return fail("Invalid ASSETMAP asset count");
  }
  if (pkl_paths.empty()) return fail("No PKL declared in ASSETMAP");

  // The PKLs are counted as covered from the start, since a packing list is not expected to list
  // itself. Each PKL then adds the paths it lists.
  std::set<std::string> covered(pkl_paths.begin(), pkl_paths.end());
  for (const auto& pkl : pkl_paths) {
    REELHAUL_TRY(check_pkl(pkl, id_map, sizes, locations, pause, hashes, covered));
  }
  // covered holds only ASSETMAP paths, so equality means every ASSETMAP asset is either a PKL or
  // listed in one.
  if (covered != path_set) return fail("ASSETMAP assets are missing from the PKL inventory");
  return {};
}

}  // namespace

Result<PklHashes> check_package(const ScannedSizes& sizes, const ScannedLocations& locations,
                                const PauseCheck& pause) {
  // ASSETMAPs are found by name among the scanned paths, at any depth.
  std::vector<std::string> assetmaps;
  for (const auto& [path, size] : sizes) {
    if (is_assetmap_name(path)) assetmaps.push_back(path);
  }
  if (assetmaps.empty()) return fail("Aucun ASSETMAP ou ASSETMAP.xml trouvé.");
  std::set<std::string_view> folders;
  for (const auto& path : assetmaps) {
    // The views point into `assetmaps`, which does not change afterwards. "ASSETMAP" and
    // "ASSETMAP.xml" in the same folder count as two.
    if (!folders.insert(folder_of(path)).second) {
      return fail("Multiple ASSETMAP files in the same package");
    }
  }
  PklHashes hashes;
  // Packages are checked one after another into the same digest map, and the first refusal ends
  // the check.
  for (const auto& path : assetmaps) {
    REELHAUL_TRY(check_assetmap(path, sizes, locations, pause, hashes));
  }
  return hashes;
}

}  // namespace reelhaul::dcp
