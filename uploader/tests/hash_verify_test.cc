#include "dcp_validation/hash_verify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dcp_validation/package_check.h"
#include "lib/base64.h"
#include "lib/pause.h"
#include "sample_package.h"
#include "temp_dir.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::DcpFlavor;
using reelhaul::testing::SamplePackage;
using reelhaul::testing::SamplePackageSpec;
using reelhaul::testing::scan_folder;
using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

struct Report {
  std::string path;
  std::uint64_t done;
  std::uint64_t total;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.path << ", " << r.done << ", " << r.total << ")";
}

// Files written into a folder, with the maps and the digests the checks take.
class HashVerify : public ::testing::Test {
 protected:
  void add(const std::string& path, const std::string& content) {
    write_file(dir_ / path, content);
    sizes_[path] = content.size();
    locations_[path] = dir_ / path;
    hashes_[path] = *sha1(content);
  }
  Status verify(const PauseCheck& pause = {}, const MonotonicNow& now = {}) {
    reports_.clear();
    return verify_pkl_hashes(
        hashes_, sizes_, locations_, pause,
        [this](const std::string& path, std::uint64_t done, std::uint64_t total) {
          reports_.push_back({path, done, total});
        },
        now);
  }

  TempDir dir_;
  ScannedSizes sizes_;
  ScannedLocations locations_;
  PklHashes hashes_;
  std::vector<Report> reports_;
};

TEST_F(HashVerify, SamplePackagesPassAfterTheirCheck) {
  for (DcpFlavor flavor : {DcpFlavor::Smpte, DcpFlavor::Interop}) {
    TempDir dir;
    SamplePackageSpec spec;
    spec.flavor = flavor;
    auto pkg = SamplePackage::write(dir.path(), spec);
    auto scan = pkg.scan();
    auto hashes = check_package(scan.sizes, scan.locations, {});
    ASSERT_TRUE(hashes) << hashes.error().full();
    auto st = verify_pkl_hashes(*hashes, scan.sizes, scan.locations, {}, {});
    EXPECT_TRUE(st) << st.error().full();

    pkg.corrupt(pkg.asset_paths()[0]);
    scan = pkg.scan();
    st = verify_pkl_hashes(*hashes, scan.sizes, scan.locations, {}, {});
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().full().starts_with("DCP hash mismatch: " + pkg.asset_paths()[0]))
        << st.error().full();
  }
}

TEST_F(HashVerify, MissingDigestIsFoundBeforeAnyFileIsOpened) {
  hashes_["b.mxf"] = std::nullopt;
  hashes_["a.mxf"] = std::nullopt;
  hashes_["0.mxf"] = Sha1Digest{};
  // None of these files exists: opening one would fail with "Cannot read".
  auto st = verify();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "Missing PKL hash: a.mxf");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HashVerify, EmptyInputReportsNothing) {
  EXPECT_TRUE(verify());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HashVerify, ReportsAtStartAndEndOfEachFile) {
  add("a.mxf", "");
  add("b.mxf", "hello");
  add("c.mxf", std::string(1000, 'c'));
  ASSERT_TRUE(verify());
  const std::vector<Report> expected = {
      {"a.mxf", 0, 1005}, {"a.mxf", 0, 1005},  // zero-length: before and after
      {"b.mxf", 0, 1005}, {"b.mxf", 5, 1005},  //
      {"c.mxf", 5, 1005}, {"c.mxf", 1005, 1005},
  };
  EXPECT_EQ(reports_, expected);
}

TEST_F(HashVerify, EmptyFileCarriesTheEmptyDigest) {
  add("empty.mxf", "");
  hashes_["empty.mxf"] = *sha1("x");
  auto st = verify();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "DCP hash mismatch: empty.mxf (sha1 " + base64_encode(*sha1("")) +
                                   " instead of " + base64_encode(*sha1("x")) + ")");
}

TEST_F(HashVerify, MismatchNamesComputedThenExpected) {
  add("reel/video.mxf", "actual content");
  const Sha1Digest expected = *sha1("promised content");
  hashes_["reel/video.mxf"] = expected;
  auto st = verify();
  ASSERT_FALSE(st);
  const std::string computed = base64_encode(*sha1("actual content"));
  EXPECT_EQ(st.error().full(), "DCP hash mismatch: reel/video.mxf (sha1 " + computed +
                                   " instead of " + base64_encode(expected) + ")");
  EXPECT_EQ(computed.size(), 28u);
  // No report after the failed file's last block.
  ASSERT_EQ(reports_.size(), 1u);
}

TEST_F(HashVerify, UnreadableFiles) {
  add("a.mxf", "a");
  add("gone.mxf", "g");
  std::filesystem::remove(dir_ / "gone.mxf");
  auto st = verify();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().own_message(), "Cannot read gone.mxf");
  EXPECT_EQ(st.error().full(), "Cannot read gone.mxf: No such file or directory");

  // A directory opens but cannot be read (tests run as root, so permissions cannot do this).
  std::filesystem::create_directory(dir_ / "gone.mxf");
  st = verify();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "Cannot read gone.mxf: Is a directory");
}

TEST_F(HashVerify, BlocksArePauseCheckedAtTheirBoundaries) {
  // A file of exactly one block is one full read then a read of 0 bytes: one check before the
  // file and one after its only block. One byte more makes a second block.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {kHashBlockBytes, 2}, {kHashBlockBytes + 1, 3}, {1, 2}, {0, 1}};
  for (const auto& [size, checks] : cases) {
    hashes_.clear();
    add("f.mxf", std::string(size, 'z'));
    std::size_t calls = 0;
    auto st = verify([&calls]() -> Status {
      ++calls;
      return {};
    });
    ASSERT_TRUE(st) << size;
    EXPECT_EQ(calls, checks) << size;
    EXPECT_EQ(reports_.back().done, size);
    EXPECT_EQ(reports_.back().total, size);
  }
}

TEST_F(HashVerify, PauseEndsTheCallAfterTheCurrentBlock) {
  add("big.mxf", std::string(2 * kHashBlockBytes + 10, 'b'));
  add("later.mxf", "l");
  PauseFlag flag = make_pause_flag();
  std::size_t calls = 0;
  auto st = verify([&]() -> Status {
    if (++calls == 2) flag->store(true);  // another thread pauses during the first block
    return check_pause(flag);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is<PauseRequested>());
  EXPECT_EQ(calls, 2u);
  // Only the report at the start of the file: none after the interrupted block.
  EXPECT_EQ(reports_, (std::vector<Report>{{"big.mxf", 0, 2 * kHashBlockBytes + 11}}));

  flag->store(true);
  st = verify([&]() { return check_pause(flag); });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is<PauseRequested>());
  EXPECT_TRUE(reports_.empty()) << "a pause before the first file reports nothing";
}

TEST_F(HashVerify, ProgressWhileReadingIsThrottled) {
  const std::size_t size = 3 * kHashBlockBytes + 1;  // four blocks
  add("big.mxf", std::string(size, 'q'));
  // Every reading of the clock is 100 ms later than the one before.
  auto t = std::chrono::steady_clock::time_point{};
  auto now = [&t] { return t += std::chrono::milliseconds(100); };
  ASSERT_TRUE(verify({}, now));
  // Start (clock at 100 ms), blocks at 200, 300, 400 (250 ms passed: report), 500, end.
  const std::uint64_t block = kHashBlockBytes;
  const std::vector<Report> expected = {
      {"big.mxf", 0, size},
      {"big.mxf", 3 * block, size},
      {"big.mxf", size, size},
  };
  EXPECT_EQ(reports_, expected);

  // A slow disk: every block takes 300 ms, so every block is reported.
  t = {};
  auto slow = [&t] { return t += std::chrono::milliseconds(300); };
  ASSERT_TRUE(verify({}, slow));
  EXPECT_EQ(reports_.size(), 6u);
  EXPECT_EQ(reports_[1].done, block);
  EXPECT_EQ(reports_[4].done, size);
  EXPECT_EQ(reports_[5].done, size);
}

TEST_F(HashVerify, DoneCountsBytesReadEvenWhenAFileGrew) {
  add("a.mxf", "abc");
  write_file(dir_ / "a.mxf", "abcdef");
  hashes_["a.mxf"] = *sha1("abcdef");
  ASSERT_TRUE(verify());
  EXPECT_EQ(reports_.back(), (Report{"a.mxf", 6, 3}));
}

}  // namespace
}  // namespace reelhaul::dcp
