/*
 * Reads ASSETMAP and VOLINDEX documents into plain package paths and ids, for the package check
 * and for the facts gathered about a package. Each chunk path is validated with check_asset_path,
 * then joined to the ASSETMAP's own folder through sibling_path, so it can be looked up in the
 * scanned maps. read_assetmap is the shared parser, and locate_package and assetmap_contents build
 * on it. Each call parses its document afresh.
 */
#include "dcp_validation/assetmap.h"

#include "dcp_validation/asset_path.h"
#include "dcp_validation/package_xml.h"
#include "lib/unicode.h"

namespace reelhaul::dcp {
namespace {

// Text after the last '/', or the whole path when there is none: "dcp/ASSETMAP" gives "ASSETMAP".
std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Text before the last '/', or empty when there is none: "dcp/reel1/ASSETMAP" gives "dcp/reel1".
std::string_view folder_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool is_assetmap_name(std::string_view path) {
  const auto last = last_component(path);
  return last == "ASSETMAP" || last == "ASSETMAP.xml";
}

// Example: ("dcp/reel1/ASSETMAP", "video.mxf") gives "dcp/reel1/video.mxf". A document at the
// package root gives `name` unchanged. Only the folder part has its backslashes turned into '/'.
std::string sibling_path(std::string_view document_path, std::string_view name) {
  const auto folder = folder_part(document_path);
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  out += '/';
  out += name;
  return out;
}

std::string normalize_asset_id(std::string_view id) {
  std::string out(trim_white_space(id));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // This runs after lower-casing, so "URN:UUID:ABC" also loses its prefix and gives "abc".
  if (out.starts_with("urn:uuid:")) out.erase(0, 9);
  return out;
}

Result<std::vector<AssetmapAsset>> read_assetmap(std::string_view assetmap_path,
                                                 const std::filesystem::path& location) {
  auto doc = read_package_xml(location, "AssetMap");
  if (!doc) return std::unexpected(doc.error());
  auto list = unique_child(doc->root(), "AssetList");
  if (!list) return std::unexpected(list.error());
  std::vector<AssetmapAsset> assets;
  std::size_t chunk_count = 0;
  // Each Asset must have a single ChunkList. An error in any asset fails the whole read.
  for (const XmlElement& asset : children_named(*list, "Asset")) {
    AssetmapAsset entry;
    auto chunks = unique_child(asset, "ChunkList");
    if (!chunks) return std::unexpected(chunks.error());
    for (const XmlElement& chunk : children_named(*chunks, "Chunk")) {
      auto path = child_text(chunk, "Path");
      if (!path) return std::unexpected(path.error());
      // Every chunk path is validated before it is joined, so an empty component, ".." or a device
      // name never becomes a package path.
      if (auto st = check_asset_path(*path); !st) return std::unexpected(st.error());
      entry.paths.push_back(sibling_path(assetmap_path, *path));
    }
    // The limit counts chunks across all assets together and is tested after each asset. Reading
    // stops at the first asset that takes the total past kMaxAssetmapChunks.
    chunk_count += entry.paths.size();
    if (chunk_count > kMaxAssetmapChunks) return fail("Invalid ASSETMAP asset count");
    // A missing Id leaves entry.id empty, while a malformed Id fails the read.
    auto id = optional_child_text(asset, "Id");
    if (!id) return std::unexpected(id.error());
    if (*id) entry.id = normalize_asset_id(**id);
    assets.push_back(std::move(entry));
  }
  return assets;
}

// One unreadable ASSETMAP fails the whole search, even when the others read fine. Chunk paths are
// added whether or not they were scanned, and the set drops duplicates between packages.
Result<std::set<std::string>> locate_package(const ScannedLocations& locations) {
  std::set<std::string> result;
  bool found = false;
  for (const auto& [path, location] : locations) {
    if (!is_assetmap_name(path)) continue;
    found = true;
    result.insert(path);
    // A VOLINDEX is added only when it was scanned, under either spelling.
    for (const char* name : {"VOLINDEX", "VOLINDEX.xml"}) {
      auto volindex = sibling_path(path, name);
      if (locations.contains(volindex)) result.insert(std::move(volindex));
    }
    auto assets = read_assetmap(path, location);
    if (!assets) {
      return fail("ASSETMAP illisible : " + path + " (" + assets.error().own_message() + ")");
    }
    for (auto& asset : *assets) {
      for (auto& chunk : asset.paths) result.insert(std::move(chunk));
    }
  }
  if (!found) return fail("Aucun ASSETMAP ou ASSETMAP.xml trouvé.");
  return result;
}

std::vector<std::string> volindex_siblings(std::string_view assetmap_path,
                                           const ScannedSizes& sizes) {
  std::vector<std::string> out;
  for (const char* name : {"VOLINDEX", "VOLINDEX.xml"}) {
    auto path = sibling_path(assetmap_path, name);
    if (sizes.contains(path)) out.push_back(std::move(path));
  }
  return out;
}

Status check_volindex(std::string_view volindex_path, const std::filesystem::path& location) {
  auto doc = read_package_xml(location, "VolumeIndex");
  if (!doc) {
    return std::unexpected(
        Error::caused_by("Invalid VOLINDEX: " + std::string(volindex_path), doc.error()));
  }
  auto index = child_text(doc->root(), "Index");
  // A missing Index and any value other than 1 give the same refusal.
  if (!index) return fail("VOLINDEX must have Index 1");
  auto value = parse_declared_number(*index);
  if (!value || *value != 1) return fail("VOLINDEX must have Index 1");
  return {};
}

// Unlike read_assetmap, a missing location or a failed read yields nothing rather than an error.
std::optional<AssetmapContents> assetmap_contents(const ScannedLocations& locations,
                                                  std::string_view assetmap_path) {
  const auto it = locations.find(std::string(assetmap_path));
  if (it == locations.end()) return std::nullopt;
  auto assets = read_assetmap(assetmap_path, it->second);
  if (!assets) return std::nullopt;
  AssetmapContents contents;
  for (auto& asset : *assets) {
    // An asset without an Id adds the empty string to ids.
    contents.ids.insert(std::move(asset.id));
    for (auto& path : asset.paths) contents.paths.insert(std::move(path));
  }
  return contents;
}

std::optional<std::string> assetmap_annotation(const ScannedLocations& locations,
                                               std::string_view assetmap_path) {
  const auto it = locations.find(std::string(assetmap_path));
  if (it == locations.end()) return std::nullopt;
  auto doc = read_package_xml(it->second, "AssetMap");
  if (!doc) return std::nullopt;
  auto annotations = children_named(doc->root(), "AnnotationText");
  if (annotations.empty()) return std::nullopt;
  // Only the root's first AnnotationText is used; later ones are ignored.
  std::string_view text = annotations.front().text();
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Example: "dcp/reel1/ASSETMAP" gives "reel1". A path without '/' has no folder and gives nothing,
// and so does a folder name that is not UTF-8.
std::optional<std::string> folder_name(std::string_view path) {
  const auto folder = folder_part(path);
  if (folder.empty()) return std::nullopt;
  const auto name = last_component(folder);
  if (name.empty() || !is_utf8(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace reelhaul::dcp
