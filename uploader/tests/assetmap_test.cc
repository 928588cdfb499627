/*
 * Tests the reading of ASSETMAP and VOLINDEX documents and the search for the package in a scanned
 * folder. It covers name matching, path resolution against the ASSETMAP's folder, asset id
 * normalization, the lenient reader and its errors, the chunk count limit, locate_package's union
 * of every package, VOLINDEX checks, and the lookups of an ASSETMAP's contents and annotation.
 * Files are written to a temporary folder and found again with scan_folder.
 */
#include "dcp_validation/assetmap.h"

#include <gtest/gtest.h>

#include <string>

#include "sample_package.h"
#include "temp_dir.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::SamplePackage;
using reelhaul::testing::SamplePackageSpec;
using reelhaul::testing::scan_folder;
using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

// An ASSETMAP document whose assets are given as raw XML.
std::string assetmap(const std::string& assets, const std::string& head = "") {
  // `head` goes before the AssetList, which lets a test add AnnotationText or other elements at
  // the top of the map.
  return "<AssetMap xmlns=\"http://www.smpte-ra.org/schemas/429-9/2007/AM\">" + head +
         "<AssetList>" + assets + "</AssetList></AssetMap>";
}

std::string asset(const std::string& id, const std::string& path) {
  return "<Asset><Id>" + id + "</Id><ChunkList><Chunk><Path>" + path +
         "</Path></Chunk></ChunkList></Asset>";
}

// Names must match exactly, "ASSETMAP" or "ASSETMAP.xml" as the last component. sibling_path
// resolves an asset path against the ASSETMAP's folder and turns a backslash in that folder into
// "/". folder_name gives the immediate folder, or nothing at the root.
TEST(Assetmap, NamesAndSiblings) {
  EXPECT_TRUE(is_assetmap_name("ASSETMAP"));
  EXPECT_TRUE(is_assetmap_name("ASSETMAP.xml"));
  EXPECT_TRUE(is_assetmap_name("pkg/reel/ASSETMAP.xml"));
  EXPECT_FALSE(is_assetmap_name("assetmap.xml"));
  EXPECT_FALSE(is_assetmap_name("ASSETMAP.XML"));
  EXPECT_FALSE(is_assetmap_name("ASSETMAP.xml.bak"));
  EXPECT_FALSE(is_assetmap_name("MY_ASSETMAP"));

  EXPECT_EQ(sibling_path("ASSETMAP", "video.mxf"), "video.mxf");
  EXPECT_EQ(sibling_path("reel1/ASSETMAP.xml", "video.mxf"), "reel1/video.mxf");
  EXPECT_EQ(sibling_path("a/b/ASSETMAP", "c/d.mxf"), "a/b/c/d.mxf");
  EXPECT_EQ(sibling_path("a\\b/ASSETMAP", "v.mxf"), "a/b/v.mxf");

  EXPECT_EQ(folder_name("dcp/reel1/ASSETMAP"), "reel1");
  EXPECT_EQ(folder_name("pkg/ASSETMAP"), "pkg");
  EXPECT_EQ(folder_name("ASSETMAP"), std::nullopt);
}

TEST(Assetmap, NormalizeAssetId) {
  // One "urn:uuid:" prefix is removed without regard to case, surrounding whitespace is trimmed
  // (including the non-ASCII leading bytes of the fifth case), and ASCII letters are lower-cased.
  // "URN:UUID" with no colon is only lower-cased.
  const std::pair<const char*, const char*> cases[] = {
      {"  URN:UUID:ABC  ", "abc"},
      {"urn:uuid:", ""},
      {"URN:UUID", "urn:uuid"},
      {"urn:uuid:urn:uuid:x", "urn:uuid:x"},
      {"\xc2\xa0"
       "AbC-1\t",
       "abc-1"},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // only ASCII letters are lower-cased
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_asset_id(in), out) << in;
}

TEST(Assetmap, ReadAssetmapLeniently) {
  TempDir dir;
  // An asset without an Id, an asset with two chunks, an empty ChunkList and an unknown element
  // together show what the reader tolerates.
  write_file(dir / "ASSETMAP", assetmap(asset("URN:UUID:AAA", "a.mxf") +
                                        "<Asset><ChunkList><Chunk><Path>b.mxf</Path></Chunk>"
                                        "<Chunk><Path>c.mxf</Path></Chunk></ChunkList></Asset>"
                                        "<Asset><Id>x</Id><ChunkList/></Asset>"
                                        "<Other/>"));
  auto assets = read_assetmap("pkg/ASSETMAP", dir / "ASSETMAP");
  ASSERT_TRUE(assets) << assets.error().full();
  ASSERT_EQ(assets->size(), 3u);
  // Paths take their folder from the package path passed first ("pkg/"), not from the file's
  // location on disk, and the chunk order is kept.
  EXPECT_EQ((*assets)[0], (AssetmapAsset{"aaa", {"pkg/a.mxf"}}));
  EXPECT_EQ((*assets)[1], (AssetmapAsset{"", {"pkg/b.mxf", "pkg/c.mxf"}}));
  EXPECT_EQ((*assets)[2], (AssetmapAsset{"x", {}}));
}

TEST(Assetmap, ReadAssetmapErrors) {
  TempDir dir;
  const std::pair<std::string, const char*> cases[] = {
      {"<AssetMap/>", "DCP XML: missing AssetList"},
      {"<VolumeIndex/>", "Expected AssetMap XML"},
      {assetmap("<Asset><Id>a</Id></Asset>"), "DCP XML: missing ChunkList"},
      {assetmap("<Asset><ChunkList><Chunk/></ChunkList></Asset>"), "DCP XML: missing Path"},
      {assetmap(asset("a", "../x.mxf")), "Unsafe DCP asset path"},
      {assetmap(asset("a", "CON.mxf")), "DCP path is not portable to Windows"},
      {assetmap("<Asset><ChunkList><Chunk><Path>a</Path><Path>b</Path></Chunk></ChunkList>"
                "</Asset>"),
       "DCP XML: duplicate Path"},
      {assetmap("<Asset><Id>a</Id><Id>b</Id><ChunkList/></Asset>"), "DCP XML: duplicate Id"},
  };
  // own_message is compared because the reader's failures may wrap a further cause below this
  // message.
  for (const auto& [content, message] : cases) {
    write_file(dir / "ASSETMAP", content);
    auto assets = read_assetmap("ASSETMAP", dir / "ASSETMAP");
    ASSERT_FALSE(assets) << content;
    EXPECT_EQ(assets.error().own_message(), message) << content;
  }
}

TEST(Assetmap, ChunkPathLimit) {
  TempDir dir;
  std::string chunks;
  chunks.reserve(100'001 * 40);
  // Exactly 100000 chunk paths in one asset are accepted.
  for (int i = 0; i < 100'000; ++i)
    chunks += "<Chunk><Path>f" + std::to_string(i) + "</Path></Chunk>";
  const std::string at_limit = "<Asset><ChunkList>" + chunks + "</ChunkList></Asset>";
  write_file(dir / "ASSETMAP", assetmap(at_limit));
  auto ok = read_assetmap("ASSETMAP", dir / "ASSETMAP");
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ((*ok)[0].paths.size(), 100'000u);

  // One more chunk, in a second asset: the count runs over all assets.
  write_file(dir / "ASSETMAP", assetmap(at_limit + asset("b", "extra.mxf")));
  auto over = read_assetmap("ASSETMAP", dir / "ASSETMAP");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(), "Invalid ASSETMAP asset count");
}

// Lower-case and ".XML" spellings are not ASSETMAP names, so this folder has no package; the
// message is in French as the code gives it.
TEST(LocatePackage, NoAssetmap) {
  TempDir dir;
  write_file(dir / "assetmap.xml", assetmap(asset("a", "a.mxf")));
  write_file(dir / "ASSETMAP.XML", assetmap(asset("a", "a.mxf")));
  auto located = locate_package(scan_folder(dir.path()).locations);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().full(), "Aucun ASSETMAP ou ASSETMAP.xml trouvé.");
}

// The result is the union of both packages, in two flavors, plus the VOLINDEX beside the first
// ASSETMAP. notes.txt stays out because no ASSETMAP names it.
TEST(LocatePackage, UnionOfEveryPackageWithVolindexesAndListedPaths) {
  TempDir dir;
  SamplePackageSpec one;
  one.folder = "one";
  SamplePackageSpec two;
  two.folder = "two";
  two.flavor = reelhaul::testing::DcpFlavor::Interop;
  auto a = SamplePackage::write(dir.path(), one);
  auto b = SamplePackage::write(dir.path(), two);
  write_file(dir / "one/VOLINDEX", "<VolumeIndex><Index>1</Index></VolumeIndex>");
  write_file(dir / "notes.txt", "not part of any package");
  // A path that is listed but was not scanned still belongs to the package.
  b.remove(b.asset_paths()[0]);
  auto scan = scan_folder(dir.path());
  ASSERT_FALSE(scan.locations.contains(b.asset_paths()[0]));
  auto located = locate_package(scan.locations);
  ASSERT_TRUE(located) << located.error().full();
  std::set<std::string> expected;
  for (const auto& p : a.all_paths()) expected.insert(p);
  for (const auto& p : b.all_paths()) expected.insert(p);
  expected.insert("one/VOLINDEX");
  EXPECT_EQ(*located, expected);
}

// One unreadable ASSETMAP ends the search, and its package path and own message are quoted in the
// error.
TEST(LocatePackage, FirstUnreadableAssetmapEndsTheCall) {
  TempDir dir;
  write_file(dir / "ASSETMAP", assetmap(asset("a", "../x.mxf")));
  auto located = locate_package(scan_folder(dir.path()).locations);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().full(), "ASSETMAP illisible : ASSETMAP (Unsafe DCP asset path)");

  // Key order: "a/ASSETMAP.xml" is read before "b/ASSETMAP", and its own message (without
  // the parser's cause) is quoted.
  TempDir two;
  write_file(two / "a/ASSETMAP.xml", "<AssetMap><AssetList>");
  write_file(two / "b/ASSETMAP", "<AssetMap/>");
  located = locate_package(scan_folder(two.path()).locations);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().full(), "ASSETMAP illisible : a/ASSETMAP.xml (Invalid DCP XML)");
  // With the first map removed, the next map in key order is read and reported with its own
  // missing-AssetList message.
  std::filesystem::remove(two / "a/ASSETMAP.xml");
  located = locate_package(scan_folder(two.path()).locations);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().full(), "ASSETMAP illisible : b/ASSETMAP (DCP XML: missing AssetList)");
}

// A package with no VOLINDEX is still located, as the ASSETMAP plus the paths it lists.
TEST(LocatePackage, WithoutVolindexStillSucceeds) {
  TempDir dir;
  write_file(dir / "ASSETMAP", assetmap(asset("a", "a.mxf")));
  auto located = locate_package(scan_folder(dir.path()).locations);
  ASSERT_TRUE(located) << located.error().full();
  EXPECT_EQ(*located, (std::set<std::string>{"ASSETMAP", "a.mxf"}));
}

// Only VOLINDEX files in the ASSETMAP's own folder are returned, "VOLINDEX" before "VOLINDEX.xml",
// whatever the order they are given in.
TEST(Volindex, SiblingsInOrder) {
  const ScannedSizes sizes = {{"p/VOLINDEX.xml", 1}, {"p/VOLINDEX", 1}, {"VOLINDEX.xml", 1}};
  EXPECT_EQ(volindex_siblings("p/ASSETMAP", sizes),
            (std::vector<std::string>{"p/VOLINDEX", "p/VOLINDEX.xml"}));
  EXPECT_EQ(volindex_siblings("ASSETMAP.xml", sizes), (std::vector<std::string>{"VOLINDEX.xml"}));
  EXPECT_TRUE(volindex_siblings("q/ASSETMAP", sizes).empty());
}

TEST(Volindex, IndexMustBeOne) {
  TempDir dir;
  // The Index is read after trimming and with leading zeros allowed, under any namespace. A
  // non-digit, a missing or repeated Index, or a number too large all give the same message. Text
  // that is not XML, or XML with another root, is reported as an invalid VOLINDEX with its package
  // path.
  const std::pair<std::string, const char*> cases[] = {
      {"<VolumeIndex><Index>1</Index></VolumeIndex>", ""},
      {"<VolumeIndex xmlns=\"http://www.digicine.com/PROTO-ASDCP-AM-20040311#\"><Index> 0001 "
       "</Index></VolumeIndex>",
       ""},
      {"<VolumeIndex><Index>2</Index></VolumeIndex>", "VOLINDEX must have Index 1"},
      {"<VolumeIndex><Index>01x</Index></VolumeIndex>", "VOLINDEX must have Index 1"},
      {"<VolumeIndex/>", "VOLINDEX must have Index 1"},
      {"<VolumeIndex><Index>1</Index><Index>1</Index></VolumeIndex>", "VOLINDEX must have Index 1"},
      {"<VolumeIndex><Index>99999999999999999999</Index></VolumeIndex>",
       "VOLINDEX must have Index 1"},
      {"not xml", "Invalid VOLINDEX: pkg/VOLINDEX"},
      {"<AssetMap/>", "Invalid VOLINDEX: pkg/VOLINDEX"},
  };
  for (const auto& [content, message] : cases) {
    write_file(dir / "VOLINDEX", content);
    auto st = check_volindex("pkg/VOLINDEX", dir / "VOLINDEX");
    EXPECT_EQ(st ? "" : st.error().own_message(), message) << content;
    if (!st && std::string(message) == "VOLINDEX must have Index 1") {
      EXPECT_EQ(st.error().full(), message) << "the lookup's own error is dropped";
    }
  }
  // Not-XML input keeps three levels of error: the invalid-VOLINDEX message, "Invalid DCP XML",
  // and the parser's own error.
  write_file(dir / "VOLINDEX", "not xml");
  auto st = check_volindex("pkg/VOLINDEX", dir / "VOLINDEX");
  ASSERT_FALSE(st);
  ASSERT_EQ(st.error().chain().size(), 3u);  // + "Invalid DCP XML" + the parser's error
  EXPECT_EQ(st.error().chain()[1], "Invalid DCP XML");
}

TEST(Assetmap, ContentsAndAnnotation) {
  TempDir dir;
  write_file(dir / "p/ASSETMAP", assetmap(asset("URN:UUID:A1", "a.mxf") + asset("b2", "sub/b.mxf"),
                                          "<AnnotationText>  My_TLR-1_F  </AnnotationText>"
                                          "<AnnotationText>second</AnnotationText>"));
  write_file(dir / "q/ASSETMAP",
             assetmap(asset("c", "c.mxf"),
                      "<AnnotationText></AnnotationText><AnnotationText>later</AnnotationText>"
                      "<Deeper><AnnotationText>deep</AnnotationText></Deeper>"));
  write_file(dir / "r/ASSETMAP", "<AssetMap><AssetList>");
  write_file(dir / "s/ASSETMAP",
             assetmap("", "<Deeper><AnnotationText>d</AnnotationText></Deeper>"));
  const auto locations = scan_folder(dir.path()).locations;

  // The ids come back normalized and the paths resolved against "p/". A map that cannot be read
  // and a map that is absent both give an error.
  auto contents = assetmap_contents(locations, "p/ASSETMAP");
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->ids, (std::set<std::string>{"a1", "b2"}));
  EXPECT_EQ(contents->paths, (std::set<std::string>{"p/a.mxf", "p/sub/b.mxf"}));
  EXPECT_FALSE(assetmap_contents(locations, "r/ASSETMAP"));
  EXPECT_FALSE(assetmap_contents(locations, "absent/ASSETMAP"));

  // Only the first AnnotationText directly under AssetMap is used, trimmed. An empty first one
  // gives nothing even when a later or a nested one has text, and so do an unreadable map and an
  // absent one.
  EXPECT_EQ(assetmap_annotation(locations, "p/ASSETMAP"), "My_TLR-1_F");
  EXPECT_EQ(assetmap_annotation(locations, "q/ASSETMAP"), std::nullopt);
  EXPECT_EQ(assetmap_annotation(locations, "r/ASSETMAP"), std::nullopt);
  EXPECT_EQ(assetmap_annotation(locations, "s/ASSETMAP"), std::nullopt);
  EXPECT_EQ(assetmap_annotation(locations, "absent/ASSETMAP"), std::nullopt);
}

}  // namespace
}  // namespace reelhaul::dcp
