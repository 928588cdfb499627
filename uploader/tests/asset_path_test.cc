/*
 * Checks the verdicts of check_asset_path on a table of package paths, comparing the full error
 * text (empty when the path is accepted), and checks that package_path_components splits a path
 * and normalizes each component.
 */
#include "dcp_validation/asset_path.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul::dcp {
namespace {

constexpr const char* kOk = "";
constexpr const char* kUnsafe = "Unsafe DCP asset path";
constexpr const char* kWindows = "DCP path is not portable to Windows";
constexpr const char* kNfc = "DCP paths must use NFC normalization";

// Returns the whole error chain so a check can be told apart from the others by its exact message.
std::string verdict(const std::string& path) {
  auto st = check_asset_path(path);
  return st ? "" : st.error().full();
}

TEST(AssetPath, Table) {
  // The length bound is in bytes: 1024 ASCII bytes pass, while 1025 bytes fail even when they make
  // only 513 characters. A leading space and a leading dot are accepted, but a trailing dot or
  // space is not. "COM0", "COM10", "CONSOLE" and "CON_1" are not reserved names, while "CON",
  // "com1", "LPT9" and "Aux.tar.gz" are reserved in any case and with any extension.
  const std::pair<std::string, const char*> cases[] = {
      {"video.mxf", kOk},
      {"reel1/video.mxf", kOk},
      {"", kUnsafe},
      {std::string(1024, 'a'), kOk},
      {std::string(1025, 'a'), kUnsafe},
      // 1025 bytes in 513 characters.
      {std::string("a") +
           [] {
             std::string s;
             for (int i = 0; i < 512; ++i) s += "\xc3\xa9";
             return s;
           }(),
       kUnsafe},
      {"/PKL.xml", kUnsafe},
      {"a//b.mxf", kUnsafe},
      {"a/", kUnsafe},
      {"./a.mxf", kUnsafe},
      {"a/../b.mxf", kUnsafe},
      {"..", kUnsafe},
      {"a.mxf.", kUnsafe},
      {"a.mxf ", kUnsafe},
      {" a.mxf", kOk},
      {".hidden", kOk},
      {"C:/a.mxf", kUnsafe},
      {"a\\b.mxf", kUnsafe},
      {"a\tb.mxf", kUnsafe},
      {"a\nb.mxf", kUnsafe},
      {"a*b", kUnsafe},
      {"a?b", kUnsafe},
      {"a\"b", kUnsafe},
      {"a<b", kUnsafe},
      {"a>b", kUnsafe},
      {"a|b", kUnsafe},
      {"a\x7f"
       "b",
       kOk},
      {"caf\xc3\xa9.mxf", kOk},
      {"CON", kWindows},
      {"con.xml", kWindows},
      {"Aux.tar.gz", kWindows},
      {"com1.mxf", kWindows},
      {"LPT9", kWindows},
      {"prn", kWindows},
      {"reel/NUL/x.mxf", kWindows},
      {"COM0", kOk},
      {"COM10", kOk},
      {"CONSOLE.xml", kOk},
      {"CON_1", kOk},
      {"caf"
       "e\xcc\x81"
       ".mxf",
       kNfc},
      // Precedence.
      {"e\xcc\x81:x", kNfc},
      {"a:/CON", kUnsafe},
      {"CON/a.", kWindows},
      {"a./CON", kUnsafe},
      {"CON.", kWindows},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(verdict(path), expected) << '"' << path << '"';
  }
}

// Bytes that are not valid UTF-8 get the NFC verdict rather than the unsafe one.
TEST(AssetPath, InvalidUtf8IsNotNfc) {
  EXPECT_EQ(verdict("a\xff.mxf"), kNfc);
}

TEST(PackagePathComponents, NormalizesEachComponent) {
  auto parts = package_path_components(
      "reel1/caf"
      "e\xcc\x81"
      ".mxf");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0], "reel1");
  EXPECT_EQ((*parts)[1], "caf\xc3\xa9.mxf");

  // The split alone does not reject a leading "/", "." or "..": they come back as components of
  // their own.
  auto special = package_path_components("/a/./../b");
  ASSERT_TRUE(special);
  EXPECT_EQ(*special, (std::vector<std::string>{"/", "a", ".", "..", "b"}));

  EXPECT_FALSE(package_path_components("ok/bad\xff/x"));
}

}  // namespace
}  // namespace reelhaul::dcp
