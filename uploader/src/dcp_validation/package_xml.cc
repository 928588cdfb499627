#include "dcp_validation/package_xml.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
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

// The parser allocates through the C++ allocator, so whoever counts that allocator's bytes
// (the memory test of this reader does) sees the whole cost of reading a document. Each
// block starts with its size, which a reallocation needs; eight bytes keep what follows
// aligned for everything the parser stores (pointers and 64-bit counters).
constexpr std::size_t kBlockHeader = sizeof(std::uint64_t);

void* parser_malloc(std::size_t n) {
  auto* block = static_cast<std::byte*>(::operator new(n + kBlockHeader, std::nothrow));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &n, sizeof n);
  return block + kBlockHeader;
}

void parser_free(void* p) {
  if (p != nullptr) ::operator delete(static_cast<std::byte*>(p) - kBlockHeader);
}

void* parser_realloc(void* p, std::size_t n) {
  if (p == nullptr) return parser_malloc(n);
  void* fresh = parser_malloc(n);
  if (fresh == nullptr) return nullptr;
  std::size_t old = 0;
  std::memcpy(&old, static_cast<std::byte*>(p) - kBlockHeader, sizeof old);
  std::memcpy(fresh, p, std::min(old, n));
  parser_free(p);
  return fresh;
}

const XML_Memory_Handling_Suite kParserMemory{parser_malloc, parser_realloc, parser_free};

}  // namespace

// Builds the document from expat's callbacks. The open elements are kept on an explicit
// stack, so nesting depth costs heap, never call stack.
struct PackageDocumentBuilder {
  using Element = PackageDocument::Element;
  static constexpr auto kNone = PackageDocument::kNone;

  struct Open {
    std::uint32_t element;
    std::uint32_t last_child = kNone;  // its last child element so far
    bool has_child_node = false;       // any child node (element, text, comment...) so far
  };
  PackageDocument doc;
  std::vector<Open> open;
  bool in_opening_text = false;  // the innermost open element's first child is text, still read
  XML_Parser parser = nullptr;
  std::optional<Error> refusal;  // set when we stopped the parser ourselves

  bool too_big(std::size_t more) const {
    return doc.strings_.size() + more >= kNone || doc.elements_.size() + 1 >= kNone ||
           doc.attributes_.size() >= kNone / 2;
  }

  // Names where the refused construct starts: once stopped, the parser's position is past it.
  void stop(std::string why) {
    if (!refusal) {
      refusal =
          Error::msg("line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                     std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " + std::move(why));
    }
    XML_StopParser(parser, XML_FALSE);
  }

  std::uint32_t append_string(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(doc.strings_.size());
    doc.strings_.append(s);
    return at;
  }

  // A child node other than text ends the text an element opens with.
  void other_child() {
    in_opening_text = false;
    if (!open.empty()) open.back().has_child_node = true;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    if (b->refusal) return;
    if (b->open.empty() && b->doc.elements_.size() != 0) return;  // expat refuses a second root
    if (b->open.size() >= kMaxPackageXmlDepth) {
      return b->stop("elements are nested more than " + std::to_string(kMaxPackageXmlDepth) +
                     " levels deep");
    }
    b->other_child();
    std::string_view local = local_part(name);
    std::size_t bytes = local.size();
    for (const XML_Char** a = atts; *a; a += 2) bytes += std::strlen(a[0]) + std::strlen(a[1]);
    if (b->too_big(bytes)) return b->stop("document is too large");
    Element element;
    element.name_offset = b->append_string(local);
    element.name_length = static_cast<std::uint32_t>(local.size()) & 0x7FFFFFFF;
    element.first_attribute = b->doc.attributes_.size();
    for (const XML_Char** a = atts; *a; a += 2) {
      std::string_view attr_name = local_part(a[0]);
      std::string_view value(a[1]);
      PackageDocument::Attribute attr{};
      attr.name_offset = b->append_string(attr_name);
      attr.name_length = static_cast<std::uint32_t>(attr_name.size());
      attr.value_offset = b->append_string(value);
      attr.value_length = static_cast<std::uint32_t>(value.size());
      b->doc.attributes_.push_back(attr);
    }
    const std::uint32_t index = b->doc.elements_.size();
    b->doc.elements_.push_back(element);
    if (!b->open.empty()) {
      Open& parent = b->open.back();
      if (parent.last_child == kNone) {
        // Nothing was added since the parent's own start but this: it is the next element.
        b->doc.elements_[parent.element].has_children = 1;
      } else {
        b->doc.elements_[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
    }
    b->open.push_back(Open{.element = index});
  }

  static void on_end(void* data, const XML_Char*) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    b->in_opening_text = false;
    if (!b->open.empty()) b->open.pop_back();
  }

  static void on_text(void* data, const XML_Char* s, int len) {
    auto* b = static_cast<PackageDocumentBuilder*>(data);
    if (b->refusal || b->open.empty() || len <= 0) return;
    const std::string_view text(s, static_cast<std::size_t>(len));
    // Adjacent character data (split by expat, entity references, CDATA sections) forms one
    // text; it is contiguous in strings_ because nothing else was appended in between.
    if (b->in_opening_text) {
      if (b->too_big(text.size())) return b->stop("document is too large");
      b->append_string(text);
      b->doc.texts_.back().length += static_cast<std::uint32_t>(text.size());
      return;
    }
    Open& current = b->open.back();
    if (current.has_child_node) return;  // only the text an element opens with is looked at
    if (b->too_big(text.size())) return b->stop("document is too large");
    current.has_child_node = true;
    b->doc.texts_.push_back(PackageDocument::Text{.element = current.element,
                                                  .offset = b->append_string(text),
                                                  .length = static_cast<std::uint32_t>(len)});
    b->in_opening_text = true;
  }

  static void on_comment(void* data, const XML_Char*) {
    static_cast<PackageDocumentBuilder*>(data)->other_child();
  }
  static void on_pi(void* data, const XML_Char*, const XML_Char*) {
    static_cast<PackageDocumentBuilder*>(data)->other_child();
  }

  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<PackageDocumentBuilder*>(data)->stop("document type declarations are not allowed");
  }
  static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<PackageDocumentBuilder*>(data)->stop("entity declarations are not allowed");
  }
};

Result<PackageDocument> PackageDocument::parse(std::string_view bytes) {
  return parse(bytes, nullptr);
}

Result<PackageDocument> PackageDocument::parse(std::string&& bytes, std::size_t offset) {
  std::string owned = std::move(bytes);
  return parse(std::string_view(owned).substr(std::min(offset, owned.size())), &owned);
}

Result<PackageDocument> PackageDocument::parse(std::string_view bytes, std::string* release) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail("document is too large");
  }
  // The encoding given here overrides any declaration in the document: only UTF-8 is read.
  std::unique_ptr<XML_ParserStruct, ParserCloser> parser(
      XML_ParserCreate_MM("UTF-8", &kParserMemory, &kNamespaceSeparator));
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

  // The parser copies the text into a buffer of its own before reading it; copied by hand,
  // the caller's bytes can go before the document grows.
  const int length = static_cast<int>(bytes.size());
  XML_Status status = XML_STATUS_OK;
  if (length == 0) {
    status = XML_Parse(parser.get(), "", 0, XML_TRUE);
  } else {
    void* buffer = XML_GetBuffer(parser.get(), length);
    if (buffer == nullptr) return fail("out of memory for the XML parser");
    std::memcpy(buffer, bytes.data(), bytes.size());
    bytes = {};
    if (release != nullptr) std::string().swap(*release);
    // What is kept never outgrows the text it comes from (names lose their prefixes,
    // references and line ends only shrink), so one reservation holds every string.
    b.doc.strings_.reserve(static_cast<std::size_t>(length));
    status = XML_ParseBuffer(parser.get(), length, XML_TRUE);
  }
  if (b.refusal) return std::unexpected(std::move(*b.refusal));
  if (status != XML_STATUS_OK) {
    return fail("line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser.get())) + ": " +
                XML_ErrorString(XML_GetErrorCode(parser.get())));
  }
  if (b.doc.elements_.size() == 0) return fail("no root element");
  return std::move(b.doc);
}

std::string_view XmlElement::local_name() const {
  const auto& e = doc_->elements_[index_];
  return doc_->slice(e.name_offset, e.name_length);
}

std::optional<std::string_view> XmlElement::attribute(std::string_view local_name) const {
  const auto end = doc_->attributes_end(index_);
  for (auto i = doc_->elements_[index_].first_attribute; i < end; ++i) {
    const auto& a = doc_->attributes_[i];
    if (doc_->slice(a.name_offset, a.name_length) == local_name) {
      return doc_->slice(a.value_offset, a.value_length);
    }
  }
  return std::nullopt;
}

std::string_view XmlElement::raw_text() const {
  // The texts are in element order: a binary search finds this element's, if it has one.
  std::uint32_t low = 0;
  std::uint32_t high = doc_->texts_.size();
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (doc_->texts_[mid].element < index_) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == doc_->texts_.size() || doc_->texts_[low].element != index_) return {};
  return doc_->slice(doc_->texts_[low].offset, doc_->texts_[low].length);
}

std::string_view XmlElement::text() const {
  return trim_white_space(raw_text());
}

std::optional<XmlElement> XmlElement::first_child_element() const {
  if (!doc_->elements_[index_].has_children) return std::nullopt;
  return XmlElement(doc_, index_ + 1);
}

std::optional<XmlElement> XmlElement::next_sibling_element() const {
  const auto next = doc_->elements_[index_].next_sibling;
  if (next == PackageDocument::kNone) return std::nullopt;
  return XmlElement(doc_, next);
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
  std::size_t text_start = 0;
  while (std::string_view(bytes).substr(text_start).starts_with("\xEF\xBB\xBF")) text_start += 3;

  auto doc = PackageDocument::parse(std::move(bytes), text_start);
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
