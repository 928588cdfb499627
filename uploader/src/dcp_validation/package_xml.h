// Reading a package's XML documents (ASSETMAP, VOLINDEX, packing list, composition playlist)
// and looking up their elements.
//
// A document is read whole (at most 8 MiB) and parsed by expat into flat arrays, so neither
// building, walking nor destroying a document recurses. Only what the lookups need is kept
// (16 bytes an element, 16 an attribute, 12 for the text an element opens with), in chunks
// that never move, so no document within the size cap costs more than a small multiple of it.
// Elements may nest 10,000 levels deep, far beyond any real package: expat holds some 150
// bytes for every element still open, so a deeper document is refused rather than let
// three-byte `<a>`s cost fifty times their size. Elements are matched by local name only,
// whatever their namespace or prefix, and only among an element's direct children.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul::dcp {

inline constexpr std::size_t kMaxPackageXmlBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxPackageXmlDepth = 10000;

class PackageDocument;

// A handle on one element of a PackageDocument; valid while the document lives.
class XmlElement {
 public:
  // The element's name without namespace or prefix.
  std::string_view local_name() const;
  // The value of the first attribute with that local name, whatever its namespace.
  std::optional<std::string_view> attribute(std::string_view local_name) const;
  // The text of the first child node when it is text, trimmed of Unicode white space; the
  // empty text when the element has no child or its first child is an element or a comment.
  std::string_view text() const;
  // The same text without trimming.
  std::string_view raw_text() const;
  // The direct child elements, in document order.
  std::vector<XmlElement> child_elements() const;
  // The first child element, and the next element among the siblings: walking children
  // without building a list.
  std::optional<XmlElement> first_child_element() const;
  std::optional<XmlElement> next_sibling_element() const;

 private:
  friend class PackageDocument;
  XmlElement(const PackageDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const PackageDocument* doc_;
  std::uint32_t index_;
};

class PackageDocument {
 public:
  PackageDocument(PackageDocument&&) noexcept = default;
  PackageDocument& operator=(PackageDocument&&) noexcept = default;

  XmlElement root() const { return XmlElement(this, 0); }

  // Parses `bytes` (already known to be UTF-8 without a leading byte-order mark). Fails with
  // the parser's error, which names the line and column.
  static Result<PackageDocument> parse(std::string_view bytes);
  // The same for `bytes` from `offset` on; the bytes are released as soon as the parser holds
  // its own copy, so the text is never held twice while the document is built.
  static Result<PackageDocument> parse(std::string&& bytes, std::size_t offset);

 private:
  friend class XmlElement;
  friend struct PackageDocumentBuilder;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // A growing array kept in fixed-size chunks: appending never moves what is stored, so
  // growth never holds an old and a new copy at once.
  template <typename T>
  class Chunked {
   public:
    std::uint32_t size() const { return size_; }
    const T& operator[](std::uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    T& operator[](std::uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
      if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
      (*this)[size_++] = value;
    }

   private:
    static constexpr std::uint32_t kChunk = 1024;
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::uint32_t size_ = 0;
  };

  // Only what the lookups need is kept: the elements, in document order (so an element's
  // first child, when it has one, is the next element), their attributes, and the text that
  // opens an element. Other text, comments and processing instructions leave no trace.
  struct Element {
    std::uint32_t name_offset = 0;  // local name in strings_
    std::uint32_t name_length : 31 = 0;
    std::uint32_t has_children : 1 = 0;
    std::uint32_t next_sibling = kNone;
    std::uint32_t first_attribute = 0;  // its attributes run up to the next element's first
  };
  struct Attribute {
    std::uint32_t name_offset, name_length, value_offset, value_length;
  };
  // The text an element opens with (its first child node, when that is text).
  struct Text {
    std::uint32_t element, offset, length;
  };
  PackageDocument() = default;
  static Result<PackageDocument> parse(std::string_view bytes, std::string* release);

  std::string_view slice(std::uint32_t offset, std::uint32_t length) const {
    return std::string_view(strings_).substr(offset, length);
  }
  std::uint32_t attributes_end(std::uint32_t element) const {
    return element + 1 < elements_.size() ? elements_[element + 1].first_attribute
                                          : attributes_.size();
  }

  Chunked<Element> elements_;
  Chunked<Attribute> attributes_;
  Chunked<Text> texts_;  // by element, ascending
  std::string strings_;  // every name, attribute value and text kept
};

// Reads the document at `location` on disk; its root element must have the local name
// `expected_root` ("AssetMap", "VolumeIndex", "PackingList", "CompositionPlaylist").
Result<PackageDocument> read_package_xml(const std::filesystem::path& location,
                                         std::string_view expected_root);

// The one child element named `name`; fails when there is none or more than one.
Result<XmlElement> unique_child(const XmlElement& element, std::string_view name);
// The text of unique_child(element, name).
Result<std::string> child_text(const XmlElement& element, std::string_view name);
// Nothing when no child is named `name`; otherwise as child_text.
Result<std::optional<std::string>> optional_child_text(const XmlElement& element,
                                                       std::string_view name);
// Every child element named `name`, in document order.
std::vector<XmlElement> children_named(const XmlElement& element, std::string_view name);
// An unsigned 64-bit decimal number written with ASCII digits only.
Result<std::uint64_t> parse_declared_number(std::string_view text);

}  // namespace reelhaul::dcp
