/*
 * Tests the scan of a source folder against its ASSETMAP and the state database that records the
 * first run. The ScanTest fixture builds a package in a temporary folder, opens a state database
 * pinned to that folder and collects every TransferEvent the scan emits. The first scan sends what
 * the ASSETMAP names plus the ASSETMAP and VOLINDEX, records each file's size and modification
 * time, and lists other files as ignored. Later scans refuse when a recorded file changed or
 * vanished. Name filters, the leftovers report and stat_source and recheck_source are tested on
 * their own.
 */
#include "transfer/source_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "temp_dir.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A lenient ASSETMAP naming `paths`, enough for the scan to locate the package.
std::string assetmap(const std::vector<std::string>& paths) {
  // Each asset gets the Id urn:uuid:n from a counter and one Chunk whose Path is the given path,
  // inserted without escaping, so paths here must not hold XML special characters.
  std::string xml = "<?xml version=\"1.0\"?><AssetMap><AssetList>";
  int n = 0;
  for (const auto& p : paths) {
    xml += "<Asset><Id>urn:uuid:" + std::to_string(++n) + "</Id><ChunkList><Chunk><Path>" + p +
           "</Path></Chunk></ChunkList></Asset>";
  }
  return xml + "</AssetList></AssetMap>";
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is resolved first, and the expected locations and error messages below
    // are built from this resolved path.
    src = fs::canonical(dir.path()) / "src";
    fs::create_directory(src);
    // The database lives under state/, beside src rather than inside it, so the scan never walks
    // over it.
    auto opened =
        open_state_db(fs::canonical(dir.path()) / "state/t.sqlite", "https://r", "d", src);
    ASSERT_TRUE(opened) << opened.error().full();
    state.emplace(std::move(*opened));
  }
  void package(const std::vector<std::string>& assets) {
    std::vector<std::string> listed = assets;
    // Each asset holds the text content of followed by its path, so its size is known; the
    // ASSETMAP and VOLINDEX written after it are not named in the ASSETMAP yet are expected in the
    // send list.
    for (const auto& a : assets) testing::write_file(src / a, "content of " + a);
    testing::write_file(src / "ASSETMAP.xml", assetmap(listed));
    testing::write_file(src / "VOLINDEX.xml", "<VolumeIndex><Index>1</Index></VolumeIndex>");
  }
  Result<SourceScan> scan() {
    // Cleared so that each scan's events are counted on their own.
    events.clear();
    return scan_source(src, *state, pause, [this](TransferEvent e) { events.push_back(e); });
  }
  std::vector<std::string> sent_paths(const SourceScan& s) {
    std::vector<std::string> out;
    for (const auto& f : s.send_list) out.push_back(f.path);
    return out;
  }

  TempDir dir;
  fs::path src;
  std::optional<StateDb> state;
  PauseFlag pause = make_pause_flag();
  std::vector<TransferEvent> events;
};

// Thumbs.db and ._pkl.xml are system names and show up neither in the send list nor in ignored,
// while notes.txt, an ordinary unlisted file, is reported as ignored.
TEST_F(ScanTest, FirstRunSendsWhatTheAssetmapNamesAndRecordsIt) {
  package({"pkl.xml", "reel/video.mxf"});
  testing::write_file(src / "reel/Thumbs.db", "x");
  testing::write_file(src / "._pkl.xml", "x");
  testing::write_file(src / "notes.txt", "x");
  auto s = scan();
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(sent_paths(*s), (std::vector<std::string>{"ASSETMAP.xml", "VOLINDEX.xml", "pkl.xml",
                                                      "reel/video.mxf"}));
  EXPECT_EQ(s->ignored, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(s->locations.at("reel/video.mxf"), src / "reel/video.mxf");
  EXPECT_EQ(s->send_list[3].size, std::string("content of reel/video.mxf").size());
  // Four events in all; only the first, a ListingProgress whose done has reached its total, is
  // inspected.
  ASSERT_EQ(events.size(), 4u);
  const auto* listing = events[0].get<TransferEvent::ListingProgress>();
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->done, listing->total);
  // The first run writes one files row per sent file, four here, with the same modified text that
  // stat_source gives.
  auto recorded = state->file_paths();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->size(), 4u);
  auto rec = state->file_record("reel/video.mxf");
  ASSERT_TRUE(rec && rec->has_value());
  EXPECT_EQ((*rec)->modified, stat_source(src / "reel/video.mxf")->modified);
}

TEST_F(ScanTest, RewrittenAssetmapIsRefusedOnLaterRun) {
  package({"pkl.xml", "a.mxf"});
  ASSERT_TRUE(scan());
  // Naming a new file in the ASSETMAP changes a recorded file: the package is not the same.
  testing::write_file(src / "b.mxf", "late");
  // Rewriting ASSETMAP.xml changes the size or modification time recorded for it, so the later
  // scan refuses on that file before b.mxf matters.
  testing::write_file(src / "ASSETMAP.xml", assetmap({"pkl.xml", "a.mxf", "b.mxf"}));
  auto second = scan();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Source changed since the first scan: ASSETMAP.xml");
}

// An unlisted file that appears after the first run lands only in ignored; the send list stays at
// the four recorded files.
TEST_F(ScanTest, NewFileAfterFirstRunIsIgnored) {
  package({"pkl.xml", "a.mxf"});
  ASSERT_TRUE(scan());
  testing::write_file(src / "extra.mxf", "late");
  auto s = scan();
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(s->send_list.size(), 4u);
  EXPECT_EQ(s->ignored, std::vector<std::string>{"extra.mxf"});
}

TEST_F(ScanTest, TouchedOrRemovedFileIsRefusedOnLaterRun) {
  package({"pkl.xml", "a.mxf"});
  ASSERT_TRUE(scan());
  // UTIME_OMIT keeps the access time and only the modification time is set, to 1 000 000 000 s and
  // 5 ns; the size is unchanged, so the refusal comes from the time alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (src / "a.mxf").c_str(), times, 0), 0);
  auto touched = scan();
  ASSERT_FALSE(touched);
  EXPECT_EQ(touched.error().message(), "Source changed since the first scan: a.mxf");
  // A removed file gives another message, and that message does not name the file.
  fs::remove(src / "a.mxf");
  auto removed = scan();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "A file from the original source folder is missing");
}

TEST_F(ScanTest, NamesThatAreNotUtf8AreReportedAsIgnored) {
  package({"pkl.xml"});
  // The byte 0xFF in the name is not valid UTF-8; the ignored list shows it as U+FFFD (EF BF BD),
  // and the send list keeps its 3 files: ASSETMAP.xml, VOLINDEX.xml and pkl.xml.
  testing::write_file(src / "sub" / "bad\xff.txt", "x");
  auto s = scan();
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(s->ignored, std::vector<std::string>{"sub/bad\xEF\xBF\xBD.txt"});
  EXPECT_EQ(s->send_list.size(), 3u);
}

TEST_F(ScanTest, TwentyFiveStrayFilesAreAllPrintedAndTwentyReported) {
  package({"pkl.xml"});
  for (int i = 0; i < 25; ++i) {
    // z00 to z09, then z10 to z24, so byte order matches number order and the first and last names
    // in the report are known.
    std::string name = std::string(i < 10 ? "z0" : "z") + std::to_string(i) + ".txt";
    testing::write_file(src / name, "x");
  }
  auto s = scan();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ignored.size(), 25u);
  events.clear();
  ::testing::internal::CaptureStdout();
  // Standard output lists all 25 names, while the single Ignored event carries the count 25 but
  // only the first 20 paths, ending at z19.txt.
  report_scan_leftovers(*s, [this](TransferEvent e) { events.push_back(e); });
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("Ignored, not listed in the ASSETMAP (25): z00.txt, z01.txt"));
  EXPECT_TRUE(out.ends_with("z23.txt, z24.txt\n"));
  ASSERT_EQ(events.size(), 1u);  // never an InCloud event on Linux
  const auto* ignored = events[0].get<TransferEvent::Ignored>();
  ASSERT_NE(ignored, nullptr);
  EXPECT_EQ(ignored->count, 25u);
  ASSERT_EQ(ignored->paths.size(), 20u);
  EXPECT_EQ(ignored->paths.back(), "z19.txt");
}

TEST_F(ScanTest, SystemFoldersAndLostFoundAreNotEntered) {
  package({"pkl.xml", "System Volume Information"});
  testing::write_file(src / "lost+found/#123", "x");
  testing::write_file(src / "sub/System Volume Information/x", "x");
  testing::write_file(src / "sub/.Trashes/y", "x");
  testing::write_file(src / "sub/lost+found/z", "x");  // only skipped at the root
  auto s = scan();
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(s->send_list.size(), 4u);  // the file named System Volume Information is sent
  EXPECT_EQ(s->ignored, std::vector<std::string>{"sub/lost+found/z"});
}

TEST_F(ScanTest, RefusalsOfTheFilesToSend) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string message;
  };
  const std::string nfc = "\xC3\xA9.mxf";   // é precomposed
  // Both names show the same text but differ in bytes, so they only collide once normalized; the
  // collision case lists the precomposed one.
  const std::string nfd = "e\xCC\x81.mxf";  // e + combining acute
  const Case cases[] = {
      {"symlink",
       [](const fs::path& s) {
         testing::write_file(s / "real.mxf", "x");
         fs::create_symlink(s / "real.mxf", s / "a.mxf");
       },
       "Symbolic links are not supported: "},
      {"fifo", [](const fs::path& s) { ::mkfifo((s / "a.mxf").c_str(), 0600); },
       "Only regular files are supported"},
      {"collision",
       [&](const fs::path& s) {
         testing::write_file(s / nfc, "1");
         testing::write_file(s / nfd, "2");
       },
       "File names collide after Unicode normalization"},
      {"missing", [](const fs::path&) {}, "Fichier manquant : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    fs::path s = fs::canonical(d.path());
    c.prepare(s);
    std::string listed = std::string(c.name) == "collision" ? nfc : "a.mxf";
    testing::write_file(s / "ASSETMAP", assetmap({listed}));
    auto st = open_state_db(d / "t.sqlite", "https://r", "d", s);
    ASSERT_TRUE(st);
    std::vector<TransferEvent> seen;
    auto r = scan_source(s, *st, pause, [&](TransferEvent e) { seen.push_back(e); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(c.message)) << r.error().message();
    if (c.message.starts_with("Symbolic")) {
      // The symlink refusal names the full path of the link, not of its target.
      EXPECT_EQ(r.error().message(), c.message + (s / "a.mxf").string());
    }
    if (c.message.starts_with("Fichier")) {
      // For a missing file the last event is a ValidationFailed at the Source stage carrying the
      // same French text as the error.
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), TransferEvent(TransferEvent::ValidationFailed{
                                 "Fichier manquant : a.mxf", ValidationStage::Source}));
    }
    // The state database still answers a query after a refused scan.
    auto recorded = st->file_paths();
    ASSERT_TRUE(recorded);
  }
}

TEST_F(ScanTest, NoAssetmapIsAValidationFailure) {
  // A lowercase assetmap.xml is not taken as the ASSETMAP. The failure comes as the one and only
  // event and as the error, with the same text.
  testing::write_file(src / "assetmap.xml", "x");
  auto s = scan();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Aucun ASSETMAP ou ASSETMAP.xml trouvé.");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], TransferEvent(TransferEvent::ValidationFailed{
                           "Aucun ASSETMAP ou ASSETMAP.xml trouvé.", ValidationStage::Source}));
}

TEST_F(ScanTest, PauseStopsTheWalk) {
  package({"pkl.xml"});
  // With the pause flag raised before the scan starts, the scan returns a PauseRequested error
  // instead of a result.
  pause->store(true);
  auto s = scan();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is<PauseRequested>());
}

TEST(SourceNames, SystemAndSkippedNames) {
  // ._ prefixes and .DS_Store are matched with their case, while thumbs.DB still counts as
  // Thumbs.db. Each name is matched whole, so Thumbs.db.bak is not a system name. Neither . nor _x
  // is one either.
  for (const char* n : {"._x", ".DS_Store", "thumbs.DB", "Desktop.ini"}) {
    EXPECT_TRUE(is_system_file_name(n)) << n;
  }
  for (const char* n : {".", "_x", ".ds_store", "Thumbs.db.bak", "video.mxf"}) {
    EXPECT_FALSE(is_system_file_name(n)) << n;
  }
  for (const char* n : {".Trashes", ".fseventsd", "$RECYCLE.BIN", ".Spotlight-V100",
                        ".TemporaryItems", "System Volume Information"}) {
    EXPECT_TRUE(is_skipped_folder_name(n)) << n;
  }
  // Folder names are matched with their case. lost+found is skipped only at the root of the
  // source.
  EXPECT_FALSE(is_skipped_folder_name(".trashes"));
  EXPECT_FALSE(is_skipped_folder_name("lost+found"));
  EXPECT_TRUE(is_skipped_root_folder_name("lost+found"));
}

TEST(SourceStat, ModificationTimeInNanosecondsAndRecheck) {
  TempDir dir;
  auto f = dir / "f";
  testing::write_file(f, "12345");
  // The modification time 1 700 000 000 s plus 42 ns becomes the decimal text of nanoseconds,
  // 1700000000000000042, alongside the size 5.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  auto st = stat_source(f);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, (SourceStat{5, "1700000000000000042"}));
  // 0 s plus 7 ns gives just 7, with no padding.
  struct timespec early[2] = {{0, UTIME_OMIT}, {0, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), early, 0), 0);
  EXPECT_EQ(stat_source(f)->modified, "7");

  // recheck_source passes only when both the size and the modification text match; a wrong size
  // gives the changed-during-transfer error.
  EXPECT_TRUE(recheck_source(f, 5, "7"));
  auto changed = recheck_source(f, 6, "7");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "Source changed during transfer: " + f.string());
  EXPECT_FALSE(recheck_source(f, 5, "8"));
  // A folder is refused as not being a regular file, and a path that does not exist also fails.
  auto dirstat = stat_source(dir.path());
  ASSERT_FALSE(dirstat);
  EXPECT_EQ(dirstat.error().message(), "Source must remain a regular file: " + dir.path().string());
  EXPECT_FALSE(stat_source(dir / "missing"));
}

}  // namespace
}  // namespace reelhaul
