/*
 * Scans a source folder and builds the list of files to send. walk_folder maps every non-directory
 * entry under its package path. It marks collisions, non-regular entries and system file names,
 * and keeps paths it cannot turn into package paths. choose_candidates reuses the files the state
 * database recorded, or else those the package's asset map locates. scan_source checks each
 * candidate, then records its size and modification time or compares them with the recorded ones.
 * Whatever is left unclaimed becomes the ignored list, which report_scan_leftovers prints and
 * sends as events.
 */
#include "transfer/source_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <system_error>

#include "dcp_validation/asset_path.h"
#include "dcp_validation/assetmap.h"
#include "transfer/arrival_check.h"
#include "transfer/log_text.h"
#include "transfer/path_text.h"

namespace reelhaul {
namespace {

// The most paths one Ignored or InCloud event carries. The full count travels beside them.
constexpr std::size_t kReportedPaths = 20;

// What the walk learned about one package path. It keeps the first entry found for it, whether
// that entry is regular, whether a later entry mapped to the same path, and whether its last
// component is a system file name.
struct ScanEntry {
  std::filesystem::path location;
  bool regular = false;
  bool collided = false;
  bool system_file = false;
};

using ScanMap = std::map<std::string, ScanEntry>;

// Compares ASCII case-insensitively, so "THUMBS.DB" equals "Thumbs.db". Other bytes must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::unexpected<Error> system_error(const std::filesystem::path& path, int err) {
  return fail(path.string() + ": " + std::strerror(err));
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The paths as one log text: joined only as far as the log shows of it, a list of a hundred
// thousand stray files being no reason for a line of megabytes.
std::string joined_log_text(const std::vector<std::string>& paths) {
  std::string joined;
  // The size is checked before each append, so the text may pass kQuotedReceiverTextBytes by one
  // path. log_text then cuts it.
  for (std::size_t i = 0; i < paths.size() && joined.size() <= kQuotedReceiverTextBytes; ++i) {
    if (i > 0) joined += ", ";
    joined += paths[i];
  }
  return log_text(joined);
}

// Keeps the first kReportedPaths paths: 50 paths give 20, and 5 give all 5.
std::vector<std::string> first_paths(const std::vector<std::string>& paths) {
  return std::vector<std::string>(paths.begin(),
                                  paths.begin() + std::min(paths.size(), kReportedPaths));
}

// Step one of the scan: every entry of the folder under its package path.
Status walk_folder(const std::filesystem::path& folder, const PauseFlag& pause, ScanMap& map,
                   std::vector<std::string>& unreadable) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail(folder.string() + ": " + ec.message());
  // increment reports errors in ec instead of throwing. Such an error is caught at the top of the
  // next round, or by the check after the loop if iteration ended.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail("Cannot read " + it->path().string() + ": " + ec.message());
    if (auto s = check_pause(pause); !s) return s;
    const fs::directory_entry& entry = *it;
    // symlink_status does not follow links, so a link to a directory is mapped as an entry and is
    // not walked into.
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return fail("Cannot read " + entry.path().string() + ": " + ec.message());
    if (fs::is_directory(st)) {
      std::string name = entry.path().filename().native();
      // A skipped folder is passed over without being descended. lost+found is skipped only
      // directly under the folder.
      if (is_skipped_folder_name(name) || (it.depth() == 0 && is_skipped_root_folder_name(name))) {
        it.disable_recursion_pending();
      }
      continue;
    }
    fs::path relative = entry.path().lexically_relative(folder);
    auto components = dcp::package_path_components(relative);
    // Paths that package_path_components rejects are kept, with backslashes made slashes, and are
    // later listed as ignored.
    if (!components) {
      std::string text = lossy_utf8(relative.native());
      std::replace(text.begin(), text.end(), '\\', '/');
      unreadable.push_back(std::move(text));
      continue;
    }
    std::string package_path = join(*components, "/");
    // The first entry for a package path wins. A later one only marks the path collided, which
    // refuses it if it becomes a candidate.
    auto [pos, inserted] = map.try_emplace(package_path);
    if (!inserted) {
      pos->second.collided = true;
      continue;
    }
    pos->second.location = entry.path();
    pos->second.regular = fs::is_regular_file(st);
    pos->second.system_file =
        is_system_file_name(components->empty() ? std::string() : components->back());
  }
  if (ec) return fail(folder.string() + ": " + ec.message());
  return {};
}

Result<std::vector<std::string>> choose_candidates(StateDb& state, const ScanMap& map,
                                                   const EventSink& sink) {
  auto recorded = state.file_paths();
  if (!recorded) return std::unexpected(recorded.error());
  // Once files are recorded, every later scan reuses that set, and each recorded path must still
  // be in the folder.
  if (!recorded->empty()) {
    for (const std::string& path : *recorded) {
      if (!map.contains(path)) return fail("A file from the original source folder is missing");
    }
    return std::move(*recorded);
  }
  dcp::ScannedLocations regular;
  for (const auto& [path, entry] : map) {
    // Only regular entries without collisions are offered to locate_package.
    if (entry.regular && !entry.collided) regular.emplace(path, entry.location);
  }
  auto located = dcp::locate_package(regular);
  if (!located) {
    if (sink) {
      sink(TransferEvent::ValidationFailed{located.error().own_message(), ValidationStage::Source});
    }
    return std::unexpected(located.error());
  }
  // Every located path must be in the map. The first one missing is reported to the sink and fails
  // the scan.
  for (const std::string& path : *located) {
    if (!map.contains(path)) {
      std::string message = "Fichier manquant : " + path;
      if (sink) sink(TransferEvent::ValidationFailed{message, ValidationStage::Source});
      return fail(message);
    }
  }
  return std::vector<std::string>(located->begin(), located->end());
}

}  // namespace

bool is_skipped_folder_name(std::string_view name) {
  return name == ".Trashes" || name == ".fseventsd" || name == "$RECYCLE.BIN" ||
         name == ".Spotlight-V100" || name == ".TemporaryItems" ||
         name == "System Volume Information";
}

bool is_skipped_root_folder_name(std::string_view name) {
  return is_skipped_folder_name(name) || name == "lost+found";
}

// ".DS_Store" must match exactly, while "Thumbs.db" and "desktop.ini" match in any ASCII case.
bool is_system_file_name(std::string_view name) {
  return (name.size() > 1 && name.starts_with("._")) || name == ".DS_Store" ||
         ascii_iequal(name, "Thumbs.db") || ascii_iequal(name, "desktop.ini");
}

Result<SourceStat> stat_source(const std::filesystem::path& location) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the regular-file check below.
  if (::lstat(location.c_str(), &st) != 0) return system_error(location, errno);
  if (!S_ISREG(st.st_mode)) return fail("Source must remain a regular file: " + location.string());
  // Nanoseconds must stay within 0 to 999999999 for the padding below to give exactly nine digits.
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec > 999'999'999) {
    return fail(location.string() + ": invalid timestamp");
  }
  if (st.st_mtim.tv_sec < 0) {
    return fail(location.string() + ": modification time is before 1970");
  }
  // The text is the decimal count of nanoseconds since 1970. For example, 1700000000 s and 5000 ns
  // give "1700000000" + "000005000". At second zero only the nanoseconds are written, so the text
  // has no leading zeros.
  std::string modified;
  if (st.st_mtim.tv_sec == 0) {
    modified = std::to_string(st.st_mtim.tv_nsec);
  } else {
    std::string nanos = std::to_string(st.st_mtim.tv_nsec);
    modified = std::to_string(st.st_mtim.tv_sec) + std::string(9 - nanos.size(), '0') + nanos;
  }
  return SourceStat{static_cast<std::uint64_t>(st.st_size), std::move(modified)};
}

Status recheck_source(const std::filesystem::path& location, std::uint64_t size,
                      std::string_view modified) {
  auto now = stat_source(location);
  if (!now) return std::unexpected(now.error());
  // Both the size and the modification text must equal the recorded ones.
  if (now->size != size || now->modified != modified) {
    return fail("Source changed during transfer: " + location.string());
  }
  return {};
}

bool is_cloud_placeholder(const std::filesystem::path&) {
  return false;
}

// Counts and sums the send-list files whose location is a placeholder. Files missing from
// locations are skipped.
CloudPlaceholders find_cloud_placeholders(const std::vector<ManifestFile>& send_list,
                                          const dcp::ScannedLocations& locations) {
  CloudPlaceholders found;
  for (const ManifestFile& file : send_list) {
    auto it = locations.find(file.path);
    if (it != locations.end() && is_cloud_placeholder(it->second)) {
      found.paths.push_back(file.path);
      found.bytes += file.size;
    }
  }
  return found;
}

dcp::ScannedSizes SourceScan::sizes() const {
  dcp::ScannedSizes sizes;
  for (const ManifestFile& f : send_list) sizes.emplace(f.path, f.size);
  return sizes;
}

std::uint64_t SourceScan::total_bytes() const {
  std::uint64_t total = 0;
  for (const ManifestFile& f : send_list) total += f.size;
  return total;
}

Result<SourceScan> scan_source(const std::filesystem::path& folder, StateDb& state,
                               const PauseFlag& pause, const EventSink& sink) {
  ScanMap map;
  std::vector<std::string> unreadable;
  if (auto s = walk_folder(folder, pause, map, unreadable); !s) return std::unexpected(s.error());

  auto candidates = choose_candidates(state, map, sink);
  if (!candidates) return std::unexpected(candidates.error());

  SourceScan scan;
  for (const std::string& path : *candidates) {
    if (auto s = check_pause(pause); !s) return std::unexpected(s.error());
    // Extracting each candidate leaves in the map only what the scan did not take. A path listed
    // twice is not found the second time and fails.
    auto node = map.extract(path);
    if (node.empty()) return fail("Missing source file");
    const ScanEntry& entry = node.mapped();
    struct stat st {};
    // Checked again with lstat at this point, so a symbolic link is named as such before the
    // general regular-file error.
    if (::lstat(entry.location.c_str(), &st) != 0) return system_error(entry.location, errno);
    if (S_ISLNK(st.st_mode)) {
      return fail("Symbolic links are not supported: " + entry.location.string());
    }
    if (!entry.regular) return fail("Only regular files are supported");
    if (entry.collided) return fail("File names collide after Unicode normalization");
    if (auto s = dcp::check_asset_path(path); !s) return std::unexpected(s.error());
    scan.locations.emplace(path, entry.location);
    auto now = stat_source(entry.location);
    if (!now) return std::unexpected(now.error());
    auto record = state.file_record(path);
    if (!record) return std::unexpected(record.error());
    // A first sighting stores the size and time. Every later scan must find the same pair, so a
    // file changed between runs stops the transfer.
    if (!record->has_value()) {
      if (auto s = state.insert_file(path, static_cast<std::int64_t>(now->size), now->modified);
          !s) {
        return std::unexpected(s.error());
      }
    } else if (static_cast<std::uint64_t>((*record)->size) != now->size ||
               (*record)->modified != now->modified) {
      return fail("Source changed since the first scan: " + path);
    }
    // Each file is reported as fully listed, with its size given as both done and total.
    if (sink) sink(TransferEvent::ListingProgress{path, now->size, now->size});
    scan.send_list.push_back(ManifestFile{path, now->size});
  }

  if (scan.send_list.empty()) return fail("The selected folder contains no files");
  // Sorts by package path, so the send order does not depend on the order of the candidates.
  std::stable_sort(scan.send_list.begin(), scan.send_list.end(),
                   [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
  scan.ignored = std::move(unreadable);
  // Leftovers that are not system files join the ignored list, and system files are dropped
  // silently.
  for (const auto& [path, entry] : map) {
    if (!entry.system_file) scan.ignored.push_back(path);
  }
  std::sort(scan.ignored.begin(), scan.ignored.end());
  return scan;
}

void report_scan_leftovers(const SourceScan& scan, const EventSink& sink) {
  // Each list is printed as one cut, escaped line. The event gets only its first kReportedPaths
  // paths, plus the full count.
  if (!scan.ignored.empty()) {
    std::cout << "Ignored, not listed in the ASSETMAP (" << scan.ignored.size()
              << "): " << joined_log_text(scan.ignored) << "\n";
    if (sink) sink(TransferEvent::Ignored{first_paths(scan.ignored), scan.ignored.size()});
  }
  CloudPlaceholders cloud = find_cloud_placeholders(scan.send_list, scan.locations);
  if (!cloud.paths.empty()) {
    std::cout << "Not on this computer yet, downloaded while read (" << cloud.paths.size()
              << "): " << joined_log_text(cloud.paths) << "\n";
    if (sink)
      sink(TransferEvent::InCloud{first_paths(cloud.paths), cloud.paths.size(), cloud.bytes});
  }
}

}  // namespace reelhaul
