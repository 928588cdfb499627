// The sample-package helper that other tests build their fixtures on.
#include "sample_package.h"

#include <gtest/gtest.h>

#include "dcp_validation/hash_verify.h"
#include "dcp_validation/package_check.h"
#include "temp_dir.h"

namespace reelhaul::testing {
namespace {

// check_package then verify_pkl_hashes, as the delivery run does.
Status check_and_verify(const SamplePackage& pkg) {
  const ScannedFolder scan = pkg.scan();
  auto hashes = dcp::check_package(scan.sizes, scan.locations, {});
  if (!hashes) return std::unexpected(hashes.error());
  return dcp::verify_pkl_hashes(*hashes, scan.sizes, scan.locations, {}, {});
}

TEST(SamplePackage, WritesEveryFileItNames) {
  TempDir dir;
  SamplePackageSpec spec;
  spec.folder = "a/b";
  spec.cpls.resize(2);
  spec.cpls[1].reels = {SampleReel{}, SampleReel{.subtitle_language = "en"}};
  auto pkg = SamplePackage::write(dir.path(), spec);
  const ScannedFolder scan = pkg.scan();
  std::vector<std::string> scanned;
  for (const auto& [path, size] : scan.sizes) scanned.push_back(path);
  EXPECT_EQ(scanned, pkg.all_paths());
  // CPL 1: picture + sound; CPL 2: picture + sound, picture + sound + subtitle.
  EXPECT_EQ(pkg.asset_paths().size(), 7u);
  EXPECT_EQ(pkg.assetmap_path(), "a/b/ASSETMAP.xml");
  EXPECT_EQ(scan.files().size(), scan.sizes.size());
  EXPECT_EQ(scan.locations.at(pkg.pkl_path()), dir.path() / pkg.pkl_path());
  EXPECT_TRUE(check_and_verify(pkg));
}

TEST(SamplePackage, ReplaceAssetKeepsThePackageValid) {
  TempDir dir;
  auto pkg = SamplePackage::write(dir.path(), {.flavor = DcpFlavor::Interop});
  const std::string picture = pkg.asset_paths()[0];
  pkg.replace_asset(picture, std::string(20'000, 'p'));
  EXPECT_EQ(pkg.scan().sizes.at(picture), 20'000u);
  EXPECT_TRUE(check_and_verify(pkg));
}

TEST(SamplePackage, EditDocumentShowsOnlyTheEdit) {
  TempDir dir;
  auto pkg = SamplePackage::write(dir.path());
  const std::string cpl = pkg.cpl_paths()[0];
  // A CPL edit changes its size and digest: both are updated in the PKL, and the PKL's own
  // length in the ASSETMAP.
  pkg.edit_document(cpl, "<ContentKind>feature</ContentKind>",
                    "<ContentKind>a much longer trailer</ContentKind>");
  auto st = check_and_verify(pkg);
  EXPECT_TRUE(st) << st.error().full();

  // The same edit through replace_text is damage: the sizes no longer agree.
  pkg.replace_text(cpl, "a much longer trailer", "short");
  st = check_and_verify(pkg);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "Taille incorrecte : " + cpl);
  pkg.resync(cpl);
  EXPECT_TRUE(check_and_verify(pkg));
}

}  // namespace
}  // namespace reelhaul::testing
