// The cost of reading a package XML document at the size cap, whatever its shape: the bytes
// held at the peak, counted by the allocation meter. The XML parser allocates through
// operator new, so its share is counted with the rest.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "allocation_meter.h"
#include "dcp_validation/package_xml.h"
#include "temp_dir.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::AllocationMeter;
using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

constexpr std::size_t kCap = kMaxPackageXmlBytes;
// The most a document within the cap may hold while it is read, counting the bytes read, the
// parser and the document built, in multiples of the cap. The document's own arrays stay
// within 6 times the cap (8 MiB of `<a/>`); what goes past that is the parser's tables of
// distinct names, which it keeps to the end: 8 MiB of distinct namespace prefixes hold
// nearly 16 times the cap.
constexpr std::size_t kSmall = 3;   // nothing kept but a few strings
constexpr std::size_t kFlat = 7;    // elements and attributes by the million
constexpr std::size_t kNames = 18;  // the parser's tables of distinct names
// Beyond this an allocation fails, so that a fault shows as a failure of the test.
constexpr std::size_t kBudget = 32 * kCap;

// `head`, then `unit` repeated (each repetition numbered where the unit holds `#`), then
// `tail`, as long as the whole stays within the cap.
std::string fill(const std::string& head, const std::string& unit, const std::string& tail,
                 std::size_t* count = nullptr) {
  std::string out = head;
  out.reserve(kCap);
  std::size_t n = 0;
  const auto hash = unit.find('#');
  for (;; ++n) {
    std::string piece = unit;
    if (hash != std::string::npos) piece.replace(hash, 1, std::to_string(n));
    if (out.size() + piece.size() + tail.size() > kCap) break;
    out += piece;
  }
  out += tail;
  if (count) *count = n;
  return out;
}

// Deep nesting: `levels` of `<a>`, closed again when `closed`, the rest of the cap padded.
std::string nested(std::size_t levels, bool closed) {
  std::string out = "<AssetMap>";
  out.reserve(kCap);
  for (std::size_t i = 0; i < levels; ++i) out += "<a>";
  if (closed) {
    for (std::size_t i = 0; i < levels; ++i) out += "</a>";
    out += "</AssetMap>";
  }
  return out;
}

std::string closing(std::size_t levels) {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += "</a>";
  return out + "</AssetMap>";
}

std::size_t deepest_within_cap(bool closed) {
  const std::size_t frame = std::string("<AssetMap></AssetMap>").size();
  return closed ? (kCap - frame) / 7 : (kCap - frame) / 3;
}

TEST(PackageXmlMemory, EveryShapeAtTheCapCostsASmallMultipleOfIt) {
  struct Case {
    const char* shape;
    std::string content;
    bool accepted;
    std::size_t bound;  // times the cap
  };
  const Case cases[] = {
      {.shape = "deep unclosed",
       .content = nested(deepest_within_cap(false), false),
       .accepted = false,
       .bound = kSmall},
      {.shape = "deep closed",
       .content = nested(deepest_within_cap(true), true),
       .accepted = false,
       .bound = kSmall},
      {.shape = "deepest nesting, then elements",
       .content =
           fill(nested(kMaxPackageXmlDepth - 2, false), "<b/>", closing(kMaxPackageXmlDepth - 2)),
       .accepted = true,
       .bound = kFlat},
      {.shape = "many attributes",
       .content = fill("<AssetMap", " a#=\"\"", "/>"),
       .accepted = true,
       .bound = kNames},
      {.shape = "many namespace declarations",
       .content = fill("<AssetMap", " xmlns:p#=\"u\"", "/>"),
       .accepted = true,
       .bound = kNames},
      {.shape = "many empty elements",
       .content = fill("<AssetMap>", "<a/>", "</AssetMap>"),
       .accepted = true,
       .bound = kFlat},
      {.shape = "many elements with an attribute",
       .content = fill("<AssetMap>", "<a b=\"\"/>", "</AssetMap>"),
       .accepted = true,
       .bound = kFlat},
      {.shape = "many elements with text",
       .content = fill("<AssetMap>", "<a>x</a>", "</AssetMap>"),
       .accepted = true,
       .bound = kFlat},
      {.shape = "many distinct element names",
       .content = fill("<AssetMap>", "<a#/>", "</AssetMap>"),
       .accepted = true,
       .bound = kNames},
      {.shape = "many comments",
       .content = fill("<AssetMap>", "<!---->", "</AssetMap>"),
       .accepted = true,
       .bound = kSmall},
      {.shape = "text and elements mixed",
       .content = fill("<AssetMap>", "x<a/>", "</AssetMap>"),
       .accepted = true,
       .bound = kFlat},
      {.shape = "one long text",
       .content = fill("<AssetMap>", "&amp;", "</AssetMap>"),
       .accepted = true,
       .bound = kSmall},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_LE(c.content.size(), kCap);
    const auto path = dir / "ASSETMAP.xml";
    write_file(path, c.content);

    bool ok = false;
    std::string error;
    std::size_t peak = 0;
    bool over_budget = false;
    const auto start = std::chrono::steady_clock::now();
    {
      AllocationMeter meter(kBudget);
      {
        auto doc = read_package_xml(path, "AssetMap");
        ok = doc.has_value();
        if (!ok) error = doc.error().full();
      }
      peak = meter.peak();
      over_budget = meter.over_budget();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-32s %8zu bytes  peak %6.1f MiB (%.2f x cap)  %.3f s  %s\n", c.shape,
                c.content.size(), static_cast<double>(peak) / (1 << 20),
                static_cast<double>(peak) / static_cast<double>(kCap), seconds,
                ok ? "accepted" : error.substr(0, 80).c_str());
    EXPECT_FALSE(over_budget);
    EXPECT_EQ(ok, c.accepted) << error;
    EXPECT_LE(peak, c.bound * kCap);
  }
}

}  // namespace
}  // namespace reelhaul::dcp
