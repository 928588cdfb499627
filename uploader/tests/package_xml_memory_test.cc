// The cost of reading a package XML document at the size cap, whatever its shape.
//
// This test program replaces the global operator new and delete to count the bytes the reading
// holds at its peak: a count, not a resident size, so neither the sanitizers nor the machine's
// load move it. The XML parser allocates through the same operators, so its share is counted.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "dcp_validation/package_xml.h"
#include "temp_dir.h"

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void* counted(void* p) {
  if (p) {
    const long long now = g_current.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  g_current.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

void* allocate(std::size_t n) {
  if (void* p = counted(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  if (void* p = counted(std::aligned_alloc(a, (n + a - 1) / a * a))) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return counted(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return counted(std::malloc(n ? n : 1));
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_aligned(n, a);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

constexpr std::size_t kCap = kMaxPackageXmlBytes;
// The most a document within the cap may hold while it is read, counting the bytes read, the
// parser and the document built, in multiples of the cap. The document's own arrays stay
// within 6 times the cap (8 MiB of `<a/>`); what goes past that is the parser's tables of
// distinct names, which it keeps to the end: 8 MiB of distinct namespace prefixes hold
// nearly 16 times the cap.
constexpr long long kSmall = 3;   // nothing kept but a few strings
constexpr long long kFlat = 7;    // elements and attributes by the million
constexpr long long kNames = 18;  // the parser's tables of distinct names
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
    long long bound;  // times the cap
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
    error.reserve(4096);  // held before the count starts, so the message is not counted
    const long long before = g_current.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    {
      auto doc = read_package_xml(path, "AssetMap");
      ok = doc.has_value();
      if (!ok) {
        const std::string message = doc.error().full();
        error.assign(message.data(), message.size());
      }
    }
    const long long after = g_current.load();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long peak = g_peak.load() - before;
    std::printf("%-32s %8zu bytes  peak %6.1f MiB (%.2f x cap)  %.3f s  %s\n", c.shape,
                c.content.size(), static_cast<double>(peak) / (1 << 20),
                static_cast<double>(peak) / static_cast<double>(kCap), seconds,
                ok ? "accepted" : error.substr(0, 80).c_str());
    EXPECT_EQ(ok, c.accepted) << error;
    EXPECT_LE(peak, c.bound * static_cast<long long>(kCap));
    EXPECT_EQ(after, before) << "everything read is given back";
  }
}

}  // namespace
}  // namespace reelhaul::dcp
