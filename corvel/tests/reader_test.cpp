// Documents the reader accepts, the events it delivers, and the services beside it.
#include <gtest/gtest.h>

#include "reader_helpers.hpp"

namespace corvel {
namespace {

using testing::Modes;

// The pointer to member lets a table row set one limit by name inside an initializer; the other
// limits keep their defaults.
ParseLimits with(std::optional<std::uint64_t> ParseLimits::*field, std::uint64_t value) {
  ParseLimits l;
  l.*field = value;
  return l;
}

// Builds the nesting with loops, so the helper itself needs no stack for depth: deep(2) is
// "<a><a></a></a>", and deep(0) is an empty string.
std::string deep(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "<a>";
  for (std::size_t i = 0; i < n; ++i) s += "</a>";
  return s;
}

// One row of the table. A row that gives only a name and a document runs in both modes with
// default limits; the initializers are positional, so a row that sets limits must spell out the
// modes too.
struct AcceptCase {
  const char* name;
  std::string doc;
  Modes modes = Modes::Both;
  ParseLimits limits = {};
};

// Failures name the row, not the bytes of the case.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. The rows with limits sit exactly on the limit: in whitespace_dropped_in_schema, a
// and b use up the two nodes and a text node for the space would be a third. In
// undeclaration_credited the inner element adds q but removes the default namespace, so the count
// stays at 1.
const AcceptCase kAccepted[] = {
    {"root_only", "<r/>"},
    {"bom_then_declaration", "\xEF\xBB\xBF<?xml version='1.0'?><r/>"},
    {"full_declaration", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r/>"},
    {"declaration_version_1_10", "<?xml version=\"1.10\"?><r/>"},
    {"cdata_with_markup", "<r><![CDATA[a<b]]></r>"},
    {"brackets_in_text", "<a>]]</a>"},
    {"char_refs", "<a>&#65;&#x41;&#x000041;&#x10FFFF;</a>"},
    {"predefined_entities", "<a b='&amp;&lt;&gt;&quot;&apos;'>&amp;&lt;&gt;&quot;&apos;</a>"},
    {"char_ref_one_1_1", "<?xml version='1.1'?><a>&#1;</a>"},
    {"undeclare_prefix_1_1", "<?xml version='1.1'?><a xmlns:p='u'><b xmlns:p=''/></a>"},
    {"xml_prefix_declared_properly",
     "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='de'/>"},
    {"xml_prefix_without_declaration", "<a xml:lang='de'/>"},
    {"undeclare_default", "<a xmlns='u'><b xmlns=''/></a>"},
    {"same_local_different_namespaces", "<a x:b='1' y:b='2' xmlns:x='u' xmlns:y='v'/>"},
    {"prefixed_and_unprefixed_same_local", "<a b='1' x:b='2' xmlns:x='u'/>"},
    {"rebinding_in_child", "<p:a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></p:a>"},
    {"del_and_c1_in_value_1_0", "<a b='\x7F\xC2\x80'/>"},
    {"del_in_text_1_0", "<a>\x7F</a>"},
    {"comment_c1_1_0", "<r><!--\xC2\x80--></r>"},
    {"comment_nel_1_0", "<r><!--\xC2\x85--></r>"},
    {"comment_nel_1_1", "<?xml version='1.1'?><r><!--\xC2\x85--></r>"},
    {"text_nel_1_1", "<?xml version='1.1'?><r>\xC2\x85</r>"},
    {"pi_xml_stylesheet", "<?xml-stylesheet href='a'?><r/>"},
    {"doctype_plain", "<!DOCTYPE r><r/>"},
    {"doctype_system_and_subset", "<!DOCTYPE r SYSTEM 'r.dtd' [<!ELEMENT r ANY>]><r/>"},
    {"doctype_public", "<!DOCTYPE r PUBLIC '-//A//B' \"b.dtd\"><r/>"},
    {"doctype_parameter_reference", "<!DOCTYPE r [ %pe; ]><r/>"},
    {"doctype_lt_in_literal", "<!DOCTYPE r [<!ENTITY e '<b>'>]><r/>"},
    {"doctype_comment_and_pi",
     "<!DOCTYPE r [ <!-- c --> <?p x?> <!ATTLIST r a CDATA #IMPLIED> ]><r/>"},
    {"end_tag_trailing_space", "<a></a \t\n>"},
    {"comment_and_pi_after_root", "<r/><!-- c --><?p x?>\n"},
    // Nothing in the reader recurses on the document's depth.
    {"deep_document", deep(100000)},
    {"undeclaration_credited", "<a xmlns='u'><b xmlns:q='v' xmlns=''/></a>", Modes::Both,
     with(&ParseLimits::max_namespaces_in_scope, 1)},
    {"nodes_element_and_text", "<a>t</a>", Modes::Both, with(&ParseLimits::max_nodes, 2)},
    {"whitespace_dropped_in_schema", "<a> <b/></a>", Modes::Schema,
     with(&ParseLimits::max_nodes, 2)},
    {"depth_at_limit", "<a><b/></a>", Modes::Both, with(&ParseLimits::max_depth, 2)},
};

class ReaderAccepts : public ::testing::TestWithParam<AcceptCase> {};

// Checks only that reading reaches the end without an error; which events come out is left to the
// ReaderEvents tests.
TEST_P(ReaderAccepts, ReadsToTheEnd) {
  const AcceptCase& c = GetParam();
  for (ReaderMode mode : testing::modes_of(c.modes)) {
    testing::ReadResult r = testing::read_all(c.doc, mode, c.limits);
    // The streamed message is evaluated only when the expectation fails, that is, when error holds
    // a value, so the dereference never meets an empty optional.
    EXPECT_FALSE(r.error.has_value()) << testing::mode_name(mode) << ": " << *r.error;
  }
}

// The generator replaces the default numeric suffix with the row's name, so a failing row can be
// picked out and filtered by name.
INSTANTIATE_TEST_SUITE_P(Table, ReaderAccepts, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves out the offsets, so the expected lists can be written by hand without counting bytes.
std::vector<std::pair<XmlEvent, std::string>> kinds_and_bytes(const testing::ReadResult& r) {
  std::vector<std::pair<XmlEvent, std::string>> v;
  for (const auto& e : r.events) v.emplace_back(e.kind, e.bytes);
  return v;
}

// Reads one document in both modes, so the two lists differ only in how character data is treated.
TEST(ReaderEvents, SchemaModeTrimsTextAndInstanceModeKeepsIt) {
  const std::string doc =
      "<?xml version='1.0'?>\n<r a='1'>  x  <b/>\n  &amp; y<![CDATA[ c ]]><!--k--><?p d?></r>\n";
  using K = XmlEvent;
  auto schema = testing::read_all(doc, ReaderMode::SchemaDocument);
  ASSERT_FALSE(schema.error) << *schema.error;
  // Text loses its outer white space and a run of nothing else gives no event: "  x  " becomes
  // "x", and the line break and indent before the reference vanish. CDATA is not trimmed, so " c "
  // keeps its spaces.
  std::vector<std::pair<K, std::string>> want_schema = {
      {K::XmlDeclaration, "xml version='1.0'"},
      {K::StartTag, "r a='1'"},
      {K::Text, "x"},
      {K::EmptyElementTag, "b"},
      {K::Reference, "amp"},
      {K::Text, "y"},
      {K::CData, " c "},
      {K::Comment, "k"},
      {K::ProcessingInstruction, "p d"},
      {K::EndTag, "r"},
      {K::EndOfInput, ""},
  };
  EXPECT_EQ(kinds_and_bytes(schema), want_schema);

  auto instance = testing::read_all(doc, ReaderMode::InstanceDocument);
  ASSERT_FALSE(instance.error) << *instance.error;
  // White space outside the root is delivered as Text here, which is why a "\n" follows the
  // declaration and another follows the end tag. These two and the indent before the reference are
  // the three events the schema list lacks.
  std::vector<std::pair<K, std::string>> want_instance = {
      {K::XmlDeclaration, "xml version='1.0'"},
      {K::Text, "\n"},
      {K::StartTag, "r a='1'"},
      {K::Text, "  x  "},
      {K::EmptyElementTag, "b"},
      {K::Text, "\n  "},
      {K::Reference, "amp"},
      {K::Text, " y"},
      {K::CData, " c "},
      {K::Comment, "k"},
      {K::ProcessingInstruction, "p d"},
      {K::EndTag, "r"},
      {K::Text, "\n"},
      {K::EndOfInput, ""},
  };
  EXPECT_EQ(kinds_and_bytes(instance), want_instance);
}

// Offsets are positions in the input as given. The mark takes bytes 0 to 2, so <r> covers 3 up to
// but not including 6, x is at 6, </r> starts at 7, and the input ends at 11.
TEST(ReaderEvents, OffsetsCountTheByteOrderMark) {
  auto r = testing::read_all("\xEF\xBB\xBF<r>x</r>", ReaderMode::InstanceDocument);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[0].start, 3u);  // <r>
  EXPECT_EQ(r.events[0].end, 6u);
  EXPECT_EQ(r.events[1].start, 6u);  // x
  EXPECT_EQ(r.events[2].start, 7u);  // </r>
  EXPECT_EQ(r.events[3].start, 11u);
}

TEST(ReaderEvents, AfterEndAndAfterErrorTheAnswerRepeats) {
  XmlReader ok("<r/>", {}, ReaderMode::SchemaDocument);
  ASSERT_TRUE(ok.read());
  // The second read consumes the end of input; the next line reads once more to show that the
  // state holds.
  ASSERT_EQ(ok.read()->kind, XmlEvent::EndOfInput);
  EXPECT_EQ(ok.read()->kind, XmlEvent::EndOfInput);

  XmlReader bad("<a></b>", {}, ReaderMode::SchemaDocument);
  ASSERT_TRUE(bad.read());
  auto first = bad.read();
  ASSERT_FALSE(first);
  auto again = bad.read();
  ASSERT_FALSE(again);
  EXPECT_EQ(to_string(first.error()), to_string(again.error()));
  // The offset is where the offending end tag starts, just after the three bytes of <a>, and the
  // repeated read has not moved it.
  EXPECT_EQ(bad.error_offset(), std::optional<std::uint64_t>(3));
}

TEST(ReaderEvents, DeclarationIsRecordedAndSwitchesTo11) {
  XmlReader r("<?xml version='1.1' encoding='UTF-8' standalone='no'?><r/>", {},
              ReaderMode::SchemaDocument);
  // The declaration is an event of its own, so one read is enough to fill in declaration() and
  // xml11(), before the root is reached.
  ASSERT_TRUE(r.read());
  ASSERT_TRUE(r.declaration());
  EXPECT_EQ(r.declaration()->version, "1.1");
  EXPECT_EQ(r.declaration()->encoding, std::optional<std::string>("UTF-8"));
  EXPECT_EQ(r.declaration()->standalone, Standalone::No);
  EXPECT_TRUE(r.xml11());

  XmlReader plain("<?xml version='1.0'?><r/>", {}, ReaderMode::SchemaDocument);
  ASSERT_TRUE(plain.read());
  // A missing standalone is kept apart from an explicit 'no', which the first half of the test
  // reads as Standalone::No.
  EXPECT_EQ(plain.declaration()->standalone, Standalone::Absent);
  EXPECT_FALSE(plain.declaration()->encoding);
  EXPECT_FALSE(plain.xml11());
}

TEST(ReaderEvents, AttributeRecordsAndValues) {
  const std::string doc = "<p:e xmlns:p='u' xmlns='d' a='x&#10;y&amp;z\r\nw\tv' p:b=\"plain\"/>";
  XmlReader r(doc, {}, ReaderMode::InstanceDocument);
  auto ev = r.read();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, XmlEvent::EmptyElementTag);
  // The length covers the whole qualified name "p:e", prefix and colon included.
  EXPECT_EQ(ev->name_length, 3u);
  auto attrs = r.attributes();
  // Namespace declarations are listed with the ordinary attributes, in document order. The kinds
  // below are 2 for xmlns:p, 1 for the default xmlns and 0 for an ordinary attribute.
  ASSERT_EQ(attrs.size(), 4u);
  EXPECT_EQ(attrs[0].declaration_kind, 2);
  EXPECT_EQ(attrs[1].declaration_kind, 1);
  EXPECT_EQ(attrs[2].declaration_kind, 0);
  EXPECT_FALSE(attrs[2].has_prefix);
  EXPECT_TRUE(attrs[2].needs_normalisation);
  EXPECT_TRUE(attrs[3].has_prefix);
  EXPECT_FALSE(attrs[3].needs_normalisation);
  EXPECT_EQ(local_part(attrs[3], ev->bytes), "b");
  EXPECT_EQ(local_part(attrs[2], ev->bytes), "a");

  // Both calls share this string, so the first result is checked before the second call is made.
  std::string scratch;
  auto a = attribute_value_text(attrs[2], ev->bytes, false, scratch);
  ASSERT_TRUE(a);
  // A character reference keeps its line feed; a written CR LF is one space.
  EXPECT_EQ(*a, "x\ny&z w v");
  auto b = attribute_value_text(attrs[3], ev->bytes, false, scratch);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "plain");
  // Equal pointers, not just equal text, show that a value needing no normalisation is not copied.
  // value_start counts from the start of the event's bytes, not of the document.
  EXPECT_EQ(b->data(), ev->bytes.data() + attrs[3].value_start);  // borrowed
}

TEST(ReaderEvents, AttributeValuesIn11NormaliseNelAndLineSeparator) {
  const std::string doc = "<?xml version='1.1'?><e a='x\xC2\x85y\xE2\x80\xA8z\r\xC2\x85w'/>";
  XmlReader r(doc, {}, ReaderMode::SchemaDocument);
  // This read takes the declaration; the attributes belong to the tag that the next read returns.
  ASSERT_TRUE(r.read());
  auto ev = r.read();
  ASSERT_TRUE(ev);
  std::string scratch;
  auto v = attribute_value_text(r.attributes()[0], ev->bytes, true, scratch);
  ASSERT_TRUE(v);
  // NEL, the line separator and the pair CR NEL each become a single space, so the pair before w
  // does not give two.
  EXPECT_EQ(*v, "x y z w");
}

// Table of references given without '&' and ';'. A null text marks a row that must fail, and only
// then is error_class compared.
TEST(ReaderServices, ResolveGeneralReference) {
  struct Case {
    const char* name;
    const char* reference;
    const char* text;  // null: fails
    ParserErrorClass error_class;
  } cases[] = {
      {"hex", "#x41", "A", {}},
      {"decimal", "#233", "\xC3\xA9", {}},
      {"astral", "#x1F600", "\xF0\x9F\x98\x80", {}},
      {"quot", "quot", "\"", {}},
      {"apos", "apos", "'", {}},
      {"lt", "lt", "<", {}},
      {"nbsp", "nbsp", nullptr, ParserErrorClass::UnknownEntity},
      {"bad_char", "#xD800", nullptr, ParserErrorClass::InvalidCharRef},
      {"not_utf8", "a\xFF", nullptr, ParserErrorClass::Encoding},
  };
  for (const Case& c : cases) {
    // A fresh string for each row keeps the text of one reference out of the comparison for the
    // next.
    std::string out;
    auto st = resolve_general_reference(c.reference, out);
    if (c.text) {
      EXPECT_TRUE(st) << c.name;
      EXPECT_EQ(out, c.text) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().error_class, c.error_class) << c.name;
    }
  }
  std::string out;
  auto st = resolve_general_reference("nbsp", out);
  ASSERT_FALSE(st);
  // The parser error comes from a bare name with no position, so the caller supplies one: the 7
  // passed here comes back as the offset.
  XmlError e = from_parser_error(st.error(), 7, false);
  ASSERT_TRUE(std::holds_alternative<NotWellFormed>(e));
  EXPECT_EQ(std::get<NotWellFormed>(e).rule, WellFormednessRule::EntityDeclared);
  EXPECT_EQ(std::get<NotWellFormed>(e).offset, 7u);
}

TEST(ReaderServices, LineEndsAreNormalisedByVersion) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x85b"
  // would be read as one escape, not as the byte 85 and the letter b.
  struct Case {
    const char* name;
    const char* text;
    bool xml11;
    const char* want;
  } cases[] = {
      {"crlf_1_0", "a\r\nb\rc\n", false, "a\nb\nc\n"},
      {"nel_kept_1_0",
       "a\xC2\x85"
       "b",
       false,
       "a\xC2\x85"
       "b"},
      {"nel_1_1",
       "a\xC2\x85"
       "b\r\xC2\x85"
       "c\xE2\x80\xA8"
       "d",
       true, "a\nb\nc\nd"},
      {"plain", "abc", true, "abc"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(append_normalized_text(c.text, c.xml11, out)) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
  std::string out;
  // The byte FF cannot occur in UTF-8, so the call must fail even though there is no line end to
  // change.
  auto st = append_normalized_text("\xFF", false, out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().error_class, ParserErrorClass::Encoding);
}

TEST(ReaderServices, NextEventGivesSchemaErrors) {
  ParseLimits limits;
  limits.max_depth = 2;
  // With a limit of 2, a and b are allowed and c, at depth 3, is refused, which gives the limit
  // and actual values checked below.
  XmlReader deep("<a><b><c/></b></a>", limits, ReaderMode::SchemaDocument);
  base::Result<ReaderEvent, SchemaError> ev = next_event(deep);
  while (ev && ev->kind != XmlEvent::EndOfInput) ev = next_event(deep);
  // The loop also stops at the end of input, so this line is what tells a refused document from
  // one read to its end.
  ASSERT_FALSE(ev);
  // get_if gives null for another alternative, so the pointer is asserted before its fields are
  // read.
  const auto* lim = std::get_if<schema_error::LimitExceeded>(&ev.error());
  ASSERT_NE(lim, nullptr);
  EXPECT_EQ(lim->message, "element depth 3");
  EXPECT_EQ(lim->limit, 2u);
  EXPECT_EQ(lim->actual, 3u);
  EXPECT_EQ(lim->kind, SchemaLimit::ParserConfigMaxDepth);
  EXPECT_FALSE(lim->location);
  EXPECT_EQ(display_schema_error(ev.error()),
            "Schema limit ParserConfig::max_depth exceeded: element depth 3, the limit is 2");

  // The first root takes bytes 0 to 3, so the second element is reported at byte 4.
  XmlReader bad("<a/><b/>", {}, ReaderMode::SchemaDocument);
  ASSERT_TRUE(next_event(bad));
  auto e = next_event(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(display_schema_error(e.error()),
            "XML parse error: not well-formed (XML 1.0 §2.1 [1] document) at byte 4: a second "
            "element after the root element");

  // Resetting the limits drops the depth limit set above, leaving max_nodes as the only one
  // changed.
  limits = {};
  limits.max_nodes = 1;
  XmlReader nodes("<a><b/></a>", limits, ReaderMode::SchemaDocument);
  ASSERT_TRUE(next_event(nodes));
  auto n = next_event(nodes);
  ASSERT_FALSE(n);
  // Unlike the depth limit, which has its own alternative with numeric fields, the node limit
  // arrives as an XmlParse error whose figures are only in the message. The element b is the
  // second node and starts at byte 3.
  ASSERT_TRUE(std::holds_alternative<schema_error::XmlParse>(n.error()));
  EXPECT_EQ(std::get<schema_error::XmlParse>(n.error()).message,
            "parse limit max_nodes exceeded at byte 3: nodes in the document 2, the limit is 1");
}

// Once the declaration says 1.1, later errors cite the XML 1.1 text. The declaration is 21 bytes
// and <a> is 3, so the mismatched end tag is at byte 24.
TEST(ReaderServices, XmlDeclarationRulesPrint11TextAfterward) {
  auto r = testing::read_all("<?xml version='1.1'?><a></b>", ReaderMode::InstanceDocument);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error,
            "not well-formed (XML 1.1 §3 [39] element, WFC: Element Type Match) at byte 24: the "
            "end tag '</b>' does not match the open element '<a>'");
}

}  // namespace
}  // namespace corvel
