// Reading a package's XML documents (ASSETMAP, VOLINDEX, packing list, composition playlist)
// and looking up their elements.
//
// A document is read whole (at most 8 MiB) and parsed by expat into a flat array of nodes, so
// neither building, walking nor destroying a document recurses: a hostile file nested a
// million levels deep cannot exhaust the stack. Elements are matched by local name only,
// whatever their namespace or prefix, and only among an element's direct children.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul::dcp {

inline constexpr std::size_t kMaxPackageXmlBytes = 8 * 1024 * 1024;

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

  XmlElement root() const { return XmlElement(this, root_); }

  // Parses `bytes` (already known to be UTF-8 without a leading byte-order mark). Fails with
  // the parser's error, which names the line and column.
  static Result<PackageDocument> parse(std::string_view bytes);

 private:
  friend class XmlElement;
  struct Node {
    enum class Type : std::uint8_t { Element, Text, Other };
    Type type = Type::Other;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t first_attribute = 0;
    std::uint32_t attribute_count = 0;
    std::uint32_t offset = 0;  // local name (elements) or content (text) in strings_
    std::uint32_t length = 0;
  };
  struct Attribute {
    std::uint32_t name_offset, name_length, value_offset, value_length;
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  PackageDocument() = default;

  std::string_view slice(std::uint32_t offset, std::uint32_t length) const {
    return std::string_view(strings_).substr(offset, length);
  }

  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::string strings_;  // every name, attribute value and text of the document
  std::uint32_t root_ = 0;

  friend struct PackageDocumentBuilder;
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
