// The scan of the source folder: which files make up the package (on the first run, those the
// ASSETMAPs name; on later runs exactly the files the first run recorded, unchanged), the
// checks every file to send must pass, and the re-checks that keep a file that changes during
// a transfer from ever being sent as a mix of two versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "dcp_validation/scanned_files.h"
#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "transfer/state_db.h"

namespace reelhaul {

// System folders that are never entered below the root of the source folder.
bool is_skipped_folder_name(std::string_view name);
// "lost+found" at the root of an ext-formatted delivery drive is skipped likewise.
bool is_skipped_root_folder_name(std::string_view name);
// Last components of files that operating systems leave behind (._x, .DS_Store, Thumbs.db...).
bool is_system_file_name(std::string_view name);

struct SourceStat {
  std::uint64_t size = 0;
  std::string modified;  // nanoseconds since the Unix epoch, decimal
  bool operator==(const SourceStat&) const = default;
};

// Size and modification time of a regular file, without following a link.
Result<SourceStat> stat_source(const std::filesystem::path& location);
// Fails with "Source changed during transfer: " when the file's size or modification time
// is no longer the expected one.
Status recheck_source(const std::filesystem::path& location, std::uint64_t size,
                      std::string_view modified);

// Whether reading the file would first download it from a cloud drive; never on Linux.
bool is_cloud_placeholder(const std::filesystem::path& location);
struct CloudPlaceholders {
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;
};
CloudPlaceholders find_cloud_placeholders(const std::vector<ManifestFile>& send_list,
                                          const dcp::ScannedLocations& locations);

struct SourceScan {
  std::vector<ManifestFile> send_list;  // sorted by package path
  dcp::ScannedLocations locations;      // package path -> location, for the send list
  std::vector<std::string> ignored;     // sorted; files of the folder that are not sent
  dcp::ScannedSizes sizes() const;
  std::uint64_t total_bytes() const;
};

// Walks `folder` (canonical) and chooses and checks the files to send, recording them in the
// state database on a first run. Runs inside the caller's scan transaction.
Result<SourceScan> scan_source(const std::filesystem::path& folder, StateDb& state,
                               const PauseFlag& pause, const EventSink& sink);

// The reports after the scan: the ignored files and the files not yet on this computer, each
// as a line on standard output and an event.
void report_scan_leftovers(const SourceScan& scan, const EventSink& sink);

}  // namespace reelhaul
