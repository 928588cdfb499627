#include "dcp_validation/package_xml.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "lib/unicode.h"
#include "lib/unique_fd.h"

namespace reelhaul::dcp {

namespace {

// Separates a namespace URI from the local name in the names expat reports.
constexpr char kNamespaceSeparator = '\x01';

std::string_view local_part(const XML_Char* name) {
  std::string_view full(name);
  const auto at = full.rfind(kNamespaceSeparator);
  return at == std::string_view::npos ? full : full.substr(at + 1);
}

Error os_error(int code) {
  return Error::msg(std::strerror(code));
}

struct ParserCloser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

// Builds the flat node array from expat's callbacks. The open elements are kept on an explicit
// stack, so nesting depth costs heap, never call stack.
struct PackageDocumentBuilder {
  PackageDocument doc;
  std::vector<std::uint32_t> open;  // indices of the elements not yet closed
  bool last_was_text = false;       // the previous event appended character data
  XML_Parser parser = nullptr;
  std::optional<Error> refusal;  // set when we stopped the parser ourselves

  using Node = PackageDocument::Node;

  bool too_big(std::size_t more) const {
    return doc.strings_.size() + more >= PackageDocument::kNone ||
           doc.nodes_.size() + 1 >= PackageDocument::kNone;
  }

  void stop(std::string why) {
    if (!refusal) refusal = Error::msg(std::move(why));
    XML_StopParser(parser, XML_FALSE);
  }

  std::uint32_t append_string(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(doc.strings_.size());
    doc.strings_.append(s);
    return at;
  }

  // Appends a node as the last child of the innermost open element (nodes outside the root
  // element are dropped: nothing looks at them).
  std::optional<std::uint32_t> append_node(Node node) {
    if (open.empty() && node.type != Node::Type::Element) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(doc.nodes_.size());
    doc.nodes_.push_back(node);
    if (!open.empty()) {
      Node& parent = doc.nodes_[open.back()];
      if (parent.last_child == PackageDocument::kNone) {
        parent.first_child = index;
      } else {
        doc.nodes_[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
    }
    return index;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    b->last_was_text = false;
    if (b->open.empty() && !b->doc.nodes_.empty()) return;  // expat refuses a second root
    std::string_view local = local_part(name);
    std::size_t bytes = local.size();
    for (const XML_Char** a = atts; *a; a += 2) bytes += std::strlen(a[0]) + std::strlen(a[1]);
    if (b->too_big(bytes)) return b->stop("document is too large");
    Node node;
    node.type = Node::Type::Element;
    node.offset = b->append_string(local);
    node.length = static_cast<std::uint32_t>(local.size());
    node.first_attribute = static_cast<std::uint32_t>(b->doc.attributes_.size());
    for (const XML_Char** a = atts; *a; a += 2) {
      std::string_view attr_name = local_part(a[0]);
      std::string_view value(a[1]);
      PackageDocument::Attribute attr{};
      attr.name_offset = b->append_string(attr_name);
      attr.name_length = static_cast<std::uint32_t>(attr_name.size());
      attr.value_offset = b->append_string(value);
      attr.value_length = static_cast<std::uint32_t>(value.size());
      b->doc.attributes_.push_back(attr);
      ++node.attribute_count;
    }
    auto index = b->append_node(node);
    if (b->open.empty()) b->doc.root_ = *index;
    b->open.push_back(*index);
  }

  static void on_end(void* data, const XML_Char*) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    b->last_was_text = false;
    if (!b->open.empty()) b->open.pop_back();
  }

  static void on_text(void* data, const XML_Char* s, int len) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    if (b->open.empty() || len <= 0) return;
    if (b->too_big(static_cast<std::size_t>(len))) return b->stop("document is too large");
    // Adjacent character data (split by expat, entity references, CDATA sections) forms one
    // text node; it is contiguous in strings_ because nothing else was appended in between.
    if (b->last_was_text) {
      b->doc.strings_.append(s, static_cast<std::size_t>(len));
      b->doc.nodes_[b->doc.nodes_[b->open.back()].last_child].length +=
          static_cast<std::uint32_t>(len);
      return;
    }
    Node node;
    node.type = Node::Type::Text;
    node.offset = b->append_string(std::string_view(s, static_cast<std::size_t>(len)));
    node.length = static_cast<std::uint32_t>(len);
    b->append_node(node);
    b->last_was_text = true;
  }

  static void on_other(void* data) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    b->last_was_text = false;
    if (b->too_big(0)) return b->stop("document is too large");
    b->append_node(Node{});
  }
  static void on_comment(void* data, const XML_Char*) { on_other(data); }
  static void on_pi(void* data, const XML_Char*, const XML_Char*) { on_other(data); }

  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<PackageDocumentBuilder*>(data)->stop("document type declarations are not allowed");
  }
  static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<PackageDocumentBuilder*>(data)->stop("entity declarations are not allowed");
  }
};

Result<PackageDocument> PackageDocument::parse(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail("document is too large");
  }
  // The encoding given here overrides any declaration in the document: only UTF-8 is read.
  std::unique_ptr<XML_ParserStruct, ParserCloser> parser(
      XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
  if (!parser) return fail("cannot create the XML parser");
  PackageDocumentBuilder b;
  b.parser = parser.get();
  XML_SetUserData(parser.get(), &b);
  XML_SetElementHandler(parser.get(), PackageDocumentBuilder::on_start,
                        PackageDocumentBuilder::on_end);
  XML_SetCharacterDataHandler(parser.get(), PackageDocumentBuilder::on_text);
  XML_SetCommentHandler(parser.get(), PackageDocumentBuilder::on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), PackageDocumentBuilder::on_pi);
  XML_SetStartDoctypeDeclHandler(parser.get(), PackageDocumentBuilder::on_doctype);
  XML_SetEntityDeclHandler(parser.get(), PackageDocumentBuilder::on_entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  const auto status =
      XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
  const auto line = XML_GetCurrentLineNumber(parser.get());
  const auto column = XML_GetCurrentColumnNumber(parser.get());
  const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
  if (b.refusal) return std::unexpected(Error::msg(where + ": " + b.refusal->message()));
  if (status != XML_STATUS_OK) {
    return fail(where + ": " + XML_ErrorString(XML_GetErrorCode(parser.get())));
  }
  if (b.doc.nodes_.empty()) return fail("no root element");
  return std::move(b.doc);
}

std::string_view XmlElement::local_name() const {
  const auto& n = doc_->nodes_[index_];
  return doc_->slice(n.offset, n.length);
}

std::optional<std::string_view> XmlElement::attribute(std::string_view local_name) const {
  const auto& n = doc_->nodes_[index_];
  for (std::uint32_t i = 0; i < n.attribute_count; ++i) {
    const auto& a = doc_->attributes_[n.first_attribute + i];
    if (doc_->slice(a.name_offset, a.name_length) == local_name) {
      return doc_->slice(a.value_offset, a.value_length);
    }
  }
  return std::nullopt;
}

std::string_view XmlElement::raw_text() const {
  const auto& n = doc_->nodes_[index_];
  if (n.first_child == PackageDocument::kNone) return {};
  const auto& first = doc_->nodes_[n.first_child];
  if (first.type != PackageDocument::Node::Type::Text) return {};
  return doc_->slice(first.offset, first.length);
}

std::string_view XmlElement::text() const {
  return trim_white_space(raw_text());
}

std::optional<XmlElement> XmlElement::first_child_element() const {
  for (auto i = doc_->nodes_[index_].first_child; i != PackageDocument::kNone;
       i = doc_->nodes_[i].next_sibling) {
    if (doc_->nodes_[i].type == PackageDocument::Node::Type::Element) return XmlElement(doc_, i);
  }
  return std::nullopt;
}

std::optional<XmlElement> XmlElement::next_sibling_element() const {
  for (auto i = doc_->nodes_[index_].next_sibling; i != PackageDocument::kNone;
       i = doc_->nodes_[i].next_sibling) {
    if (doc_->nodes_[i].type == PackageDocument::Node::Type::Element) return XmlElement(doc_, i);
  }
  return std::nullopt;
}

std::vector<XmlElement> XmlElement::child_elements() const {
  std::vector<XmlElement> out;
  for (auto child = first_child_element(); child; child = child->next_sibling_element()) {
    out.push_back(*child);
  }
  return out;
}

Result<PackageDocument> read_package_xml(const std::filesystem::path& location,
                                         std::string_view expected_root) {
  const UniqueFd fd(::open(location.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error(errno));
  // Never more than the limit plus one byte is read; the buffer starts at the size the file
  // claims (plus one, to see growth) and grows only if the file turns out longer.
  constexpr std::size_t kCap = kMaxPackageXmlBytes + 1;
  struct stat info {};
  std::size_t initial = 64 * 1024;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    initial =
        std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kMaxPackageXmlBytes) + 1;
  }
  std::string bytes(std::min(initial, kCap), '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() >= kCap) break;
      bytes.resize(std::min(bytes.size() * 2, kCap));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxPackageXmlBytes) return fail("DCP XML exceeds the 8 MiB limit");
  bytes.resize(filled);

  if (auto st = check_utf8(bytes); !st) {
    return std::unexpected(Error::caused_by("DCP XML must use UTF-8", st.error()));
  }
  // A NUL byte is valid UTF-8 but never occurs in XML text; it is what a UTF-16 file without
  // a byte-order mark looks like, so it is refused as the wrong encoding.
  if (const auto nul = bytes.find('\0'); nul != std::string::npos) {
    return std::unexpected(Error::caused_by(
        "DCP XML must use UTF-8",
        Error::msg("NUL byte at byte offset " + std::to_string(nul) + " (UTF-16 text?)")));
  }
  std::string_view text(bytes);
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  auto doc = PackageDocument::parse(text);
  if (!doc) return std::unexpected(Error::caused_by("Invalid DCP XML", doc.error()));
  if (doc->root().local_name() != expected_root) {
    return fail("Expected " + std::string(expected_root) + " XML");
  }
  return doc;
}

Result<XmlElement> unique_child(const XmlElement& element, std::string_view name) {
  std::optional<XmlElement> found;
  for (auto child = element.first_child_element(); child; child = child->next_sibling_element()) {
    if (child->local_name() != name) continue;
    if (found) return fail("DCP XML: duplicate " + std::string(name));
    found = child;
  }
  if (!found) return fail("DCP XML: missing " + std::string(name));
  return *found;
}

Result<std::string> child_text(const XmlElement& element, std::string_view name) {
  auto child = unique_child(element, name);
  if (!child) return std::unexpected(child.error());
  return std::string(child->text());
}

Result<std::optional<std::string>> optional_child_text(const XmlElement& element,
                                                       std::string_view name) {
  bool present = false;
  for (auto child = element.first_child_element(); child && !present;
       child = child->next_sibling_element()) {
    present = child->local_name() == name;
  }
  if (!present) return std::optional<std::string>();
  auto text = child_text(element, name);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::vector<XmlElement> children_named(const XmlElement& element, std::string_view name) {
  std::vector<XmlElement> out;
  for (auto child = element.first_child_element(); child; child = child->next_sibling_element()) {
    if (child->local_name() == name) out.push_back(*child);
  }
  return out;
}

Result<std::uint64_t> parse_declared_number(std::string_view text) {
  if (text.empty()) return fail("DCP XML: invalid declared size or chunk number");
  for (char c : text) {
    if (c < '0' || c > '9') return fail("DCP XML: invalid declared size or chunk number");
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(Error::caused_by("DCP XML: declared number is too large",
                                            Error::msg("number too large to fit in 64 bits")));
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail("DCP XML: invalid declared size or chunk number");
  }
  return value;
}

}  // namespace reelhaul::dcp
