/*
 * Checks what parse_xml accepts, what it refuses and with which German message. A result holds
 * either a document, read through a second dereference, or an error text, which error_of reduces
 * to one string for comparison. The refusal cases run from a table, while the size, node and depth
 * limits get inputs built to sit on or just past the boundary.
 */
#include "fakturo/reading/xml_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fakturo {
namespace {

constexpr const char* kDtdMessage =
    "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht verarbeitet "
    "– E-Rechnungen benötigen keine DTD.";

// Returns an empty string when parsing succeeds, so a text that is wrongly accepted fails any
// comparison with a non-empty message.
std::string error_of(std::string_view text) {
  auto r = parse_xml(text);
  return r.ok() ? "" : r.error();
}

TEST(ParseXml, ParsesAndRefuses) {
  auto ok = parse_xml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a xmlns=\"u\"><b/></a>");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)->document_element().local_name(), "a");
  EXPECT_EQ((*ok)->document_element().namespace_uri(), "u");

  struct Case {
    const char* name;
    std::string text;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  const Case cases[] = {
      {"doctype before an otherwise valid invoice",
       "<?xml version=\"1.0\"?><!DOCTYPE Invoice><Invoice "
       "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>",
       kDtdMessage},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
       kDtdMessage},
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
       "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
       "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
       "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>"
       "<lolz>&lol9;</lolz>",
       kDtdMessage},
      {"unclosed element", "<a><b></a>", "XML ist nicht wohlgeformt: "},
      {"undeclared entity without a DTD", "<a>&x;</a>", "XML ist nicht wohlgeformt: "},
      {"no root element", "<?xml version=\"1.0\"?>", "XML ist nicht wohlgeformt: "},
      {"two root elements", "<a/><b/>", "XML ist nicht wohlgeformt: "},
      {"undeclared prefix", "<x:a/>", "XML ist nicht wohlgeformt: "},
      {"empty text", "", "XML ist nicht wohlgeformt: "},
  };
  for (const Case& c : cases) {
    const std::string e = error_of(c.text);
    // The size test must come first: for a shorter string, size() - 2 would wrap around and substr
    // would throw.
    if (c.error.size() >= 2 && c.error.substr(c.error.size() - 2) == ": ") {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.name << ": " << e;
      EXPECT_GT(e.size(), c.error.size()) << c.name;  // the parser's description follows
      // Keeps the two refusals apart: "&x;" without a DTD must not be reported as a DTD.
      EXPECT_EQ(e.find("DTD"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(e, c.error) << c.name;
    }
  }
}

TEST(ParseXml, TextSizeLimit) {
  // Exactly 64 MiB is parsed; one byte more is refused before parsing.
  std::string text = "<a>";
  // Leaves room for the 4 bytes of "</a>"; resize keeps the "<a>" already there and pads after it.
  text.resize(kMaxXmlTextBytes - 4, 'x');
  text += "</a>";
  ASSERT_EQ(text.size(), kMaxXmlTextBytes);
  EXPECT_TRUE(parse_xml(text).ok());
  // White space after the root element is well-formed, so only the size can cause this refusal.
  text += ' ';
  EXPECT_EQ(error_of(text), "XML-Datei ist zu groß (64 MB, Grenze 64 MB)");
  // 70,000,000 / 1,048,576 is about 66.8, so the expected 66 shows that the message rounds down.
  const std::string big(70'000'000, ' ');
  EXPECT_EQ(error_of(big), "XML-Datei ist zu groß (66 MB, Grenze 64 MB)");
}

TEST(ParseXml, NodeLimit) {
  static_assert(kMaxXmlNodes == 20'000'000);
  // Document node, a, four b: six nodes.
  const std::string text = "<a><b/><b/><b/><b/></a>";
  // The limit is inclusive: six nodes pass with 6 and fail with 5.
  EXPECT_TRUE(parse_xml(text, 6).ok());
  auto over = parse_xml(text, 5);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().rfind("XML ist nicht wohlgeformt: ", 0), 0u) << over.error();
}

TEST(ParseXml, MillionDeepDocument) {
  constexpr int kDepth = 1'000'000;
  std::string text;
  // Each level takes 7 bytes, 3 for "<a>" and 4 for "</a>", so the text stays far below the size
  // limit.
  text.reserve(kDepth * 7 + 16);
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  auto doc = parse_xml(text);
  ASSERT_TRUE(doc.ok()) << doc.error();
  // The extra one is the document node.
  EXPECT_EQ((*doc)->node_count(), static_cast<std::size_t>(kDepth) + 1);
  // Unbalanced: fails without exhausting the stack either.
  text.pop_back();
  // Only the last ">" is missing, so the error appears after all the levels have been opened.
  EXPECT_EQ(error_of(text).rfind("XML ist nicht wohlgeformt: ", 0), 0u);
}

}  // namespace
}  // namespace fakturo
