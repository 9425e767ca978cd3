/*
 * Checks the readers that take PDF/A and invoice properties out of an XMP packet, plus the small
 * text helpers beside them. Two lookups with different rules are pinned down:
 * read_xmp_identification walks the whole packet and lets later values win, while
 * read_xmp_properties returns the first hit for one property and searches the raw text if the
 * packet does not parse. Most packets come from one builder, so a row shows just the part that
 * matters.
 */
#include <gtest/gtest.h>

#include "fakturo/pdf/xmp.hpp"

namespace {

using fakturo::normalize_conformance_level;
using fakturo::read_xmp_identification;
using fakturo::read_xmp_properties;
using fakturo::xml_unescape;
using fakturo::XmpIdentification;
using fakturo::xpacket_body;

// Every packet built below declares this namespace, but it is expected in a result only when a
// property in it occurs: the row with nothing but pdfaid:part expects no namespace.
constexpr const char* kFx = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";

// A packet with the usual wrapper around one rdf:Description holding `inner`.
std::string packet(const std::string& inner, const std::string& attributes = "") {
  // The attributes go into the start tag and the inner text follows it, so in document order an
  // attribute precedes the elements. An unclosed tag in the inner text makes the whole packet
  // ill-formed.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
         "xmlns:fx=\"" +
         std::string(kFx) + "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" " + attributes +
         ">\n" + inner + "\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

struct IdCase {
  const char* name;
  std::string packet;
  // Filled by position, in the order of the comparisons in the loop below; {} leaves a member at
  // its default.
  XmpIdentification expected;
};

TEST(XmpIdentification, TakesTheLastValueInDocumentOrder) {
  // Blank values are treated differently by form: a blank attribute clears an earlier 1.0, whereas
  // a blank element leaves it. The namespace goes the other way from the values: with two
  // extension namespaces the file name becomes extra.xml, yet the first namespace stays. A comment
  // as first child hides the 2.0 after it, though the namespace is still recorded.
  const IdCase cases[] = {
      {"elements of a Factur-X packet",
       packet("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
              "<fx:DocumentType>INVOICE</fx:DocumentType>"
              "<fx:DocumentFileName> factur-x.xml </fx:DocumentFileName>"
              "<fx:Version>1.0</fx:Version><fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>"),
       {"3", "B", "INVOICE", "factur-x.xml", "1.0", "EN 16931", kFx}},
      {"attributes of rdf:Description",
       packet("", "pdfaid:part=\"3\" pdfaid:conformance=\"U\" fx:ConformanceLevel=\"BASIC\""),
       {"3", "U", {}, {}, {}, "BASIC", kFx}},
      {"a later element beats an attribute",
       packet("<pdfaid:part>2</pdfaid:part>", "pdfaid:part=\"3\""),
       {"2", {}, {}, {}, {}, {}, {}}},
      {"an empty attribute after an element clears the value",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a xmlns:fx=\"" + std::string(kFx) +
           "\"><fx:Version>1.0</fx:Version><b fx:Version=\" \"/></a></x:xmpmeta>",
       {{}, {}, {}, {}, {}, {}, kFx}},
      {"an empty element after an attribute keeps the value",
       packet("<fx:Version>  </fx:Version>", "fx:Version=\"1.0\""),
       {{}, {}, {}, {}, "1.0", {}, kFx}},
      {"an element whose first child is no text gives nothing",
       packet("<fx:Version><!-- leer -->2.0</fx:Version>"),
       {{}, {}, {}, {}, {}, {}, kFx}},
      {"extension namespace in mixed case, kept as written",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:z=\"urn:ZUGFeRD:PDFA:crossindustrydocument#\">"
       "<z:ConformanceLevel>COMFORT</z:ConformanceLevel></rdf:RDF>",
       {{}, {}, {}, {}, {}, "COMFORT", "urn:ZUGFeRD:PDFA:crossindustrydocument#"}},
      {"the first extension namespace stays",
       packet("<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>"
              "<ad:DocumentFileName xmlns:ad=\"https://www.zugferd-community.net/ad#\">"
              "extra.xml</ad:DocumentFileName>"),
       {{}, {}, {}, "extra.xml", {}, {}, kFx}},
      {"unclosed x:xmpmeta falls back to the rdf:RDF fragment",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>3</pdfaid:part></rdf:RDF>",
       {"3", {}, {}, {}, {}, {}, {}}},
      {"a packet that does not parse gives nothing",
       packet("<pdfaid:part>3</pdfaid:part><offen>"),
       {}},
      {"a document type declaration is refused",
       "<!DOCTYPE x [<!ENTITY a \"3\">]><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>&a;</pdfaid:part></rdf:RDF>",
       {}},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    XmpIdentification got = read_xmp_identification(c.packet);
    // Members are compared one by one so that a failure names the member that differs.
    EXPECT_EQ(got.pdfa_part, c.expected.pdfa_part);
    EXPECT_EQ(got.pdfa_conformance, c.expected.pdfa_conformance);
    EXPECT_EQ(got.fx_document_type, c.expected.fx_document_type);
    EXPECT_EQ(got.fx_document_file_name, c.expected.fx_document_file_name);
    EXPECT_EQ(got.fx_version, c.expected.fx_version);
    EXPECT_EQ(got.fx_conformance_level, c.expected.fx_conformance_level);
    EXPECT_EQ(got.fx_namespace, c.expected.fx_namespace);
  }
}

struct PropertyCase {
  const char* name;
  std::string packet;
  const char* property;
  // An empty string means the property was found without content, as with <pdfaid:part/>; nullopt
  // means it was not found.
  std::optional<std::string> value;
};

TEST(XmpProperties, SearchesTheTreeElseTheText) {
  // With part 3 as attribute and 2 as element the result is 3, where the identification reader
  // would give 2. The text search is a fallback for packets that do not parse: in a well-formed
  // one, a property that stands inside a comment stays unfound. The prefix must be one the reader
  // knows, so fx:Version yields nothing even though the packet declares fx.
  const PropertyCase cases[] = {
      {"an attribute is met before a later element",
       packet("<pdfaid:part>2</pdfaid:part>", "pdfaid:part=\" 3 \""), "pdfaid:part", "3"},
      {"first rdf:li of an Alt",
       packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung 1  </rdf:li>"
              "<rdf:li xml:lang=\"de\">Zweite</rdf:li></rdf:Alt></dc:title>"),
       "dc:title", "Rechnung 1"},
      {"element text without rdf:li", packet("<pdfaid:conformance>B</pdfaid:conformance>"),
       "pdfaid:conformance", "B"},
      {"found nowhere in a packet that parses: no text search",
       packet("<!-- pdfaid:part=\"3\" -->"), "pdfaid:part", std::nullopt},
      {"prefix outside the table", packet("<fx:Version>1</fx:Version>"), "fx:Version",
       std::nullopt},
      {"no colon", packet(""), "part", std::nullopt},
      {"text search, attribute form, one level of unescaping", "<broken pdfaid:part=\"&amp;lt;3\">",
       "pdfaid:part", "&lt;3"},
      {"text search, empty-element tag", "<broken><pdfaid:part/>", "pdfaid:part", ""},
      {"text search, element form with rdf:li",
       "<broken><dc:title><rdf:Alt><rdf:li x=\"1\"> A &amp; B </rdf:li></rdf:Alt></dc:title>",
       "dc:title", "A & B"},
      {"text search, element without end tag", "<broken><pdfaid:part>3", "pdfaid:part",
       std::nullopt},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_xmp_properties(c.packet, c.property), c.value);
  }
}

TEST(XmpPacket, BodyWithoutTheWrapper) {
  struct Case {
    const char* name;
    std::string text;
    // The text between the markers, trimmed. Nothing left between them, or an end marker ahead of
    // the begin marker, gives nullopt, which the XMP row of the PDF/A check reports as malformed.
    // A begin marker further in is ordinary text and stays.
    std::optional<std::string> body;
  } cases[] = {
      {"wrapped", " <?xpacket begin=\"\"?> <a/> <?xpacket end=\"w\"?>", "<a/>"},
      {"no wrapper", "  <a/>  ", "<a/>"},
      {"only the wrapper", "<?xpacket begin=\"\"?>  <?xpacket end=\"w\"?>", std::nullopt},
      {"end before start", "<?xpacket end=\"w\"?><?xpacket begin?>", std::nullopt},
      {"begin marker not at the start", "<a/><?xpacket begin=\"\"?>", "<a/><?xpacket begin=\"\"?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xpacket_body(c.text), c.body);
  }
  // Unescaping is a single pass: the &lt; that results from &amp;lt; is not turned into < again.
  EXPECT_EQ(xml_unescape("&amp;lt; &lt; &quot;&apos;"), "&lt; < \"'");
}

// Case, hyphen, underscore and outer white space, including the no-break space, do not matter, and
// Comfort counts as EN 16931. Inner spaces are not collapsed, so two of them remain. Upper-casing
// may lengthen the text: ß becomes SS.
TEST(ConformanceLevel, WritingsOfOneProfileCompareEqual) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"en16931", "EN 16931"},
      {"EN-16931", "EN 16931"},
      {"en_16931 ", "EN 16931"},
      {"Comfort", "EN 16931"},
      {"basic-wl", "BASIC WL"},
      {"BASIC_WL", "BASIC WL"},
      {"BasicWL", "BASIC WL"},
      {"extended", "EXTENDED"},
      {"xrechnung", "XRECHNUNG"},
      {"EN  16931", "EN  16931"},
      {"", ""},
      {" \u00A0 ", ""},
      {"stra\u00DFe", "STRASSE"},
  };
  for (const Case& c : cases) {
    // The input itself serves as the label, so the row with the empty string has an empty trace.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_conformance_level(c.in), c.out);
  }
}

}  // namespace
