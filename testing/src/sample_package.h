// Small sample packages written into a folder, for tests of the package checks and of whole
// transfers.
//
//   TempDir dir;
//   SamplePackage pkg = SamplePackage::write(dir.path());        // one SMPTE CPL, one reel
//   ScannedFolder scan = pkg.scan();                              // sizes + locations maps
//   auto hashes = dcp::check_package(scan.sizes, scan.locations, {});
//
// Every file is real: the PKL carries true sizes and SHA-1 digests, so a fresh package passes
// every check. Damage it afterwards to show one refusal:
//   pkg.remove(pkg.asset_paths()[0]);                  // missing file
//   pkg.corrupt(path);                                 // same size, wrong hash
//   pkg.append_byte(path);                             // wrong size
//   pkg.replace_text(pkg.assetmap_path(), "<Path>a", "<Path>../a");   // any XML edit
//   pkg.overwrite(pkg.pkl_path(), "<PackingList>");    // malformed XML
// Those leave the ASSETMAP and PKL as they were. edit_document() edits a CPL or the PKL and
// updates the sizes and digests that describe it, so only the edit itself is wrong.
// replace_asset() changes a file's content and rewrites the ASSETMAP and PKL to match, so the
// package stays valid (for example to make a large file for a transfer test).
//
// Paths given to and returned by the methods are package paths relative to the root folder
// the package was written into (so "pkg/ASSETMAP" when the package's folder is "pkg").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dcp_validation/scanned_files.h"
#include "lib/transfer_contract.h"

namespace reelhaul::testing {

enum class DcpFlavor {
  Smpte,    // ASSETMAP.xml / VOLINDEX.xml, SMPTE namespaces, PKL with HashAlgorithm
  Interop,  // ASSETMAP / VOLINDEX, Interop namespaces, PKL without HashAlgorithm
};

struct SampleReel {
  std::uint64_t frames = 48;  // picture Duration
  std::string edit_rate = "24 1";
  std::string audio_language = "fr";  // empty: the reel has no sound track
  std::string subtitle_language;      // empty: the reel has no subtitle track
};

struct SampleCpl {
  std::string title = "Sample_FTR-1_F_FR-XX_51_2K";
  std::string content_kind = "feature";
  std::vector<SampleReel> reels = {SampleReel{}};
  // Asset ids the CPL references that the package does not hold, which makes it a VF.
  std::vector<std::string> external_ids;
};

struct SamplePackageSpec {
  DcpFlavor flavor = DcpFlavor::Smpte;
  std::string folder;  // package folder inside the root, "" for the root itself
  std::string annotation = "Sample package";
  std::vector<SampleCpl> cpls = {SampleCpl{}};
  std::size_t picture_bytes = 1000;  // size of each picture track
  std::size_t sound_bytes = 300;     // size of each sound and subtitle track
};

// A scanned folder as the package checks take it.
struct ScannedFolder {
  dcp::ScannedSizes sizes;
  dcp::ScannedLocations locations;
  // The same files as ManifestFile records, sorted by package path.
  std::vector<ManifestFile> files() const;
};

// Every regular file under `root`, keyed by its package path (components joined by "/").
ScannedFolder scan_folder(const std::filesystem::path& root);

class SamplePackage {
 public:
  // Writes the package described by `spec` under `root` (which may already hold other
  // packages or files). Aborts the test on a write failure.
  static SamplePackage write(const std::filesystem::path& root, SamplePackageSpec spec = {});

  const std::filesystem::path& root() const { return root_; }
  const SamplePackageSpec& spec() const { return spec_; }

  std::string assetmap_path() const;
  std::string volindex_path() const;
  std::string pkl_path() const;
  std::vector<std::string> cpl_paths() const;
  // The track files (picture, sound, subtitle), in the order the CPLs use them.
  std::vector<std::string> asset_paths() const;
  // Every file of the package: ASSETMAP, VOLINDEX, PKL, CPLs and tracks, sorted.
  std::vector<std::string> all_paths() const;
  // The asset id (with its "urn:uuid:" prefix) written for a package path.
  std::string id_of(const std::string& path) const;
  std::filesystem::path location(const std::string& path) const { return root_ / path; }

  // The root folder as the package checks see it.
  ScannedFolder scan() const { return scan_folder(root_); }

  // Damage (the ASSETMAP and PKL are left as they are):
  void remove(const std::string& path) const;
  void corrupt(const std::string& path) const;      // flips the first byte (an empty file
                                                    // gets one byte, so its size changes)
  void append_byte(const std::string& path) const;  // size one byte off
  void overwrite(const std::string& path, const std::string& content) const;
  // Replaces the first occurrence of `from` in the file; aborts the test when it is absent.
  void replace_text(const std::string& path, const std::string& from, const std::string& to) const;

  // Edits a document like replace_text, then updates the entries that describe it (its
  // Size and Hash in the PKL, its Length in the ASSETMAP, and the PKL's own Length), so the
  // edit shows its own effect rather than a size or hash mismatch.
  void edit_document(const std::string& path, const std::string& from, const std::string& to);
  // Updates those entries after the file at `path` was changed by other means.
  void resync(const std::string& path);

  // Gives a track file new content and rewrites the CPLs, PKL and ASSETMAP so that the
  // package stays valid. Text edits made earlier to those documents are lost.
  void replace_asset(const std::string& path, const std::string& content);

 private:
  struct Asset {
    std::string id;    // urn:uuid:...
    std::string name;  // path relative to the package folder
    std::string kind;  // "Picture", "Sound", "Subtitle", "CPL", "PKL"
    std::string content;
  };
  SamplePackage() = default;
  void write_all();
  std::string package_path(const std::string& name) const;
  const Asset* find(const std::string& path) const;
  Asset* find(const std::string& path);
  std::string cpl_xml(std::size_t index) const;
  std::string pkl_xml() const;
  std::string assetmap_xml() const;
  std::string volindex_xml() const;

  std::filesystem::path root_;
  SamplePackageSpec spec_;
  std::vector<Asset> tracks_;  // per CPL, per reel: picture, sound, subtitle
  std::vector<std::vector<std::vector<std::size_t>>> reel_tracks_;  // cpl -> reel -> tracks_
  std::vector<Asset> cpls_;
  Asset pkl_;
};

}  // namespace reelhaul::testing
