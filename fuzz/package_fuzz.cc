// A package's XML documents through the whole package check and the reading of its facts.
//
// Input: files separated by a line "=====" (kFileSeparator); each file begins with a line
// holding its package path, optionally followed by a tab and a declared size (the file is then
// empty on disk but scanned with that size, standing for a large asset). At most 16 files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dcp_validation/package_check.h"
#include "dcp_validation/package_facts.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kFileSeparator = "\n=====\n";
constexpr std::size_t kMaxFiles = 16;

const std::filesystem::path& work_folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("reelhaul-package-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  // Removed when the program returns from main (the replay does); registered once the path
  // exists, so that it runs before the path is destroyed.
  static const int removal = std::atexit([] { std::filesystem::remove_all(work_folder()); });
  (void)removal;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  dcp::ScannedSizes sizes;
  dcp::ScannedLocations locations;
  std::size_t index = 0;
  while (!input.empty() && index < kMaxFiles) {
    const std::size_t end = input.find(kFileSeparator);
    std::string_view chunk = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view()
                                          : input.substr(end + kFileSeparator.size());
    const std::size_t line_end = chunk.find('\n');
    std::string_view header = chunk.substr(0, line_end);
    const std::string_view content =
        line_end == std::string_view::npos ? std::string_view() : chunk.substr(line_end + 1);
    std::uint64_t declared = content.size();
    bool has_declared = false;
    if (const auto tab = header.find('\t'); tab != std::string_view::npos) {
      const std::string digits(header.substr(tab + 1, 12));
      declared = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') break;
        declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
        has_declared = true;
      }
      header = header.substr(0, tab);
    }
    if (header.empty() || sizes.contains(std::string(header))) continue;
    const auto location = work_folder() / ("f" + std::to_string(index++));
    std::ofstream(location, std::ios::binary | std::ios::trunc)
        .write(content.data(), has_declared ? 0 : static_cast<std::streamsize>(content.size()));
    sizes.emplace(std::string(header), has_declared ? declared : content.size());
    locations.emplace(std::string(header), location);
  }

  auto hashes = dcp::check_package(sizes, locations, {});
  if (hashes) {
    for (const auto& [path, digest] : *hashes) FUZZ_CHECK(sizes.contains(path));
  }
  std::vector<ManifestFile> files;
  for (const auto& [path, bytes] : sizes) files.push_back({path, bytes});
  const DcpFacts facts = dcp::inspect_compositions(files, locations, "folder");
  FUZZ_CHECK(facts.versions.size() <= 2);
  return 0;
}
