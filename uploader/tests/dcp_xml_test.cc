/*
 * Exercises read_package_xml and the lookup helpers on its result. The fixture writes each test's
 * bytes to one temporary file and reads it back under an expected root name. The tests check that
 * size is judged before encoding, that only UTF-8 is accepted, that the root is matched by local
 * name, and that malformed input, any DOCTYPE and excessive nesting are refused with a position.
 * Later tests cover child text and attribute lookup on a document that was read successfully, and
 * the strict digit parser used for declared numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dcp_validation/package_xml.h"
#include "temp_dir.h"

namespace reelhaul::dcp {
namespace {

using reelhaul::testing::TempDir;
using reelhaul::testing::write_file;

// Every read in a test overwrites the same doc.xml, so each call sees only the content it was just
// given.
class PackageXml : public ::testing::Test {
 protected:
  // The root argument also appears in the mismatch error, for example "Expected
  // CompositionPlaylist XML".
  Result<PackageDocument> read(const std::string& content, std::string_view root = "PackingList") {
    const auto path = dir_ / "doc.xml";
    write_file(path, content);
    return read_package_xml(path, root);
  }
  TempDir dir_;
};

// Pads a document with a trailing comment to exactly `size` bytes.
std::string document_of_size(std::size_t size) {
  std::string head = "<PackingList/><!--";
  std::string tail = "-->";
  // The head is 18 bytes and the tail is 3, so a size of 8,388,608 gets 8,388,587 'x' filler
  // bytes; any size below 21 would wrap the unsigned subtraction.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The limit is inclusive: exactly 8 MiB is read, and one byte more is refused.
TEST_F(PackageXml, SizeLimitIsEightMebibytes) {
  EXPECT_TRUE(read(document_of_size(8'388'608)));
  auto too_big = read(document_of_size(8'388'609));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().full(), "DCP XML exceeds the 8 MiB limit");
  // The size is judged before the encoding.
  auto big_binary = read(std::string(9'000'000, '\xff'));
  ASSERT_FALSE(big_binary);
  EXPECT_EQ(big_binary.error().message(), "DCP XML exceeds the 8 MiB limit");
}

// The rejected inputs are UTF-16 little-endian with and without a byte order mark, UTF-16
// big-endian with a mark, and a lone 0xe9 byte that is not valid UTF-8.
TEST_F(PackageXml, OnlyUtf8IsRead) {
  const std::string ascii = "<PackingList/>";
  std::string utf16le_bom = "\xff\xfe";
  std::string utf16le;
  for (char c : ascii) {
    utf16le += c;
    utf16le += '\0';
  }
  utf16le_bom += utf16le;
  std::string utf16be_bom = "\xfe\xff";
  for (char c : ascii) {
    utf16be_bom += '\0';
    utf16be_bom += c;
  }
  for (const std::string& content :
       {utf16le_bom, utf16le, utf16be_bom, std::string("<PackingList>caf\xe9</PackingList>")}) {
    auto doc = read(content);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().own_message(), "DCP XML must use UTF-8");
    // own_message is the outer error only; chain() also lists its causes, so a size above 1 shows
    // that a decoding error is attached.
    EXPECT_GT(doc.error().chain().size(), 1u) << "the decoding error travels as the cause";
  }
  // A declaration naming another encoding does not change how the bytes are read.
  auto declared = read(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PackingList><Id>caf\xc3\xa9</Id>"
      "</PackingList>");
  // The ISO-8859-1 declaration is ignored, so the bytes come back unchanged as UTF-8.
  ASSERT_TRUE(declared) << declared.error().full();
  EXPECT_EQ(*child_text(declared->root(), "Id"), "caf\xc3\xa9");
}

TEST_F(PackageXml, LeadingByteOrderMarksAreDropped) {
  // Both consecutive UTF-8 byte order marks are stripped before parsing.
  auto doc = read("\xef\xbb\xbf\xef\xbb\xbf<PackingList><Id>x</Id></PackingList>");
  ASSERT_TRUE(doc) << doc.error().full();
  EXPECT_EQ(*child_text(doc->root(), "Id"), "x");
}

// The namespace URI and any bound prefix do not matter, but the match is case-sensitive, as the
// refused "<packinglist/>" shows.
TEST_F(PackageXml, RootIsMatchedByLocalName) {
  const char* accepted[] = {
      "<PackingList xmlns=\"http://www.smpte-ra.org/schemas/429-8/2007/PKL\"/>",
      "<PackingList xmlns=\"http://www.digicine.com/PROTO-ASDCP-PKL-20040311#\"/>",
      "<pkl:PackingList xmlns:pkl=\"http://www.smpte-ra.org/schemas/429-8/2007/PKL\"/>",
      "<PackingList/>",
  };
  for (const char* content : accepted) EXPECT_TRUE(read(content)) << content;
  for (const char* content : {"<packinglist/>", "<AssetMap/>"}) {
    auto doc = read(content);
    ASSERT_FALSE(doc) << content;
    EXPECT_EQ(doc.error().full(), "Expected PackingList XML");
  }
  auto cpl = read("<AssetMap/>", "CompositionPlaylist");
  ASSERT_FALSE(cpl);
  EXPECT_EQ(cpl.error().full(), "Expected CompositionPlaylist XML");
}

TEST_F(PackageXml, MalformedDocumentsAreInvalid) {
  // Every entry fails with the same outer message and a cause that names a line. The list covers
  // empty and whitespace-only input, no root element, unclosed or mismatched tags, two roots,
  // undefined entities, unbound prefixes, and DOCTYPEs with or without entity declarations or an
  // external identifier.
  const char* refused[] = {
      "",
      "   ",
      "<!-- only a comment -->",
      "<PackingList>",
      "<PackingList></AssetList>",
      "<PackingList/><PackingList/>",
      "<PackingList>&undefined;</PackingList>",
      "<x:PackingList/>",  // unbound prefix
      "<?xml version=\"1.0\"?><!DOCTYPE PackingList><PackingList/>",
      "<!DOCTYPE PackingList [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<PackingList>&b;</PackingList>",
      "<!DOCTYPE PackingList SYSTEM \"file:///etc/passwd\"><PackingList/>",
  };
  for (const char* content : refused) {
    auto doc = read(content);
    ASSERT_FALSE(doc) << content;
    EXPECT_EQ(doc.error().own_message(), "Invalid DCP XML") << content;
    ASSERT_GT(doc.error().chain().size(), 1u);
    EXPECT_NE(doc.error().chain()[1].find("line "), std::string::npos) << doc.error().full();
  }
  // A bare DOCTYPE is refused as well, and its cause mentions "document type".
  auto doctype = read("<!DOCTYPE PackingList><PackingList/>");
  EXPECT_NE(doctype.error().full().find("document type"), std::string::npos)
      << doctype.error().full();
}

TEST_F(PackageXml, DeepNestingDoesNotExhaustTheStack) {
  // nested(d, inside) gives the root plus d-1 levels of <a>, so the root and its descendants span
  // d levels and `inside` would sit at level d+1. For example, d=3 yields
  // <PackingList><a><a>inside</a></a>.
  auto nested = [](std::size_t depth, const std::string& inside) {
    std::string content = "<PackingList>";
    for (std::size_t i = 1; i < depth; ++i) content += "<a>";
    content += inside;
    for (std::size_t i = 1; i < depth; ++i) content += "</a>";
    return content + "<Id>deep</Id></PackingList>";
  };
  // The deepest nesting read: the root and its descendants, kMaxPackageXmlDepth levels.
  auto deepest = read(nested(kMaxPackageXmlDepth, "<Leaf>x</Leaf>"));
  // The Leaf is one level past the limit, so this read is refused.
  ASSERT_FALSE(deepest);
  EXPECT_NE(deepest.error().full().find("nested more than 10000 levels deep"), std::string::npos)
      << deepest.error().full();
  auto doc = read(nested(kMaxPackageXmlDepth, ""));
  ASSERT_TRUE(doc) << doc.error().full();
  EXPECT_EQ(*child_text(doc->root(), "Id"), "deep");
  auto a = unique_child(doc->root(), "a");
  // Walks the single <a> at each level down to the deepest one, which must have no child element.
  for (std::size_t level = 2; a && level < kMaxPackageXmlDepth; ++level) a = unique_child(*a, "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->first_child_element());

  // Over a million levels, closed or not: refused at the limit, naming where.
  constexpr std::size_t depth = 1'190'000;
  std::string content = "<PackingList>";
  content.reserve(depth * 7 + 64);
  for (std::size_t i = 0; i < depth; ++i) content += "<a>";
  const std::string unclosed = content;
  for (std::size_t i = 0; i < depth; ++i) content += "</a>";
  content += "</PackingList>";
  ASSERT_LE(content.size(), 8'388'608u);
  for (const std::string* c : {&std::as_const(content), &unclosed}) {
    auto deep = read(*c);
    ASSERT_FALSE(deep);
    // The closed and unclosed inputs report the same position, so the refusal happens at the
    // limit, before the end of the input is reached.
    EXPECT_EQ(deep.error().full(),
              "Invalid DCP XML: line 1, column 30010: elements are nested more than 10000 "
              "levels deep");
  }
}

// File errors carry only the system's message, with no DCP prefix.
TEST_F(PackageXml, FileErrorsAreTheSystemsOwn) {
  auto missing = read_package_xml(dir_ / "absent.xml", "PackingList");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "No such file or directory");
  auto directory = read_package_xml(dir_.path(), "PackingList");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().full(), "Is a directory");
}

TEST_F(PackageXml, ChildLookupRules) {
  auto doc = read(
      "<PackingList xmlns:x=\"urn:x\">"
      "<Two>a</Two><Two>b</Two>"
      "<One>  \t spaced \n </One>"
      "<x:Prefixed>p</x:Prefixed>"
      "<Nest><Inner><Deep>d</Deep></Inner></Nest>"
      "<Empty/>"
      "<Commented><!-- c -->text</Commented>"
      "<Split>head<!-- c -->tail</Split>"
      "<Instructed><?p x?>text</Instructed>"
      "<Elemented><b/>text</Elemented>"
      "<Mixed>head<b/>tail</Mixed>"
      "<Entities>a&amp;b&#x41;<![CDATA[<c>]]>d</Entities>"
      "<Wide>\xc2\xa0\xe3\x80\x80wide\xe2\x80\x83</Wide>"
      "<case>lower</case>"
      "</PackingList>");
  ASSERT_TRUE(doc) << doc.error().full();
  const XmlElement root = doc->root();

  // A duplicate is an error for both lookups, while a missing child is an error only for
  // child_text; optional_child_text returns an empty optional instead.
  auto dup = child_text(root, "Two");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().full(), "DCP XML: duplicate Two");
  auto opt_dup = optional_child_text(root, "Two");
  ASSERT_FALSE(opt_dup);
  EXPECT_EQ(opt_dup.error().full(), "DCP XML: duplicate Two");

  auto missing = child_text(root, "Id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "DCP XML: missing Id");
  auto opt_missing = optional_child_text(root, "Id");
  ASSERT_TRUE(opt_missing);
  EXPECT_FALSE(opt_missing->has_value());

  // Only direct children are searched.
  EXPECT_FALSE(child_text(root, "Deep"));
  EXPECT_FALSE(child_text(root, "Inner"));
  // Names are case-sensitive.
  EXPECT_FALSE(child_text(root, "Case"));

  // Text is the leading run of character data with entities and CDATA merged in. A comment,
  // processing instruction or child element ends it, and surrounding whitespace, including
  // non-ASCII spaces, is trimmed.
  const std::pair<const char*, const char*> texts[] = {
      {"One", "spaced"},        {"Prefixed", "p"}, {"Empty", ""},     {"Commented", ""},
      {"Elemented", ""},        {"Mixed", "head"}, {"Split", "head"}, {"Instructed", ""},
      {"Entities", "a&bA<c>d"}, {"Wide", "wide"},  {"case", "lower"},
  };
  for (const auto& [name, expected] : texts) {
    auto text = child_text(root, name);
    ASSERT_TRUE(text) << name << ": " << text.error().full();
    EXPECT_EQ(*text, expected) << name;
    auto opt = optional_child_text(root, name);
    ASSERT_TRUE(opt && *opt);
    EXPECT_EQ(**opt, expected);
  }

  // children_named returns direct children only, in document order.
  const auto twos = children_named(root, "Two");
  ASSERT_EQ(twos.size(), 2u);
  EXPECT_EQ(twos[0].text(), "a");
  EXPECT_EQ(twos[1].text(), "b");
  EXPECT_TRUE(children_named(root, "Deep").empty());
}

// Attributes are matched by local name, and the first one in document order wins even when it is
// prefixed.
TEST_F(PackageXml, AttributesMatchByLocalNameFirstWins) {
  auto doc = read(
      "<PackingList xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
      "<A ds:Algorithm=\"first\" Algorithm=\"second\"/><B other=\"x\"/></PackingList>");
  ASSERT_TRUE(doc) << doc.error().full();
  auto a = unique_child(doc->root(), "A");
  auto b = unique_child(doc->root(), "B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->attribute("Algorithm"), "first");
  EXPECT_FALSE(b->attribute("Algorithm"));
}

// Only plain ASCII digits are accepted, with leading zeros allowed, up to the largest 64-bit
// unsigned value. Signs, spaces, decimals, exponents, hex and non-ASCII digits are all refused.
TEST(DeclaredNumber, Table) {
  const std::pair<const char*, std::uint64_t> good[] = {
      {"42", 42}, {"00042", 42}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& [text, value] : good) {
    auto n = parse_declared_number(text);
    ASSERT_TRUE(n) << text;
    EXPECT_EQ(*n, value);
  }
  for (const char* text : {"", "+42", "-1", "4.2", "4 2", "4e2", "0x10", " 42", "٤٢"}) {
    auto n = parse_declared_number(text);
    ASSERT_FALSE(n) << text;
    EXPECT_EQ(n.error().full(), "DCP XML: invalid declared size or chunk number") << text;
  }
  // Overflow gives its own message with a single cause, so the chain holds two entries.
  for (const char* text : {"18446744073709551616", "99999999999999999999999"}) {
    auto n = parse_declared_number(text);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().own_message(), "DCP XML: declared number is too large");
    EXPECT_EQ(n.error().chain().size(), 2u);
  }
}

// The parser refuses spaces, so declared numbers must pass through child_text, which trims them
// first.
TEST_F(PackageXml, DeclaredNumberFromTrimmedText) {
  auto doc = read("<PackingList><Size>  42 \n</Size></PackingList>");
  ASSERT_TRUE(doc);
  auto text = child_text(doc->root(), "Size");
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_declared_number(*text), 42u);
}

}  // namespace
}  // namespace reelhaul::dcp
