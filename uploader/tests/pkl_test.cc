/*
 * Tests `check_package`, which checks a scanned DCP folder's ASSETMAP, VOLINDEX and PKLs. On
 * success it returns each PKL-listed path with its digest, which may be absent. Each test writes a
 * sample package into a temporary folder, edits one document as text and compares the refusal's
 * message chain. Many tests chain their edits: each replacement searches for the text the previous
 * one left, so the order of cases matters. `check` rescans the folder before every run, so edits
 * made after the fixture wrote the package are seen.
 */
#include <gtest/gtest.h>

#include <string>

#include "dcp_validation/asset_path.h"
#include "dcp_validation/package_check.h"
#include "dcp_validation/package_xml.h"
#include "lib/base64.h"
#include "lib/pause.h"
#include "sample_package.h"
#include "temp_dir.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::DcpFlavor;
using reelhaul::testing::SampleCpl;
using reelhaul::testing::SamplePackage;
using reelhaul::testing::SamplePackageSpec;
using reelhaul::testing::scan_folder;
using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

// The scan gives both the sizes and the on-disk locations that `check_package` needs. The default
// pause check is empty.
Result<PklHashes> check(const std::filesystem::path& root, const PauseCheck& pause = {}) {
  const auto scan = scan_folder(root);
  return check_package(scan.sizes, scan.locations, pause);
}

// Each test starts from a freshly written default sample package in its own temporary folder.
class CheckPackage : public ::testing::Test {
 protected:
  // The refusal of the package in dir_, as its whole message chain.
  std::string refusal() {
    // Success returns "(accepted)", so a single string comparison covers both accepted and refused
    // packages.
    auto result = check(dir_.path());
    if (result) return "(accepted)";
    return result.error().full();
  }
  // Only the outermost message, leaving out the causes it wraps, so parser or decoder text does
  // not enter the comparison.
  std::string own_refusal() {
    auto result = check(dir_.path());
    if (result) return "(accepted)";
    return result.error().own_message();
  }
  // Builds the Id element in the form the sample writes it, so text replacement can find one
  // asset's Id.
  std::string tag(const std::string& id) const { return "<Id>" + id + "</Id>"; }

  // `dir_` is declared before `pkg_`, and members are initialized in declaration order. The folder
  // therefore exists before `pkg_` writes into it; swapping the two lines would write into a
  // `TempDir` not yet built.
  TempDir dir_;
  SamplePackage pkg_ = SamplePackage::write(dir_.path());
};

// Both flavors, with two CPLs, the second having three reels, so several CPLs and reels are
// covered in one package.
TEST_F(CheckPackage, ValidPackagesGiveEveryDigest) {
  for (DcpFlavor flavor : {DcpFlavor::Smpte, DcpFlavor::Interop}) {
    TempDir dir;
    SamplePackageSpec spec;
    spec.flavor = flavor;
    spec.cpls = {SampleCpl{}, SampleCpl{}};
    spec.cpls[1].reels.resize(3);
    auto pkg = SamplePackage::write(dir.path(), spec);
    auto hashes = check(dir.path());
    ASSERT_TRUE(hashes) << hashes.error().full();
    // Every CPL and track, never the ASSETMAP, VOLINDEX or the PKL itself.
    std::vector<std::string> expected = pkg.asset_paths();
    for (const auto& p : pkg.cpl_paths()) expected.push_back(p);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    for (const auto& [path, digest] : *hashes) {
      got.push_back(path);
      ASSERT_TRUE(digest.has_value()) << path;
      // Each digest must equal the SHA-1 of the file's bytes on disk, not merely be present.
      auto actual = sha1(testing::read_file(pkg.location(path)));
      ASSERT_TRUE(actual);
      EXPECT_EQ(*digest, *actual) << path;
    }
    EXPECT_EQ(got, expected);
  }
}

// A lowercase "assetmap.xml" is not taken as the ASSETMAP, so the name match is case-sensitive.
TEST_F(CheckPackage, NoAssetmap) {
  pkg_.remove(pkg_.assetmap_path());
  write_file(dir_ / "assetmap.xml", "<AssetMap/>");
  EXPECT_EQ(refusal(), "Aucun ASSETMAP ou ASSETMAP.xml trouvé.");
}

// Both spellings of the ASSETMAP in one folder are refused rather than one being chosen.
TEST_F(CheckPackage, AssetmapsPerFolder) {
  write_file(dir_ / "ASSETMAP", testing::read_file(pkg_.location(pkg_.assetmap_path())));
  EXPECT_EQ(refusal(), "Multiple ASSETMAP files in the same package");

  // Nested packages are separate packages, each checked in key order.
  std::filesystem::remove(dir_ / "ASSETMAP");
  // A second package written into the subfolder "reel2" is checked on its own. Its assets and the
  // outer package's assets land in the same result, and its own missing VOLINDEX is reported with
  // the subfolder path.
  SamplePackageSpec nested;
  nested.folder = "reel2";
  nested.flavor = DcpFlavor::Interop;
  auto inner = SamplePackage::write(dir_.path(), nested);
  auto hashes = check(dir_.path());
  ASSERT_TRUE(hashes) << hashes.error().full();
  EXPECT_TRUE(hashes->contains(inner.asset_paths()[0]));
  EXPECT_TRUE(hashes->contains(pkg_.asset_paths()[0]));
  inner.remove(inner.volindex_path());
  EXPECT_EQ(refusal(), "No VOLINDEX next to reel2/ASSETMAP");
}

// A VolumeCount other than 1 is refused, and a non-number fails as a parse error. With the element
// removed, the package is accepted.
TEST_F(CheckPackage, VolumeCount) {
  const std::string am = pkg_.assetmap_path();
  pkg_.replace_text(am, "<VolumeCount>1</VolumeCount>", "<VolumeCount>2</VolumeCount>");
  EXPECT_EQ(refusal(), "Multi-volume packages are not supported");
  pkg_.replace_text(am, "<VolumeCount>2</VolumeCount>", "<VolumeCount>two</VolumeCount>");
  EXPECT_EQ(refusal(), "DCP XML: invalid declared size or chunk number");
  pkg_.replace_text(am, "<VolumeCount>two</VolumeCount>", "");
  EXPECT_EQ(refusal(), "(accepted)");
}

// The VOLINDEX must parse and hold Index 1. An unparseable one names the file it came from.
TEST_F(CheckPackage, Volindex) {
  pkg_.overwrite(pkg_.volindex_path(), "<VolumeIndex><Index>2</Index></VolumeIndex>");
  EXPECT_EQ(refusal(), "VOLINDEX must have Index 1");
  pkg_.overwrite(pkg_.volindex_path(), "<VolumeIndex>");
  EXPECT_EQ(own_refusal(), "Invalid VOLINDEX: VOLINDEX.xml");
  // Both spellings are checked, "VOLINDEX" first.
  pkg_.overwrite(pkg_.volindex_path(), "<VolumeIndex><Index>1</Index></VolumeIndex>");
  // With a valid VOLINDEX.xml next to a bad "VOLINDEX", the package is still refused, so the file
  // without an extension is the one read.
  write_file(dir_ / "VOLINDEX", "<VolumeIndex><Index>3</Index></VolumeIndex>");
  EXPECT_EQ(refusal(), "VOLINDEX must have Index 1");
  pkg_.remove(pkg_.volindex_path());
  std::filesystem::remove(dir_ / "VOLINDEX");
  EXPECT_EQ(refusal(), "No VOLINDEX next to ASSETMAP.xml");
}

// First the CPL's Id is replaced by the PKL's, making a duplicate. Then an Id of only spaces
// counts as empty. Then the Id is removed, which is a parse error rather than an empty Id.
TEST_F(CheckPackage, AssetmapAssetIds) {
  const std::string am = pkg_.assetmap_path();
  const std::string cpl = pkg_.cpl_paths()[0];
  pkg_.replace_text(am, tag(pkg_.id_of(cpl)), tag(pkg_.id_of(pkg_.pkl_path())));
  EXPECT_EQ(refusal(), "Empty or duplicate ASSETMAP asset ID");
  pkg_.replace_text(am, tag(pkg_.id_of(pkg_.pkl_path())), "<Id>  </Id>");
  EXPECT_EQ(refusal(), "Empty or duplicate ASSETMAP asset ID");
  pkg_.replace_text(am, "<Id>  </Id>", "");
  EXPECT_EQ(refusal(), "DCP XML: missing Id");
}

// A second chunk in the ASSETMAP is refused as a segmented asset.
TEST_F(CheckPackage, Chunks) {
  const std::string am = pkg_.assetmap_path();
  pkg_.replace_text(am, "</Chunk>", "</Chunk><Chunk><Path>more.mxf</Path></Chunk>");
  EXPECT_EQ(refusal(), "Segmented assets are not supported");

  // A fresh package is used, since the fixture's ASSETMAP was already changed. Commenting out the
  // whole chunk list leaves zero chunks, and that is refused with the same message as two chunks.
  TempDir dir;
  auto other = SamplePackage::write(dir.path());
  other.replace_text(other.assetmap_path(), "<ChunkList>", "<ChunkList><!--");
  other.replace_text(other.assetmap_path(), "</ChunkList>", "--></ChunkList>");
  EXPECT_EQ(check(dir.path()).error().full(), "Segmented assets are not supported");
}

// A non-zero Offset or a VolumeIndex other than 1 is refused. A non-numeric VolumeIndex is a parse
// error. With both elements removed, the chunk is accepted.
TEST_F(CheckPackage, ChunkOffsetAndVolumeIndex) {
  const std::string am = pkg_.assetmap_path();
  pkg_.replace_text(am, "<Offset>0</Offset>", "<Offset>512</Offset>");
  EXPECT_EQ(refusal(), "Multi-volume or segmented assets are not supported");
  pkg_.replace_text(am, "<Offset>512</Offset>", "<Offset>0</Offset>");
  pkg_.replace_text(am, "<VolumeIndex>1</VolumeIndex>", "<VolumeIndex>2</VolumeIndex>");
  EXPECT_EQ(refusal(), "Multi-volume or segmented assets are not supported");
  pkg_.replace_text(am, "<VolumeIndex>2</VolumeIndex>", "<VolumeIndex>x</VolumeIndex>");
  EXPECT_EQ(refusal(), "DCP XML: invalid declared size or chunk number");
  pkg_.replace_text(am, "<VolumeIndex>x</VolumeIndex>", "");
  pkg_.replace_text(am, "<Offset>0</Offset>", "");
  EXPECT_EQ(refusal(), "(accepted)");
}

// Edits run in turn: a path repeated from another asset, a path climbing with "..", a Windows
// reserved device name, and a name not in NFC. Each edit replaces the previous path.
TEST_F(CheckPackage, ChunkPaths) {
  const std::string am = pkg_.assetmap_path();
  const std::string picture = pkg_.asset_paths()[0];
  const std::string sound = pkg_.asset_paths()[1];
  pkg_.replace_text(am, "<Path>" + sound + "</Path>", "<Path>" + picture + "</Path>");
  EXPECT_EQ(refusal(), "Duplicate ASSETMAP asset path");
  pkg_.replace_text(am, "<Path>" + picture + "</Path>", "<Path>../" + picture + "</Path>");
  EXPECT_EQ(refusal(), "Unsafe DCP asset path");
  pkg_.replace_text(am, "<Path>../" + picture + "</Path>", "<Path>aux.mxf</Path>");
  EXPECT_EQ(refusal(), "DCP path is not portable to Windows");
  pkg_.replace_text(am, "<Path>aux.mxf</Path>", "<Path>e\xcc\x81.mxf</Path>");
  EXPECT_EQ(refusal(), "DCP paths must use NFC normalization");
}

// The search text must match the sample's indentation exactly. The replacement drops VolumeIndex
// and Offset and leaves a non-numeric Length straight after Path.
TEST_F(CheckPackage, MissingFileBeforeItsLength) {
  const std::string picture = pkg_.asset_paths()[0];
  pkg_.remove(picture);
  // The declared length is not even read for a missing file.
  pkg_.replace_text(pkg_.assetmap_path(),
                    "</Path>\n          <VolumeIndex>1</VolumeIndex>\n"
                    "          <Offset>0</Offset>\n          <Length>1000",
                    "</Path><Length>bogus");
  // The missing file is reported instead of the bad Length.
  EXPECT_EQ(refusal(), "Fichier manquant : " + picture);
}

// The missing file is named by its path from the scanned root, subfolder included.
TEST_F(CheckPackage, MissingFileInSubfolderNamesThePackagePath) {
  TempDir dir;
  SamplePackageSpec spec;
  spec.folder = "dcp/main";
  auto pkg = SamplePackage::write(dir.path(), spec);
  pkg.remove(pkg.asset_paths()[1]);
  EXPECT_EQ(check(dir.path()).error().full(), "Fichier manquant : " + pkg.asset_paths()[1]);
  EXPECT_TRUE(pkg.asset_paths()[1].starts_with("dcp/main/"));
}

// After one extra byte, the ASSETMAP Length catches the size change.
TEST_F(CheckPackage, WrongSizes) {
  const std::string picture = pkg_.asset_paths()[0];
  pkg_.append_byte(picture);
  EXPECT_EQ(refusal(), "Taille incorrecte : " + picture);
  // Without a Length in the ASSETMAP the PKL's Size catches it.
  pkg_.replace_text(pkg_.assetmap_path(), "<Length>1000</Length>", "");
  // Once Length is removed, the PKL Size still catches the extra byte. Setting Size to the new
  // length is accepted, and a grouped number like "1,001" is a parse error.
  EXPECT_EQ(refusal(), "Taille incorrecte : " + picture);
  pkg_.edit_document(pkg_.pkl_path(), "<Size>1000</Size>", "<Size>1001</Size>");
  EXPECT_EQ(refusal(), "(accepted)");
  pkg_.edit_document(pkg_.pkl_path(), "<Size>1001</Size>", "<Size>1,001</Size>");
  EXPECT_EQ(refusal(), "DCP XML: invalid declared size or chunk number");
}

// An empty element, "1" and "true" with spaces around it count as flagged. Other capitalizations
// and words are invalid. "false", "0" and an absent flag leave no PKL declared. A repeated element
// is a parse error.
TEST_F(CheckPackage, PackingListFlag) {
  const std::string am = pkg_.assetmap_path();
  const std::pair<const char*, const char*> cases[] = {
      {"<PackingList/>", "(accepted)"},
      {"<PackingList>1</PackingList>", "(accepted)"},
      {"<PackingList> true </PackingList>", "(accepted)"},
      {"<PackingList>True</PackingList>", "Invalid PackingList flag"},
      {"<PackingList>yes</PackingList>", "Invalid PackingList flag"},
      {"<PackingList>false</PackingList>", "No PKL declared in ASSETMAP"},
      {"<PackingList>0</PackingList>", "No PKL declared in ASSETMAP"},
      {"", "No PKL declared in ASSETMAP"},
      {"<PackingList>true</PackingList><PackingList>true</PackingList>",
       "DCP XML: duplicate PackingList"},
  };
  // Each replacement is anchored on the ChunkList line that follows, so even the empty flag left
  // by one case can be found by the next.
  std::string current = "<PackingList>true</PackingList>";
  for (const auto& [flag, message] : cases) {
    pkg_.replace_text(am, current + "\n      <ChunkList>",
                      std::string(flag) + "\n      <ChunkList>");
    current = flag;
    EXPECT_EQ(refusal(), message) << flag;
  }
}

// 11 is the length of "<AssetList>", so the open tag is kept and every Asset up to the close tag
// is cut. An empty asset list is refused.
TEST_F(CheckPackage, AssetmapAssetCount) {
  const std::string am = pkg_.assetmap_path();
  std::string content = testing::read_file(pkg_.location(am));
  const auto begin = content.find("<AssetList>") + 11;
  const auto end = content.find("</AssetList>");
  pkg_.overwrite(am, content.substr(0, begin) + content.substr(end));
  EXPECT_EQ(refusal(), "Invalid ASSETMAP asset count");
}

// An ASSETMAP of `count` tersely written assets; the scanned sizes claim every listed file
// without writing it (only the ASSETMAP and VOLINDEX are ever read before the PKLs).
Result<PklHashes> check_many_assets(std::size_t count) {
  // Names are the index written in three base-64 digits, lowest first, so index 65 gives "110".
  // That allows 64³ = 262144 distinct names, more than the 100001 needed.
  TempDir dir;
  static constexpr char kDigits[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-";
  std::string xml = "<AssetMap><AssetList>";
  ScannedSizes sizes;
  for (std::size_t i = 0, n = 0; n < count; ++i) {
    const std::string name = {kDigits[i % 64], kDigits[i / 64 % 64], kDigits[i / 4096 % 64]};
    // Names that `check_asset_path` refuses are skipped without counting, so `n` counts only
    // listed assets while `i` keeps moving.
    if (!check_asset_path(name)) continue;  // CON, nul...
    ++n;
    xml += "<Asset><Id>" + name + "</Id><ChunkList><Chunk><Path>" + name +
           "</Path></Chunk></ChunkList></Asset>";
    // Listed assets are claimed in the scan with size 0 and never written. Only the two documents
    // below exist on disk.
    sizes[name] = 0;
  }
  xml += "</AssetList></AssetMap>";
  // The ASSETMAP must stay within the XML size cap even at 100001 assets, so the count rule is
  // what gets tested, not the cap.
  EXPECT_LE(xml.size(), kMaxPackageXmlBytes);
  write_file(dir / "ASSETMAP", xml);
  write_file(dir / "VOLINDEX", "<VolumeIndex><Index>1</Index></VolumeIndex>");
  sizes["ASSETMAP"] = xml.size();
  sizes["VOLINDEX"] = 1;
  const ScannedLocations locations = {{"ASSETMAP", dir / "ASSETMAP"},
                                      {"VOLINDEX", dir / "VOLINDEX"}};
  return check_package(sizes, locations, {});
}

// 100000 assets pass the count check and fail later for lack of a PKL flag. One more asset fails
// the count check itself.
TEST(CheckPackageLimits, AtMostOneHundredThousandAssets) {
  auto at_limit = check_many_assets(100'000);
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().full(), "No PKL declared in ASSETMAP");  // the count passed
  auto over = check_many_assets(100'001);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(), "Invalid ASSETMAP asset count");
}

// The sound's Id is replaced by the picture's, giving a duplicate within one PKL. An empty Id is
// refused the same way. An Id that the ASSETMAP does not list is refused as missing.
TEST_F(CheckPackage, PklAssetIds) {
  const std::string pkl = pkg_.pkl_path();
  const std::string picture = pkg_.asset_paths()[0];
  const std::string sound = pkg_.asset_paths()[1];
  // The same id twice in one PKL.
  pkg_.edit_document(pkl, tag(pkg_.id_of(sound)), tag(pkg_.id_of(picture)));
  EXPECT_EQ(refusal(), "Empty or duplicate PKL asset ID");
  pkg_.edit_document(pkl, tag(pkg_.id_of(picture)), "<Id/>");
  EXPECT_EQ(refusal(), "Empty or duplicate PKL asset ID");
  pkg_.edit_document(pkl, "<Id/>", "<Id>urn:uuid:00000000-0000-0000-0000-000000000000</Id>");
  EXPECT_EQ(refusal(), "PKL asset missing from ASSETMAP");
}

// Whitespace around an Id is trimmed before comparison, but case is not folded, so the uppercased
// Id no longer matches the ASSETMAP.
TEST_F(CheckPackage, PklIdsAreComparedAsWrittenApartFromWhiteSpace) {
  const std::string pkl = pkg_.pkl_path();
  const std::string id = pkg_.id_of(pkg_.asset_paths()[0]);
  pkg_.edit_document(pkl, tag(id), "<Id>\n  " + id + "\t</Id>");
  EXPECT_EQ(refusal(), "(accepted)");
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  pkg_.edit_document(pkl, id, upper);
  EXPECT_EQ(refusal(), "PKL asset missing from ASSETMAP");
}

// Only the exact SHA-1 URI is accepted: a different case or a leading space refuses it. The
// attribute may carry a namespace prefix. A repeated element is a parse error, and an absent one
// is accepted.
TEST_F(CheckPackage, HashAlgorithm) {
  const std::string pkl = pkg_.pkl_path();
  const std::string sha1_tag =
      "<HashAlgorithm Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>";
  const std::pair<std::string, std::string> cases[] = {
      {"<HashAlgorithm Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>",
       "Unsupported PKL hash algorithm"},
      {"<HashAlgorithm/>", "Unsupported PKL hash algorithm"},
      {"<HashAlgorithm Algorithm=\"http://www.w3.org/2000/09/xmldsig#SHA1\"/>",
       "Unsupported PKL hash algorithm"},
      {"<HashAlgorithm Algorithm=\" http://www.w3.org/2000/09/xmldsig#sha1\"/>",
       "Unsupported PKL hash algorithm"},
      {sha1_tag + sha1_tag, "DCP XML: duplicate HashAlgorithm"},
      {"<HashAlgorithm xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
       "ds:Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>",
       "(accepted)"},
      {"", "(accepted)"},
  };
  std::string current = sha1_tag;
  for (const auto& [replacement, message] : cases) {
    pkg_.edit_document(pkl, current + "\n    </Asset>", replacement + "\n    </Asset>");
    current = replacement;
    EXPECT_EQ(refusal(), message) << replacement;
  }
}

// A SHA-1 digest is 20 bytes, which base64 writes as 28 characters ending in one "=". Cutting to
// 27 drops that pad, and adding a character leaves a surplus pad. The 32-byte and 19-byte values
// decode fine but have the wrong length.
TEST_F(CheckPackage, PklHashEncoding) {
  const std::string pkl = pkg_.pkl_path();
  const std::string picture = pkg_.asset_paths()[0];
  auto digest = sha1(testing::read_file(pkg_.location(picture)));
  ASSERT_TRUE(digest);
  const std::string good = base64_encode(*digest);
  const std::string cases[] = {
      "not base64!",
      good.substr(0, 27),                      // final pad missing
      good + "=",                              // surplus pad
      base64_encode(std::string(32, '\x01')),  // a SHA-256 sized digest
      base64_encode(std::string(19, '\x01')),
  };
  std::string current = good;
  for (const auto& hash : cases) {
    pkg_.edit_document(pkl, "<Hash>" + current + "</Hash>", "<Hash>" + hash + "</Hash>");
    current = hash;
    auto result = check(dir_.path());
    ASSERT_FALSE(result) << hash;
    EXPECT_EQ(result.error().own_message(), "Invalid PKL hash") << hash;
  }
  // A decoding failure carries the decoder's error; a wrong length has no cause.
  pkg_.edit_document(pkl, "<Hash>" + current + "</Hash>", "<Hash>" + cases[0] + "</Hash>");
  // A decoding failure gives a chain of two errors; a wrong length gives only the one message.
  EXPECT_EQ(check(dir_.path()).error().chain().size(), 2u);
  pkg_.edit_document(pkl, "<Hash>" + cases[0] + "</Hash>", "<Hash>" + cases[3] + "</Hash>");
  EXPECT_EQ(check(dir_.path()).error().chain().size(), 1u);

  // An empty or absent Hash passes here, without a digest.
  pkg_.edit_document(pkl, "<Hash>" + cases[3] + "</Hash>", "<Hash/>");
  auto hashes = check(dir_.path());
  ASSERT_TRUE(hashes) << hashes.error().full();
  EXPECT_FALSE(hashes->at(picture).has_value());
  pkg_.edit_document(pkl, "<Hash/>", "");
  hashes = check(dir_.path());
  ASSERT_TRUE(hashes) << hashes.error().full();
  EXPECT_FALSE(hashes->at(picture).has_value());
}

// A second PKL, flagged in the ASSETMAP, listing `entries` (raw Asset elements).
void add_second_pkl(const SamplePackage& pkg, const std::string& entries) {
  const std::string name = "PKL_second.xml";
  const std::string content =
      "<PackingList xmlns=\"http://www.smpte-ra.org/schemas/429-8/2007/PKL\"><AssetList>" +
      entries + "</AssetList></PackingList>";
  write_file(pkg.root() / name, content);
  pkg.replace_text(pkg.assetmap_path(), "<AssetList>",
                   "<AssetList><Asset><Id>urn:uuid:second-pkl</Id><PackingList/><ChunkList><Chunk>"
                   "<Path>" +
                       name + "</Path><Length>" + std::to_string(content.size()) +
                       "</Length></Chunk></ChunkList></Asset>");
}

// With an empty hash, the Hash element is left out altogether.
std::string pkl_entry(const std::string& id, std::uint64_t size, const std::string& hash) {
  return "<Asset><Id>" + id + "</Id><Size>" + std::to_string(size) + "</Size>" +
         (hash.empty() ? "" : "<Hash>" + hash + "</Hash>") + "</Asset>";
}

// The same asset listed in two PKLs with the same size and digest is accepted.
TEST_F(CheckPackage, AssetInTwoPkls) {
  const std::string picture = pkg_.asset_paths()[0];
  const std::string content = testing::read_file(pkg_.location(picture));
  const std::string good = base64_encode(*sha1(content));
  const std::string other = base64_encode(*sha1("other"));
  const std::string id = pkg_.id_of(picture);

  add_second_pkl(pkg_, pkl_entry(id, content.size(), good));
  EXPECT_EQ(refusal(), "(accepted)");
}

// A different digest in the second PKL conflicts.
TEST_F(CheckPackage, ConflictingHashesBetweenPkls) {
  const std::string picture = pkg_.asset_paths()[0];
  const std::string content = testing::read_file(pkg_.location(picture));
  const std::string id = pkg_.id_of(picture);
  add_second_pkl(pkg_, pkl_entry(id, content.size(), base64_encode(*sha1("other"))));
  EXPECT_EQ(refusal(), "Conflicting PKL hashes: " + picture);

  TempDir dir;
  auto pkg = SamplePackage::write(dir.path());
  // An entry without a Hash also conflicts with the first PKL's digest for the same asset.
  add_second_pkl(pkg, pkl_entry(pkg.id_of(pkg.asset_paths()[0]), 1000, ""));
  EXPECT_EQ(check(dir.path()).error().full(), "Conflicting PKL hashes: " + pkg.asset_paths()[0]);
}

TEST_F(CheckPackage, PklAssetCount) {
  // A PKL listing no assets is refused.
  add_second_pkl(pkg_, "");
  EXPECT_EQ(refusal(), "Invalid PKL asset count");
}

TEST_F(CheckPackage, AssetOutsideEveryPkl) {
  const std::string pkl = pkg_.pkl_path();
  std::string content = testing::read_file(pkg_.location(pkl));
  const std::string sound_id = pkg_.id_of(pkg_.asset_paths()[1]);
  // Cuts the whole Asset element holding the sound's Id; 8 is the length of "</Asset>". The asset
  // stays in the ASSETMAP, but no PKL lists it.
  const auto at = content.find(tag(sound_id));
  const auto begin = content.rfind("<Asset>", at);
  const auto end = content.find("</Asset>", at) + 8;
  content.erase(begin, end - begin);
  pkg_.overwrite(pkl, content);
  pkg_.resync(pkl);
  EXPECT_EQ(refusal(), "ASSETMAP assets are missing from the PKL inventory");
}

// Malformed XML, the wrong root element and a missing AssetList are each tried on the PKL, then on
// the ASSETMAP.
TEST_F(CheckPackage, DocumentErrorsPassThrough) {
  const std::string pkl = pkg_.pkl_path();
  pkg_.overwrite(pkl, "<PackingList><AssetList>");
  pkg_.resync(pkl);
  auto result = check(dir_.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().own_message(), "Invalid DCP XML");
  pkg_.overwrite(pkl, "<CompositionPlaylist/>");
  pkg_.resync(pkl);
  EXPECT_EQ(refusal(), "Expected PackingList XML");
  pkg_.overwrite(pkl, "<PackingList/>");
  pkg_.resync(pkl);
  EXPECT_EQ(refusal(), "DCP XML: missing AssetList");
  pkg_.overwrite(pkg_.assetmap_path(), "<AssetMap>");
  EXPECT_EQ(own_refusal(), "Invalid DCP XML");
  pkg_.overwrite(pkg_.assetmap_path(), "<AssetMap/>");
  EXPECT_EQ(refusal(), "DCP XML: missing AssetList");
}

TEST_F(CheckPackage, PauseIsCheckedAtEveryPointAndPassesThrough) {
  // One package: before the ASSETMAP, after VolumeCount, before each of its assets, before
  // the PKL and before each PKL asset.
  const std::size_t assets = pkg_.all_paths().size() - 2;  // without ASSETMAP and VOLINDEX
  // The count has four parts: two fixed points, one per ASSETMAP asset, one before the PKL, and
  // one per PKL asset. The PKL is itself an ASSETMAP asset it does not list, hence `assets - 1`.
  // With four such assets, that is 2 + 4 + 1 + 3 = 10.
  const std::size_t expected_checks = 2 + assets + 1 + (assets - 1);
  std::size_t calls = 0;
  auto counting = [&calls]() -> Status {
    ++calls;
    return {};
  };
  ASSERT_TRUE(check(dir_.path(), counting));
  ASSERT_EQ(calls, expected_checks);

  PauseFlag flag = make_pause_flag();
  // For each k, the flag is raised at the k-th pause point. The check must fail there with
  // `PauseRequested` and make no further call, which shows every point passes the pause on.
  for (std::size_t k = 1; k <= expected_checks; ++k) {
    calls = 0;
    flag->store(false);
    auto pausing = [&]() -> Status {
      if (++calls == k) flag->store(true);
      return check_pause(flag);
    };
    auto result = check(dir_.path(), pausing);
    ASSERT_FALSE(result) << k;
    EXPECT_TRUE(result.error().is<PauseRequested>()) << k;
    EXPECT_EQ(result.error().full(), "Transfer paused");
    EXPECT_EQ(calls, k) << "the check stops at the pause point that saw the flag";
  }
}

}  // namespace
}  // namespace reelhaul::dcp
