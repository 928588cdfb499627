/*
 * Writes a small digital cinema package to disk and keeps an in-memory copy of every asset, so
 * tests can check the package and then damage it. write turns a SamplePackageSpec into track
 * assets with generated bytes, one CPL per spec entry and one PKL. write_all then renders the
 * files in dependency order: the CPLs name the tracks' ids, the PKL hashes and sizes the tracks
 * and CPLs, and the ASSETMAP gives every length, including the PKL's. Of the editing methods,
 * edit_document, resync and replace_asset bring the PKL and ASSETMAP back in line; remove,
 * corrupt, append_byte, overwrite and replace_text leave them untouched.
 */
#include "sample_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "lib/base64.h"
#include "lib/digest.h"
#include "temp_dir.h"

namespace reelhaul::testing {
namespace {

// The namespace URIs of the three documents, one set per flavor. VOLINDEX reuses the assetmap one.
struct Namespaces {
  const char* assetmap;
  const char* pkl;
  const char* cpl;
};

constexpr Namespaces kSmpte = {"http://www.smpte-ra.org/schemas/429-9/2007/AM",
                               "http://www.smpte-ra.org/schemas/429-8/2007/PKL",
                               "http://www.smpte-ra.org/schemas/429-7/2006/CPL"};
constexpr Namespaces kInterop = {"http://www.digicine.com/PROTO-ASDCP-AM-20040311#",
                                 "http://www.digicine.com/PROTO-ASDCP-PKL-20040311#",
                                 "http://www.digicine.com/PROTO-ASDCP-CPL-20040511#"};

// A process-wide atomic counter gives each call a new number, even across threads, so ids differ
// between all packages written in one run. The same number fills the first group of the id, and
// that number times 7919 fills the last.
std::string new_id() {
  static std::atomic<unsigned> counter{0};
  const unsigned n = ++counter;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "urn:uuid:%08x-5a3e-4c1d-8f00-%012x", n, n * 7919u);
  return buffer;
}

// Handles the four characters that need escaping in element text and in double-quoted attributes;
// an apostrophe passes through unchanged.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Deterministic bytes that differ from one asset to the next.
std::string track_content(const std::string& id, std::size_t size) {
  unsigned seed = 0;
  // The seed is a base-31 polynomial of the id's bytes, so different ids nearly always give
  // different seeds.
  for (char c : id) seed = seed * 31 + static_cast<unsigned char>(c);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i is (131 i + seed + i / 256) mod 256. With a seed ending in 0x10, bytes 0 and 1 are
    // 0x10 and 0x93.
    out[i] = static_cast<char>((i * 131 + seed + (i >> 8)) & 0xff);
  }
  return out;
}

std::string sha1_base64(const std::string& content) {
  auto digest = sha1(content);
  // A digest failure throws, which stops write_all or resync partway through.
  if (!digest) throw std::runtime_error("sha1 failed");
  return base64_encode(*digest);
}

}  // namespace

std::vector<ManifestFile> ScannedFolder::files() const {
  std::vector<ManifestFile> out;
  // One ManifestFile per scanned path, in the iteration order of sizes.
  for (const auto& [path, size] : sizes) out.push_back({path, size});
  return out;
}

ScannedFolder scan_folder(const std::filesystem::path& root) {
  ScannedFolder scan;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Only regular files are kept. Paths are relative to root and use forward slashes, the same
    // form package_path gives, e.g. "DCP/cpl1_reel1_picture.mxf" for folder "DCP".
    const std::string path = entry.path().lexically_relative(root).generic_string();
    scan.sizes[path] = entry.file_size();
    scan.locations[path] = entry.path();
  }
  return scan;
}

SamplePackage SamplePackage::write(const std::filesystem::path& root, SamplePackageSpec spec) {
  SamplePackage pkg;
  pkg.root_ = root;
  pkg.spec_ = std::move(spec);
  for (std::size_t c = 0; c < pkg.spec_.cpls.size(); ++c) {
    const SampleCpl& cpl = pkg.spec_.cpls[c];
    // reel_tracks_[c][r] holds positions in tracks_ rather than pointers, because tracks_ keeps
    // growing in this loop and a reallocation would leave pointers dangling.
    auto& reels = pkg.reel_tracks_.emplace_back();
    for (std::size_t r = 0; r < cpl.reels.size(); ++r) {
      const SampleReel& reel = cpl.reels[r];
      auto& tracks = reels.emplace_back();
      const std::string stem = "cpl" + std::to_string(c + 1) + "_reel" + std::to_string(r + 1);
      // Each track gets a fresh id, bytes seeded by that id, and a name such as
      // "cpl1_reel2_sound.mxf" for the second reel of the first CPL.
      auto add = [&](const std::string& kind, const std::string& suffix, std::size_t size) {
        Asset a;
        a.id = new_id();
        a.name = stem + suffix;
        a.kind = kind;
        a.content = track_content(a.id, size);
        tracks.push_back(pkg.tracks_.size());
        pkg.tracks_.push_back(std::move(a));
      };
      // Every reel gets a picture track. Sound and subtitle tracks come only when their language
      // is set, and the subtitle track is sized by sound_bytes.
      add("Picture", "_picture.mxf", pkg.spec_.picture_bytes);
      if (!reel.audio_language.empty()) add("Sound", "_sound.mxf", pkg.spec_.sound_bytes);
      if (!reel.subtitle_language.empty()) add("Subtitle", "_subtitle.mxf", pkg.spec_.sound_bytes);
    }
    Asset a;
    a.id = new_id();
    // substr(9) drops "urn:uuid:", so the file is named after the bare UUID. The CPL's content is
    // filled in later by write_all.
    a.name = "CPL_" + a.id.substr(9) + ".xml";
    a.kind = "CPL";
    pkg.cpls_.push_back(std::move(a));
  }
  pkg.pkl_.id = new_id();
  pkg.pkl_.name = "PKL_" + pkg.pkl_.id.substr(9) + ".xml";
  pkg.pkl_.kind = "PKL";
  // Runs after every id above has been assigned, because the CPLs refer to track ids and the PKL
  // to CPL ids.
  pkg.write_all();
  return pkg;
}

std::string SamplePackage::package_path(const std::string& name) const {
  // Package paths are relative to root: just the name, or "folder/name" when the spec sets a
  // folder.
  return spec_.folder.empty() ? name : spec_.folder + "/" + name;
}

std::string SamplePackage::assetmap_path() const {
  // SMPTE names end in ".xml"; Interop names have no extension.
  return package_path(spec_.flavor == DcpFlavor::Smpte ? "ASSETMAP.xml" : "ASSETMAP");
}

std::string SamplePackage::volindex_path() const {
  return package_path(spec_.flavor == DcpFlavor::Smpte ? "VOLINDEX.xml" : "VOLINDEX");
}

std::string SamplePackage::pkl_path() const {
  return package_path(pkl_.name);
}

std::vector<std::string> SamplePackage::cpl_paths() const {
  std::vector<std::string> out;
  for (const auto& c : cpls_) out.push_back(package_path(c.name));
  return out;
}

std::vector<std::string> SamplePackage::asset_paths() const {
  std::vector<std::string> out;
  for (const auto& t : tracks_) out.push_back(package_path(t.name));
  return out;
}

std::vector<std::string> SamplePackage::all_paths() const {
  std::vector<std::string> out = asset_paths();
  for (auto& p : cpl_paths()) out.push_back(std::move(p));
  out.push_back(pkl_path());
  out.push_back(assetmap_path());
  out.push_back(volindex_path());
  std::sort(out.begin(), out.end());
  return out;
}

const SamplePackage::Asset* SamplePackage::find(const std::string& path) const {
  // ASSETMAP and VOLINDEX are not kept as assets, so their paths give nullptr here.
  if (path == pkl_path()) return &pkl_;
  for (const auto& c : cpls_) {
    if (package_path(c.name) == path) return &c;
  }
  for (const auto& t : tracks_) {
    if (package_path(t.name) == path) return &t;
  }
  return nullptr;
}

SamplePackage::Asset* SamplePackage::find(const std::string& path) {
  // Reuses the const lookup. Casting the constness away is allowed because the object itself is
  // not const in this overload.
  return const_cast<Asset*>(std::as_const(*this).find(path));
}

std::string SamplePackage::id_of(const std::string& path) const {
  const Asset* a = find(path);
  // Throws for ASSETMAP, VOLINDEX or any unknown path.
  if (a == nullptr) throw std::runtime_error("no asset at " + path);
  return a->id;
}

std::string SamplePackage::cpl_xml(std::size_t index) const {
  const SampleCpl& cpl = spec_.cpls[index];
  const Namespaces& ns = spec_.flavor == DcpFlavor::Smpte ? kSmpte : kInterop;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<CompositionPlaylist xmlns=\"" + std::string(ns.cpl) + "\">\n";
  x += "  <Id>" + cpls_[index].id + "</Id>\n";
  x += "  <AnnotationText>" + escape(cpl.title) + "</AnnotationText>\n";
  x += "  <IssueDate>2026-01-01T00:00:00+00:00</IssueDate>\n";
  x += "  <Creator>Reelhaul sample</Creator>\n";
  x += "  <ContentTitleText>" + escape(cpl.title) + "</ContentTitleText>\n";
  x += "  <ContentKind>" + escape(cpl.content_kind) + "</ContentKind>\n";
  x += "  <ReelList>\n";
  for (std::size_t r = 0; r < cpl.reels.size(); ++r) {
    const SampleReel& reel = cpl.reels[r];
    const std::string frames = std::to_string(reel.frames);
    const std::string timing = "        <EditRate>" + reel.edit_rate +
                               "</EditRate>\n        <IntrinsicDuration>" + frames +
                               "</IntrinsicDuration>\n        <EntryPoint>0</EntryPoint>\n"
                               "        <Duration>" +
                               frames + "</Duration>\n";
    // Reel ids are drawn fresh on every call, so rendering a CPL twice gives different text and
    // therefore a different hash.
    x += "    <Reel>\n      <Id>" + new_id() + "</Id>\n      <AssetList>\n";
    for (std::size_t t : reel_tracks_[index][r]) {
      const Asset& a = tracks_[t];
      // Any kind other than Picture or Sound is written as MainSubtitle.
      const std::string element = a.kind == "Picture" ? "MainPicture"
                                  : a.kind == "Sound" ? "MainSound"
                                                      : "MainSubtitle";
      x += "      <" + element + ">\n        <Id>" + a.id + "</Id>\n" + timing;
      if (a.kind == "Picture") {
        x += "        <FrameRate>" + reel.edit_rate + "</FrameRate>\n";
        x += "        <ScreenAspectRatio>1998 1080</ScreenAspectRatio>\n";
      } else {
        const std::string& language =
            a.kind == "Sound" ? reel.audio_language : reel.subtitle_language;
        x += "        <Language>" + escape(language) + "</Language>\n";
      }
      x += "      </" + element + ">\n";
    }
    // external_ids go only into the first reel, with that reel's timing. They have no asset here,
    // so the PKL and ASSETMAP never list them.
    if (r == 0) {
      for (const auto& id : cpl.external_ids) {
        x += "      <MainSubtitle>\n        <Id>" + id + "</Id>\n" + timing +
             "      </MainSubtitle>\n";
      }
    }
    x += "      </AssetList>\n    </Reel>\n";
  }
  x += "  </ReelList>\n</CompositionPlaylist>\n";
  return x;
}

std::string SamplePackage::pkl_xml() const {
  const Namespaces& ns = spec_.flavor == DcpFlavor::Smpte ? kSmpte : kInterop;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<PackingList xmlns=\"" + std::string(ns.pkl) + "\">\n";
  x += "  <Id>" + pkl_.id + "</Id>\n";
  x += "  <AnnotationText>" + escape(spec_.annotation) + "</AnnotationText>\n";
  x += "  <IssueDate>2026-01-01T00:00:00+00:00</IssueDate>\n";
  x += "  <Issuer>Reelhaul</Issuer>\n  <Creator>Reelhaul sample</Creator>\n";
  x += "  <AssetList>\n";
  auto entry = [&](const Asset& a, const std::string& type) {
    x += "    <Asset>\n      <Id>" + a.id + "</Id>\n";
    x += "      <AnnotationText>" + a.name + "</AnnotationText>\n";
    // Hashes the in-memory content, so each CPL's content must already be set when this runs, as
    // write_all ensures.
    x += "      <Hash>" + sha1_base64(a.content) + "</Hash>\n";
    x += "      <Size>" + std::to_string(a.content.size()) + "</Size>\n";
    x += "      <Type>" + type + "</Type>\n";
    x += "      <OriginalFileName>" + a.name + "</OriginalFileName>\n";
    if (spec_.flavor == DcpFlavor::Smpte) {
      x += "      <HashAlgorithm Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\n";
    }
    x += "    </Asset>\n";
  };
  const bool smpte = spec_.flavor == DcpFlavor::Smpte;
  // CPLs are listed before the tracks.
  for (const auto& c : cpls_) entry(c, "text/xml");
  for (const auto& t : tracks_) {
    // SMPTE gives every track the type application/mxf. Interop appends the kind, e.g.
    // "application/x-smpte-mxf;asdcpKind=Sound".
    entry(t, smpte ? "application/mxf" : "application/x-smpte-mxf;asdcpKind=" + t.kind);
  }
  x += "  </AssetList>\n</PackingList>\n";
  return x;
}

std::string SamplePackage::assetmap_xml() const {
  const Namespaces& ns = spec_.flavor == DcpFlavor::Smpte ? kSmpte : kInterop;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<AssetMap xmlns=\"" + std::string(ns.assetmap) + "\">\n";
  // The map gets a new id on every call.
  x += "  <Id>" + new_id() + "</Id>\n";
  x += "  <AnnotationText>" + escape(spec_.annotation) + "</AnnotationText>\n";
  x += "  <Creator>Reelhaul sample</Creator>\n";
  x += "  <VolumeCount>1</VolumeCount>\n";
  x += "  <IssueDate>2026-01-01T00:00:00+00:00</IssueDate>\n";
  x += "  <Issuer>Reelhaul</Issuer>\n";
  x += "  <AssetList>\n";
  auto entry = [&](const Asset& a, bool is_pkl) {
    x += "    <Asset>\n      <Id>" + a.id + "</Id>\n";
    if (is_pkl) x += "      <PackingList>true</PackingList>\n";
    x += "      <ChunkList>\n        <Chunk>\n";
    // The path is the bare name, without the spec's folder, because it is relative to the
    // ASSETMAP's own location.
    x += "          <Path>" + escape(a.name) + "</Path>\n";
    x += "          <VolumeIndex>1</VolumeIndex>\n          <Offset>0</Offset>\n";
    // Takes the length from the in-memory content, so pkl_.content must already hold the PKL's
    // text.
    x += "          <Length>" + std::to_string(a.content.size()) + "</Length>\n";
    x += "        </Chunk>\n      </ChunkList>\n    </Asset>\n";
  };
  // The PKL comes first and is the only entry marked as a packing list.
  entry(pkl_, true);
  for (const auto& c : cpls_) entry(c, false);
  for (const auto& t : tracks_) entry(t, false);
  x += "  </AssetList>\n</AssetMap>\n";
  return x;
}

std::string SamplePackage::volindex_xml() const {
  const Namespaces& ns = spec_.flavor == DcpFlavor::Smpte ? kSmpte : kInterop;
  // Both flavors use the ASSETMAP namespace for VOLINDEX.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VolumeIndex xmlns=\"" +
         std::string(ns.assetmap) + "\">\n  <Index>1</Index>\n</VolumeIndex>\n";
}

void SamplePackage::write_all() {
  // The order is required: tracks first, then each CPL rendered and stored, then the PKL that
  // hashes them, then the ASSETMAP that needs the PKL's length. Every file is rewritten from
  // memory, so earlier hand edits are lost.
  for (const auto& t : tracks_) write_file(location(package_path(t.name)), t.content);
  for (std::size_t i = 0; i < cpls_.size(); ++i) {
    cpls_[i].content = cpl_xml(i);
    write_file(location(package_path(cpls_[i].name)), cpls_[i].content);
  }
  pkl_.content = pkl_xml();
  write_file(location(pkl_path()), pkl_.content);
  write_file(location(assetmap_path()), assetmap_xml());
  write_file(location(volindex_path()), volindex_xml());
}

void SamplePackage::remove(const std::string& path) const {
  // The assertion fails when nothing was removed. As an ASSERT in a void function, it ends only
  // this call, and the test carries on marked as failed.
  ASSERT_TRUE(std::filesystem::remove(location(path))) << path;
}

void SamplePackage::corrupt(const std::string& path) const {
  std::string content = read_file(location(path));
  if (content.empty()) {
    content = "x";
  } else {
    // XOR with 0x5a always changes the byte, so the hash changes while the size stays the same. An
    // empty file becomes "x" instead.
    content[0] = static_cast<char>(content[0] ^ 0x5a);
  }
  write_file(location(path), content);
}

void SamplePackage::append_byte(const std::string& path) const {
  // Grows the file by one byte, so both its size and its hash differ from the PKL.
  write_file(location(path), read_file(location(path)) + "!");
}

void SamplePackage::overwrite(const std::string& path, const std::string& content) const {
  // Writes the content exactly as given, without updating the PKL or ASSETMAP.
  write_file(location(path), content);
}

void SamplePackage::replace_text(const std::string& path, const std::string& from,
                                 const std::string& to) const {
  std::string content = read_file(location(path));
  // Only the first occurrence is replaced. When there is none, the assertion fails and the file is
  // not rewritten.
  const auto at = content.find(from);
  ASSERT_NE(at, std::string::npos) << "\"" << from << "\" not found in " << path;
  content.replace(at, from.size(), to);
  write_file(location(path), content);
}

namespace {

// Within the element around `anchor` in `xml` (from the opening `<element>` before it to the
// closing `</element>` after it), replaces the text of `<field>` when present.
void set_field(std::string& xml, const std::string& anchor, const std::string& element,
               const std::string& field, const std::string& value) {
  // Example: anchor "<Id>X</Id>", element "Asset", field "Size". This finds the "<Asset>" before
  // that id and the "</Asset>" after it, then replaces the text between "<Size>" and "</Size>"
  // only when both lie inside that span. If any part is missing, xml is left unchanged.
  const auto at = xml.find(anchor);
  if (at == std::string::npos) return;
  // The closing ">" keeps "<Asset>" from matching "<AssetList>".
  const auto begin = xml.rfind("<" + element + ">", at);
  const auto end = xml.find("</" + element + ">", at);
  if (begin == std::string::npos || end == std::string::npos) return;
  const std::string open = "<" + field + ">";
  const auto field_at = xml.find(open, begin);
  if (field_at == std::string::npos || field_at > end) return;
  const auto value_at = field_at + open.size();
  const auto close = xml.find("</" + field + ">", value_at);
  if (close == std::string::npos || close > end) return;
  xml.replace(value_at, close - value_at, value);
}

}  // namespace

void SamplePackage::edit_document(const std::string& path, const std::string& from,
                                  const std::string& to) {
  // Runs resync next, so the PKL and ASSETMAP match the edited file.
  replace_text(path, from, to);
  resync(path);
}

void SamplePackage::resync(const std::string& path) {
  const std::string content = read_file(location(path));
  // For a PKL, CPL or track, the in-memory copy is refreshed first. For anything but the PKL, the
  // PKL entry carrying that asset's id also gets the new hash and size; the PKL's own hash appears
  // in no document here.
  if (Asset* a = find(path)) {
    a->content = content;
    if (a->kind != "PKL") {
      std::string pkl = read_file(location(pkl_path()));
      set_field(pkl, "<Id>" + a->id + "</Id>", "Asset", "Hash", sha1_base64(content));
      set_field(pkl, "<Id>" + a->id + "</Id>", "Asset", "Size", std::to_string(content.size()));
      write_file(location(pkl_path()), pkl);
      pkl_.content = pkl;
    }
  }
  std::string assetmap = read_file(location(assetmap_path()));
  const std::string name =
      spec_.folder.empty() ? path : path.substr(std::min(path.size(), spec_.folder.size() + 1));
  set_field(assetmap, "<Path>" + escape(name) + "</Path>", "Chunk", "Length",
            std::to_string(content.size()));
  // The PKL's length is refreshed every time, because the step above may have rewritten the PKL.
  set_field(assetmap, "<Path>" + pkl_.name + "</Path>", "Chunk", "Length",
            std::to_string(read_file(location(pkl_path())).size()));
  write_file(location(assetmap_path()), assetmap);
}

void SamplePackage::replace_asset(const std::string& path, const std::string& content) {
  Asset* a = find(path);
  // Only tracks can be replaced this way. A CPL, the PKL or an unknown path fails the assertion,
  // and the call returns without changing anything.
  ASSERT_TRUE(a != nullptr && a->kind != "CPL" && a->kind != "PKL") << path;
  a->content = content;
  // Regenerates every file from memory: the CPLs get new reel ids, the ASSETMAP gets a new id, and
  // earlier hand edits to any file are lost.
  write_all();
}

}  // namespace reelhaul::testing
