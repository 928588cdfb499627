/*
 * Checks inspect_compositions, which reads the composition playlists found in a scanned folder and
 * gathers DcpFacts: kind code, content kinds, audio and subtitle languages, durations in seconds,
 * OV or VF versions and a title. facts_of scans a folder and runs the inspection. cpl and picture
 * build minimal playlist XML, and SamplePackage writes whole SMPTE or Interop packages. The tests
 * pin how each fact is derived and merged across playlists taken in path order, which files are
 * skipped, and that a maximum-size playlist full of distinct languages is read in linear time.
 */
#include "dcp_validation/package_facts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dcp_validation/package_xml.h"
#include "sample_package.h"
#include "temp_dir.h"
#include "thread_cpu_clock.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::DcpFlavor;
using reelhaul::testing::SampleCpl;
using reelhaul::testing::SamplePackage;
using reelhaul::testing::SamplePackageSpec;
using reelhaul::testing::SampleReel;
using reelhaul::testing::scan_folder;
using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

// folder is the chosen delivery folder's name; the kind tests show it being used as one source of
// the kind code.
DcpFacts facts_of(const std::filesystem::path& root, std::string_view folder = "") {
  const auto scan = scan_folder(root);
  return inspect_compositions(scan.files(), scan.locations, folder);
}

// A composition playlist whose reels' asset lists are given as raw XML.
std::string cpl(const std::vector<std::string>& reels, const std::string& head = "") {
  // One Reel is written per entry of reels. head goes before ReelList, where tests put ContentKind
  // or ContentTitleText.
  std::string x = "<CompositionPlaylist xmlns=\"http://www.smpte-ra.org/schemas/429-7/2006/CPL\">" +
                  head + "<ReelList>";
  for (const auto& r : reels) x += "<Reel><AssetList>" + r + "</AssetList></Reel>";
  return x + "</ReelList></CompositionPlaylist>";
}

// The element name can be changed to test which picture asset of a reel is timed.
std::string picture(const std::string& inner, const std::string& element = "MainPicture") {
  return "<" + element + ">" + inner + "</" + element + ">";
}

SampleReel reel(std::uint64_t frames, std::string audio = "fr", std::string subtitle = "") {
  SampleReel r;
  r.frames = frames;
  r.audio_language = std::move(audio);
  r.subtitle_language = std::move(subtitle);
  return r;
}

TEST(PackageFacts, ValidSmpteAndInteropPackages) {
  for (DcpFlavor flavor : {DcpFlavor::Smpte, DcpFlavor::Interop}) {
    TempDir dir;
    SamplePackageSpec spec;
    spec.flavor = flavor;
    spec.annotation = "Sample package";
    spec.cpls[0].title = "MyFilm";
    spec.cpls[0].content_kind = "Feature";
    // "fr-FR" and "French" both normalize to "fr", so it is listed once; subtitle languages keep
    // reel order, en then de.
    spec.cpls[0].reels = {reel(1440, "fr-FR", "en"), reel(1441, "French", "de")};
    auto pkg = SamplePackage::write(dir.path(), spec);

    DcpFacts expected;
    expected.kind = "FTR";  // no coded name: from the content kind
    expected.content_kinds = {"feature"};
    expected.audio_languages = {"fr"};
    expected.subtitle_languages = {"en", "de"};
    expected.durations = {120};  // 2881 / 24 = 120.04
    expected.versions = {VersionKind::Ov};
    expected.title = "MyFilm";
    EXPECT_EQ(facts_of(dir.path(), "delivery"), expected);
  }
}

TEST(PackageFacts, TwoCompositionsOvAndVf) {
  TempDir dir;
  SamplePackageSpec spec;
  spec.folder = "pkg";
  spec.annotation = "Movie_TLR-2_F_EN-FR";
  SampleCpl trailer;
  trailer.title = "Trailer one";
  trailer.content_kind = "trailer";
  trailer.reels = {reel(90 * 24, "en")};
  SampleCpl feature;
  feature.title = "The feature";
  feature.content_kind = "feature";
  // Each reel is 72000 frames at 24 per second, so the feature lasts 6000 s; the trailer's 2160
  // frames make 90 s.
  feature.reels = {reel(50 * 60 * 24, "fr"), reel(50 * 60 * 24, "de", "it")};
  // The external id is what makes this composition a VF; the trailer without one is OV.
  feature.external_ids = {"urn:uuid:aaaaaaaa-0000-0000-0000-000000000000"};
  spec.cpls = {trailer, feature};
  auto pkg = SamplePackage::write(dir.path(), spec);
  ASSERT_LT(pkg.cpl_paths()[0], pkg.cpl_paths()[1]) << "the CPLs are taken in path order";

  const DcpFacts facts = facts_of(dir.path(), "ignored_FTR");
  EXPECT_EQ(facts.kind, "TLR");  // the annotation wins over the content kinds and folders
  EXPECT_EQ(facts.content_kinds, (std::vector<std::string>{"trailer", "feature"}));
  EXPECT_EQ(facts.audio_languages, (std::vector<std::string>{"en", "fr", "de"}));
  EXPECT_EQ(facts.subtitle_languages, (std::vector<std::string>{"it"}));
  EXPECT_EQ(facts.durations, (std::vector<std::uint64_t>{90, 6000}));
  EXPECT_EQ(facts.versions, (std::vector<VersionKind>{VersionKind::Ov, VersionKind::Vf}));
  // The title comes from the longer composition.
  EXPECT_EQ(facts.title, "The feature");
  EXPECT_EQ(facts.dcp_bytes, 0u);
}

TEST(PackageFacts, VersionsOnlyOnceEach) {
  TempDir dir;
  SamplePackageSpec spec;
  SampleCpl vf;
  vf.external_ids = {"urn:uuid:bbbbbbbb-0000-0000-0000-000000000000"};
  // Two identical VF playlists and one OV: each version is listed once, in the order first met.
  spec.cpls = {vf, vf, SampleCpl{}};
  SamplePackage::write(dir.path(), spec);
  EXPECT_EQ(facts_of(dir.path()).versions,
            (std::vector<VersionKind>{VersionKind::Vf, VersionKind::Ov}));
}

TEST(PackageFacts, KindFromNames) {
  TempDir dir;
  SamplePackageSpec spec;
  spec.annotation = "no code here";
  spec.cpls[0].title = "Title_without";
  spec.cpls[0].content_kind = "feature";
  // The folder written into the package holds a code, while the annotation and title do not.
  spec.folder = "Film_SHR-1_F";
  SamplePackage::write(dir.path(), spec);
  // The ASSETMAP's folder comes before the chosen folder.
  EXPECT_EQ(facts_of(dir.path(), "Other_ADV").kind, "SHR");

  TempDir plain;
  spec.folder = "";
  SamplePackage::write(plain.path(), spec);
  EXPECT_EQ(facts_of(plain.path(), "Other_ADV").kind, "ADV");
  // With no coded name anywhere, the content kind "feature" gives FTR.
  EXPECT_EQ(facts_of(plain.path(), "").kind, "FTR");

  // A coded playlist title wins over the chosen folder.
  spec.cpls[0].title = "Clip_PSA";
  TempDir titled;
  SamplePackage::write(titled.path(), spec);
  EXPECT_EQ(facts_of(titled.path(), "Other_ADV").kind, "PSA");
}

TEST(PackageFacts, ContentKindsAreLowerCasedAndDistinct) {
  TempDir dir;
  write_file(dir / "a.xml", cpl({}, "<ContentKind> Feature </ContentKind>"));
  write_file(dir / "b.xml", cpl({}, "<ContentKind>feature</ContentKind>"));
  write_file(dir / "c.xml", cpl({}, "<ContentKind>TEASER</ContentKind>"));
  write_file(dir / "d.xml", cpl({}, "<ContentKind/>"));
  // A playlist with two ContentKind elements contributes neither, and an empty one adds nothing.
  write_file(dir / "e.xml", cpl({}, "<ContentKind>x</ContentKind><ContentKind>y</ContentKind>"));
  const DcpFacts facts = facts_of(dir.path());
  EXPECT_EQ(facts.content_kinds, (std::vector<std::string>{"feature", "teaser"}));
  EXPECT_EQ(facts.kind, "FTR");
}

TEST(PackageFacts, PictureFrames) {
  // Frames are Duration when readable, else IntrinsicDuration minus EntryPoint. Seconds are frames
  // times the EditRate's second number over its first. EditRate must be exactly two positive
  // integers (a leading '+' is accepted), or the reel gives no duration.
  const std::string rate = "<EditRate>24 1</EditRate>";
  const std::pair<std::string, std::vector<std::uint64_t>> cases[] = {
      {picture(rate + "<Duration>240</Duration><IntrinsicDuration>300</IntrinsicDuration>"), {10}},
      {picture(rate + "<IntrinsicDuration>300</IntrinsicDuration><EntryPoint>24</EntryPoint>"),
       {12}},  // 276 frames: 11.5 s, rounded half away from zero
      {picture(rate + "<IntrinsicDuration>300</IntrinsicDuration><EntryPoint>400</EntryPoint>"),
       {0}},  // never below zero, still timed
      {picture(rate + "<IntrinsicDuration>300</IntrinsicDuration><EntryPoint>x</EntryPoint>"),
       {13}},  // unreadable entry point counts as 0: 12.5 s
      {picture(rate + "<Duration>bad</Duration><IntrinsicDuration>48</IntrinsicDuration>"), {2}},
      {picture(rate + "<EntryPoint>0</EntryPoint>"), {}},
      {picture("<Duration>48</Duration>"), {}},
      {picture("<EditRate>24</EditRate><Duration>48</Duration>"), {}},
      {picture("<EditRate>24 0</EditRate><Duration>48</Duration>"), {}},
      {picture("<EditRate>0 1</EditRate><Duration>48</Duration>"), {}},
      {picture("<EditRate>24 1 1</EditRate><Duration>48</Duration>"), {}},
      {picture("<EditRate>-24 1</EditRate><Duration>48</Duration>"), {}},
      {picture("<EditRate>+24 1</EditRate><Duration>48</Duration>"), {2}},
      {picture("<EditRate> 48000\n 1001 </EditRate><Duration>48000</Duration>"), {1001}},
      {picture(
           "<EditRate>1 18446744073709551615</EditRate><Duration>18446744073709551615</Duration>"),
       {18446744073709551615ull}},  // far beyond 2^64 seconds: clamped
      {picture(rate + "<Duration>48</Duration>", "MainStereoscopicPicture") +
           picture(rate + "<Duration>4800</Duration>"),
       {2}},  // only the reel's first picture counts
      {picture("<Duration>48</Duration>") + picture(rate + "<Duration>4800</Duration>"),
       {}},  // even when the first gives no time
  };
  // Each case gets its own folder holding one playlist with one reel.
  for (const auto& [assets, durations] : cases) {
    TempDir dir;
    write_file(dir / "cpl.xml", cpl({assets}));
    EXPECT_EQ(facts_of(dir.path()).durations, durations) << assets;
  }
}

TEST(PackageFacts, LanguagesAndMetadata) {
  TempDir dir;
  write_file(dir / "a.xml",
             cpl({"<MainSound><Language>fr-FR</Language></MainSound>"
                  "<MainSubtitle><Language>English</Language></MainSubtitle>"
                  "<MainMarkers><Language>ja</Language></MainMarkers>"
                  "<CompositionMetadataAsset><MainSubtitleLanguageList>nl  Deutsch und"
                  "</MainSubtitleLanguageList><Language>ko</Language></CompositionMetadataAsset>"
                  "<ClosedCaption><Language>es</Language></ClosedCaption>"
                  "<AuxData><Language>pt</Language></AuxData>"}));
  write_file(dir / "b.xml",
             cpl({"<MainSound><Language>French</Language></MainSound>"
                  "<MainSound><Language>und</Language></MainSound>"
                  "<MainClosedCaption><Language>it</Language></MainClosedCaption>"
                  "<MainOpenCaption><Language>sv</Language></MainOpenCaption>"
                  "<MainCaption><Language>da</Language></MainCaption>"
                  "<MainSound><Language>a</Language><Language>b</Language></MainSound>"}));
  // Subtitles come from subtitle, caption and subtitle-list elements, with "und" dropped from the
  // list. Markers, aux data and the metadata asset's own Language add nothing.
  const DcpFacts facts = facts_of(dir.path());
  // "und" and the sound asset with two Language elements add nothing.
  EXPECT_EQ(facts.audio_languages, (std::vector<std::string>{"fr"}));
  EXPECT_EQ(facts.subtitle_languages,
            (std::vector<std::string>{"en", "nl", "de", "es", "it", "sv", "da"}));
}

// UTF-8 of a CJK ideograph: letters that language tokens keep as they are.
std::string ideograph(std::size_t n) {
  // Code point 0x4E00 + n as three UTF-8 bytes: a 1110xxxx lead byte and two 10xxxxxx continuation
  // bytes. n up to 511 stays in the three-byte range.
  const auto c = static_cast<std::uint32_t>(0x4E00 + n);
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// A distinct language token per index: `width` ideographs, base 512.
std::string language_token(std::size_t index, int width) {
  std::string out;
  // Digits in base 512, most significant first; width 2 gives 262144 distinct tokens, width 3
  // gives 134217728.
  for (int i = 0; i < width; ++i, index /= 512) out = ideograph(index % 512) + out;
  return out;
}

struct LanguagePlaylist {
  std::string text;
  std::size_t audio = 0;      // distinct audio languages, tokens of two ideographs
  std::size_t subtitles = 0;  // distinct subtitle languages, tokens of three
};

// A playlist of about `bytes` bytes: half sound assets, half one subtitle language list, every
// language distinct, then a repeat of the first of each (not collected twice).
LanguagePlaylist language_playlist(std::size_t bytes) {
  LanguagePlaylist p;
  std::string sounds;
  // Sound assets fill about half of bytes; the subtitle list then grows to within 256 bytes of the
  // total, leaving room for the repeats and closing tags.
  while (sounds.size() < bytes / 2) {
    sounds += "<MainSound><Language>" + language_token(p.audio++, 2) + "</Language></MainSound>";
  }
  std::string list;
  while (sounds.size() + list.size() < bytes - 256) list += language_token(p.subtitles++, 3) + " ";
  // Token 0 of each kind is repeated; collecting it again would make the counts one too many.
  sounds += "<MainSound><Language>" + language_token(0, 2) + "</Language></MainSound>";
  list += language_token(0, 3);
  p.text = cpl({sounds + "<CompositionMetadataAsset><MainSubtitleLanguageList>" + list +
                "</MainSubtitleLanguageList></CompositionMetadataAsset>"});
  return p;
}

// A playlist of the largest size read, full of distinct languages, is read in linear time
// (a scan of the list per new language took over a minute at this size).
TEST(PackageFacts, ManyDistinctLanguagesAreCollectedInLinearTime) {
  // The small playlist is an eighth of the large one. The large run's time is compared with the
  // small one's times kLinearRatio, and also with a fixed limit.
  const LanguagePlaylist small = language_playlist(kMaxPackageXmlBytes / 8);
  // Staying 1024 bytes under the limit keeps the whole file within the size that is read.
  const LanguagePlaylist large = language_playlist(kMaxPackageXmlBytes - 1024);
  ASSERT_LE(large.text.size(), kMaxPackageXmlBytes);
  TempDir small_dir;
  TempDir dir;
  write_file(small_dir / "cpl.xml", small.text);
  write_file(dir / "cpl.xml", large.text);

  namespace t = reelhaul::testing;
  DcpFacts facts;
  const auto [small_time, time] = t::linear_growth_times(
      [&] { EXPECT_EQ(facts_of(small_dir.path()).audio_languages.size(), small.audio); },
      [&] { facts = facts_of(dir.path()); });
  EXPECT_LT(time, small_time * t::kLinearRatio);
  EXPECT_LT(time, reelhaul::testing::kLargeInputLimit);
  ASSERT_EQ(facts.audio_languages.size(), large.audio);
  EXPECT_EQ(facts.audio_languages.front(), language_token(0, 2));
  EXPECT_EQ(facts.audio_languages.back(), language_token(large.audio - 1, 2));
  ASSERT_EQ(facts.subtitle_languages.size(), large.subtitles);
  EXPECT_EQ(facts.subtitle_languages[1], language_token(1, 3));
  EXPECT_EQ(facts.subtitle_languages.back(), language_token(large.subtitles - 1, 3));
}

TEST(PackageFacts, TitleOfTheLongestCompositionTiesKeepTheFirst) {
  TempDir dir;
  const std::string p = picture("<EditRate>24 1</EditRate><Duration>240</Duration>");
  write_file(dir / "a.xml", cpl({}, "<ContentTitleText> untimed </ContentTitleText>"));
  write_file(dir / "b.xml", cpl({p}, "<ContentTitleText>ten</ContentTitleText>"));
  write_file(dir / "c.xml", cpl({p}, "<ContentTitleText>also ten</ContentTitleText>"));
  write_file(dir / "d.xml", cpl({p, p}, "<ContentTitleText><!--c-->twenty</ContentTitleText>"));
  DcpFacts facts = facts_of(dir.path());
  // The untimed playlist gives no duration entry, so three entries remain for four playlists.
  EXPECT_EQ(facts.durations, (std::vector<std::uint64_t>{10, 10, 20}));
  EXPECT_EQ(facts.title, "");  // d's title starts with a comment: its text is empty

  std::filesystem::remove(dir / "d.xml");
  facts = facts_of(dir.path());
  // b and c tie at 10 s once d is gone; the first in path order gives the title.
  EXPECT_EQ(facts.title, "ten");

  TempDir one;
  write_file(one / "a.xml", cpl({}, "<ContentTitleText> untimed </ContentTitleText>"));
  EXPECT_EQ(facts_of(one.path()).title, " untimed ");  // not trimmed
}

// Only the sample package's own playlist, 2 s long, must be counted.
TEST(PackageFacts, ForeignFilesAreSkippedSilently) {
  TempDir dir;
  SamplePackage::write(dir.path());
  // A second copy of the CPL, too large to be read.
  write_file(dir / "big.xml",
             cpl({picture("<EditRate>24 1</EditRate><Duration>24000</Duration>")}) + "<!--" +
                 std::string(8'388'608, ' ') + "-->");
  write_file(dir / "notes.XML", "not xml at all");
  // Both hold readable playlists but are not candidates: one by its extension, the other because
  // its whole name is ".xml".
  write_file(dir / "CPL.mxf", cpl({picture("<EditRate>24 1</EditRate><Duration>24</Duration>")}));
  write_file(dir / ".xml", cpl({picture("<EditRate>24 1</EditRate><Duration>24</Duration>")}));
  const DcpFacts facts = facts_of(dir.path());
  EXPECT_EQ(facts.durations, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(facts.versions, (std::vector<VersionKind>{VersionKind::Ov}));
}

// The extension is compared without regard to case.
TEST(PackageFacts, UppercaseExtensionIsACandidate) {
  TempDir dir;
  write_file(dir / "CPL.XML", cpl({picture("<EditRate>24 1</EditRate><Duration>48</Duration>")}));
  EXPECT_EQ(facts_of(dir.path()).durations, (std::vector<std::uint64_t>{2}));
}

TEST(PackageFacts, NoCompositionAtAll) {
  TempDir dir;
  write_file(dir / "ASSETMAP.xml",
             "<AssetMap><AnnotationText>plain</AnnotationText><AssetList/></AssetMap>");
  write_file(dir / "video.mxf", "v");
  // With no playlist, the kind still comes from the chosen folder's code and every other fact
  // stays empty. A folder without a code gives a default DcpFacts.
  EXPECT_EQ(facts_of(dir.path(), "Name_TST"), (DcpFacts{.kind = "TST"}));
  EXPECT_EQ(facts_of(dir.path(), "plain"), DcpFacts{});
}

TEST(PackageFacts, VersionUsesTheAssetmapThatListsTheComposition) {
  TempDir dir;
  // Package p lists the CPL and asset a; package q lists asset b only.
  write_file(dir / "p/ASSETMAP",
             "<AssetMap><AssetList>"
             "<Asset><Id>urn:uuid:CPL</Id><ChunkList><Chunk><Path>cpl.xml</Path></Chunk>"
             "</ChunkList></Asset>"
             "<Asset><Id>urn:uuid:A</Id><ChunkList><Chunk><Path>a.mxf</Path></Chunk>"
             "</ChunkList></Asset></AssetList></AssetMap>");
  write_file(dir / "q/ASSETMAP",
             "<AssetMap><AssetList><Asset><Id>b</Id><ChunkList><Chunk><Path>b.mxf</Path>"
             "</Chunk></ChunkList></Asset></AssetList></AssetMap>");
  // " URN:UUID:a " matches the ASSETMAP's "urn:uuid:A", so ids are compared trimmed, without case
  // and with the prefix optional. b is not in p, which makes this playlist a VF.
  write_file(dir / "p/cpl.xml", cpl({"<MainSound><Id> URN:UUID:a </Id></MainSound>"
                                     "<MainSound><Id>b</Id></MainSound>"}));
  // b is listed by q, and loose.xml is checked against the ids of every ASSETMAP.
  write_file(dir / "loose.xml", cpl({"<MainSound><Id>b</Id></MainSound>"}));
  write_file(dir / "p/ov.xml", cpl({"<MainSound><Id>a</Id></MainSound>"}));
  const DcpFacts facts = facts_of(dir.path());
  // loose.xml (no ASSETMAP lists it: all ids) is OV; p/cpl.xml misses b in p: VF; p/ov.xml is
  // listed by no ASSETMAP either: OV against all ids.
  EXPECT_EQ(facts.versions, (std::vector<VersionKind>{VersionKind::Ov, VersionKind::Vf}));
}

}  // namespace
}  // namespace reelhaul::dcp
