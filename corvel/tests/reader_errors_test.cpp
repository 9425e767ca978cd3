// Documents the reader refuses, each with the exact display text of its error: rule, byte
// offset and message.
#include <gtest/gtest.h>

#include "reader_helpers.hpp"

namespace corvel {
namespace {

using testing::Modes;

// Checks that the reader refuses malformed or over-limit documents with exactly the expected text.
// nwf and over assemble that text from a rule or limit name, a byte offset and a message; the
// constants supply the rule parts, and the table pairs documents with their texts. One
// parameterised test reads each row in the modes it names, under its limits. Two further tests
// build documents in loops, moving a refused or an accepted piece of text through a range of
// offsets. Offsets count bytes from 0, so a byte order mark or an XML declaration shifts them.
std::string nwf(std::string_view rule, std::uint64_t offset, std::string_view message) {
  return "not well-formed (" + std::string(rule) + ") at byte " + std::to_string(offset) + ": " +
         std::string(message);
}

// Builds the text for an exceeded limit, with the measured value before the limit.
// over("max_depth", 6, "element depth", 3, 2) gives "parse limit max_depth exceeded at byte 6:
// element depth 3, the limit is 2". The field argument is the limit's name as the reader prints
// it, and human is the phrase in front of the number.
std::string over(std::string_view field, std::uint64_t offset, std::string_view human,
                 std::uint64_t actual, std::uint64_t limit) {
  return "parse limit " + std::string(field) + " exceeded at byte " + std::to_string(offset) +
         ": " + std::string(human) + " " + std::to_string(actual) + ", the limit is " +
         std::to_string(limit);
}

// The rows expect the offset of the first thing that may not stand outside the root: in "<a/>  x"
// that is 6, the x, because the white space before it is allowed. When the root is missing
// altogether the offset is the input's length, 10 for "<!-- c -->" and 0 for an empty document.
constexpr std::string_view kDocument = "XML 1.0 §2.1 [1] document";
// U+FFFE and U+FFFF arrive as correctly formed UTF-8, so they fall under this rule and not under
// kEncoding. An encoded surrogate such as ED A0 80 is not UTF-8 at all and is expected under
// kEncoding.
constexpr std::string_view kChar = "XML 1.0 §2.2 [2] Char";
// XML 1.1 restricts U+007F and U+0080 as literal characters. The same U+007F is accepted in a
// document without a declaration, which the last test of the file covers, so rows with this rule
// need the 1.1 declaration in front.
constexpr std::string_view kChar11 = "XML 1.1 §2.2 [2] Char, [2a] RestrictedChar";
// Reported where the name should start, not at the markup before it: in "<r>a < b</r>" the '<' is
// byte 5 and the error stands at 6. Processing instruction targets and document type names that
// are no Name use the same rule.
constexpr std::string_view kName = "XML 1.0 §2.3 [5] Name";
// The offset is that of the '<' itself, 7 in "<a b='x<y'/>", not the start of the value.
constexpr std::string_view kAttValue = "XML 1.0 §2.3 [10] AttValue";
// Only the full three bytes are refused, at the first ']'. The pieces "]", "]]" and "]>" are
// accepted in the last test.
constexpr std::string_view kCharData = "XML 1.0 §2.4 [14] CharData";
// Points at the first of the offending dashes. In "<r><!-- a -- b --></r>" the comment opens at 3
// and the '--' stands at 10; for a comment that ends in '--->' the offset is likewise the first of
// the three dashes. Comments inside a document type declaration follow the same rule.
constexpr std::string_view kComment = "XML 1.0 §2.5 [15] Comment";
// Covers reserved targets such as 'XML'. A lower-case "<?xml" that comes late in the document is
// instead expected under kXmlDecl, as a misplaced declaration, while inside the internal subset of
// a document type declaration it is a reserved target again.
constexpr std::string_view kPi = "XML 1.0 §2.6 [16] PI, [17] PITarget";
// For a faulty version, encoding or standalone value the offset is the start of that item, not of
// its value: 6 for version='2.0'. An unexpected character is reported where it stands, such as 19
// for the 'e' that directly follows version='1.0'.
constexpr std::string_view kXmlDecl = "XML 1.0 §2.8 [23] XMLDecl";
// The offset differs by mode for a misplaced or repeated declaration. For "<r/><!DOCTYPE r>" the
// instance mode reports 4, the '<', and the schema mode reports 14, the name after the nine bytes
// of the keyword and one space. Such documents therefore have one row for each mode.
constexpr std::string_view kDoctype = "XML 1.0 §2.8 [22] prolog, [28] doctypedecl";
// The offset is the byte that breaks the tag's shape: 2 for the '=' in "<a=b/>", 8 for the 'c'
// that touches the previous value in "<a b='1'c='2'/>", and 5 for the unquoted 1 in "<a b=1/>".
constexpr std::string_view kTag = "XML 1.0 §3.1 [40] STag, [41] Attribute, [44] EmptyElemTag";
// Used both for a reference of the wrong shape and for one that names a code point XML excludes;
// the message tells them apart. The offset is the '&' in either case. The number may be too large
// for a code point, as in '&#99999999999;', and still has to give this error.
constexpr std::string_view kCharRef = "XML 1.0 §4.1 [66] CharRef, WFC: Legal Character";
// For an '&' that begins nothing usable, reported at the '&'. A reference with a proper name that
// is simply unknown belongs to kEntityDeclared instead.
constexpr std::string_view kReference = "XML 1.0 §4.1 [67] Reference";
// Points at the start of the whole name, not at the colon or the bad part: 1 for "<a:1b/>". A
// colon in a processing instruction target is expected under this rule too, since a target must be
// an NCName.
constexpr std::string_view kQName = "Namespaces in XML 1.0 §4 [7] QName";
// Declarations are judged by their value after references are replaced. The row
// reference_builds_xml_namespace writes the last letter of the XML namespace as '&#x65;', which is
// 'e', and must be refused like the plain spelling.
constexpr std::string_view kReserved =
    "Namespaces in XML 1.0 §3, NSC: Reserved Prefixes and Namespace Names";
// Applies to XML 1.0 only. In the 1.1 row attribute_prefix_undeclared_1_1, xmlns:p='' passes, and
// the error is the later use of p: 21 bytes of declaration, 15 of "<a xmlns:p='u'>" and 14 into
// the inner tag give byte 50.
constexpr std::string_view kNoUndeclaring = "Namespaces in XML 1.0 §5, NSC: No Prefix Undeclaring";
// For names that are spelt differently but resolve to the same namespace and local part. In
// same_expanded_name both declarations come after the attributes, so the clash can be known only
// once the tag's declarations have been read, yet the offset is the second attribute, 11.
constexpr std::string_view kAttributesUnique = "Namespaces in XML 1.0 §6.3, NSC: Attributes Unique";
// Concerns the name as written, before prefixes are resolved, and includes repeated xmlns
// declarations. The offset is the second occurrence, 9 in "<a b='1' b='2'/>".
constexpr std::string_view kUniqueAttSpec = "XML 1.0 §3.1, WFC: Unique Att Spec";
// A binding ends with the element that declares it. In "<r><a xmlns:p='u'/><p:b/></r>" the prefix
// is gone once the first child closes, so p:b at byte 20 is refused.
constexpr std::string_view kPrefixDeclared = "Namespaces in XML 1.0 §5, NSC: Prefix Declared";
// Holds even for an entity the document declares itself: in doctype_entity_not_used the internal
// subset declares e, and &e; is still refused at byte 33, because the reader replaces only the
// five predefined names.
constexpr std::string_view kEntityDeclared = "XML 1.0 §4.1, WFC: Entity Declared";
// In text, an encoding fault takes precedence over an earlier character fault. For a U+0001 at
// byte 3 followed by the byte FF, the row bad_utf8_wins_over_earlier_control expects this rule at
// 4, not kChar at 3.
constexpr std::string_view kEncoding = "XML 1.0 §4.3.3 Character Encoding in Entities";
// The input ran out, so the offset is its length. The message counts open elements, and a tag that
// is itself cut off does not count: "<r><a b='x" reports one element not closed, namely r.
constexpr std::string_view kElement = "XML 1.0 §2.1 [1] document, [39] element";
// Points at the '<' of the end tag. In XML 1.0 a NEL is not white space, so the two bytes C2 85
// before '>' make the end tag differ from '<a>'; the 1.1 row for the same bytes expects kLineEnd.
constexpr std::string_view kTypeMatch = "XML 1.0 §3 [39] element, WFC: Element Type Match";
constexpr std::string_view kMarkup = "XML 1.0 §2.4 Character Data and Markup";
// Needs the 1.1 declaration, because only there does a NEL count as a line end. The offset is the
// NEL itself after an element name, 21 + 2 = 23, but the '<' of the tag when it stands in an end
// tag, 21 + 3 = 24.
constexpr std::string_view kLineEnd =
    "XML 1.1 §2.11 End-of-Line Handling (not supported inside markup)";
// Appended to the messages about the content of the declaration, hence the leading space. The two
// rows for a declaration in the wrong place do not carry it.
constexpr std::string_view kDeclShape =
    " (the declaration is '<?xml' S version, then optionally S encoding, then optionally S "
    "standalone 'yes' or 'no')";
// One message serves names, values and text alike, so only the offset tells where the bad bytes
// were.
constexpr std::string_view kNotUtf8 =
    "bytes that are not UTF-8 (XML 1.0 §4.3.3: a fatal error; the readers read UTF-8)";
// Its length is part of the expected offsets: a fault at byte 3 of the text that follows is
// reported at 24. A change to this string changes the offset in each row that uses v11.
constexpr std::string_view kV11 = "<?xml version='1.1'?>";  // 21 bytes

// Starts from default limits and overrides one, so that a row fails on the limit it names. The
// document must stay within the other defaults.
ParseLimits limit(ParseLimit kind, std::uint64_t value) {
  ParseLimits l;
  // Indexed by the numeric value of the enumerator, so the fields must stand in the order in which
  // ParseLimit declares them. An enumerator inserted in the middle needs its field at the same
  // place here; otherwise the wrong limit is set and the row's document meets another error or
  // none.
  std::optional<std::uint64_t>* fields[] = {&l.max_depth,
                                            &l.max_name_bytes,
                                            &l.max_namespace_uri_bytes,
                                            &l.max_attributes,
                                            &l.max_namespace_declarations,
                                            &l.max_namespaces_in_scope,
                                            &l.max_attribute_value_bytes,
                                            &l.max_text_bytes,
                                            &l.max_nodes};
  *fields[static_cast<int>(kind)] = value;
  return l;
}

struct ErrorCase {
  // Becomes the last part of the test's name, where GoogleTest accepts only ASCII letters, digits
  // and underscores, and no duplicates within the table.
  const char* name;
  // The literals convert as C strings, so a document written as one would stop at an embedded zero
  // byte.
  std::string doc;
  std::string expected;
  // A row normally demands the same text from both modes. Restrict it where the modes differ in
  // offset, as for a misplaced DOCTYPE, or where the expectation is stated for one mode only, as
  // for white space counted as a node.
  Modes modes = Modes::Both;
  // The limit rows also fix what is counted. For max_attributes, the xmlns declaration among three
  // attributes is left out, so the third one, at byte 25, is the first over a limit of 2. For
  // max_nodes, "<a b='1'>t</a>" counts the element, the attribute and the text, which makes 3 at
  // byte 9.
  ParseLimits limits = {};
};

// Offsets in the expected text must include the 21 bytes this puts in front of rest.
std::string v11(std::string_view rest) { return std::string(kV11) + std::string(rest); }

// Puts n distinct names in one tag and, on request, repeats the first at the end, so the clash
// spans the whole list; n must be at least 1 for that. With n = 20 the offset is 2 for "<a", 10
// times 7 for a0 to a9, 10 times 8 for a10 to a19 and 1 for the space, which is 153.
std::string many_attributes(int n, bool duplicate_last) {
  std::string s = "<a";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='v'";
  if (duplicate_last) s += " a0='w'";
  return s + "/>";
}

// Both prefixes are bound to 'u', so q:a0 repeats p:a0 by expanded name although no name is
// written twice. With n = 10 the opening takes 26 bytes and each attribute 9, and after one more
// space q:a0 stands at 26 + 90 + 1 = 117.
std::string many_prefixed_attributes(int n) {
  std::string s = "<a xmlns:p='u' xmlns:q='u'";
  for (int i = 0; i < n; ++i) s += " p:a" + std::to_string(i) + "='v'";
  return s + " q:a0='w'/>";
}

// Failures name the row, not the bytes of the case.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The texts are compared whole, so a change of wording in the reader has to be made here too.
// Offsets are worked out by hand: in "<a/><b/>" the second root begins at 4, and with a three-byte
// byte order mark in front at 7. A row that gives neither modes nor limits runs in both modes
// under the defaults.
const ErrorCase kErrorCases[] = {
    // Document structure.
    {"second_root", "<a/><b/>", nwf(kDocument, 4, "a second element after the root element")},
    {"second_root_after_bom", "\xEF\xBB\xBF<a/><b/>",
     nwf(kDocument, 7, "a second element after the root element")},
    {"text_before_root", "x<a/>", nwf(kDocument, 0, "character data outside the root element")},
    {"text_after_root_after_spaces", "<a/>  x",
     nwf(kDocument, 6, "character data outside the root element")},
    {"reference_before_root", "&amp;<a/>",
     nwf(kDocument, 0, "a reference outside the root element")},
    {"cdata_before_root", "<![CDATA[x]]><r/>",
     nwf(kDocument, 0, "a CDATA section outside the root element")},
    {"no_root", "<!-- c -->", nwf(kDocument, 10, "the document has no root element")},
    {"empty_document", "", nwf(kDocument, 0, "the document has no root element")},
    {"unclosed_one", "<a>",
     nwf(kElement, 3, "the input ends inside the element 'a' (1 element not closed)")},
    {"unclosed_two", "<a><b>",
     nwf(kElement, 6, "the input ends inside the element 'b' (2 elements not closed)")},
    {"eof_in_tag", "<a", nwf(kElement, 2, "the input ends inside a tag")},
    {"eof_in_attribute_value", "<r><a b='x",
     nwf(kElement, 10,
         "the input ends inside an attribute value in the element 'r' (1 element not closed)")},
    {"eof_in_comment", "<r><!-- x",
     nwf(kElement, 9, "the input ends inside a comment in the element 'r' (1 element not closed)")},
    {"eof_in_cdata", "<r><![CDATA[x",
     nwf(kElement, 13,
         "the input ends inside a CDATA section in the element 'r' (1 element not closed)")},
    {"eof_in_pi", "<?pi x", nwf(kElement, 6, "the input ends inside a processing instruction")},
    {"eof_in_declaration", "<?xml version='1.0'",
     nwf(kElement, 19, "the input ends inside the XML declaration")},
    {"eof_in_doctype", "<!DOCTYPE r [",
     nwf(kElement, 13, "the input ends inside the document type declaration")},
    {"bang_unknown", "<r><!FOO></r>",
     nwf(kMarkup, 3, "'<!' starts no comment, CDATA section or document type declaration")},
    {"end_tag_mismatch", "<a></b>",
     nwf(kTypeMatch, 3, "the end tag '</b>' does not match the open element '<a>'")},
    {"end_tag_without_open", "</a>",
     nwf(kTypeMatch, 0, "the end tag '</a>' closes no open element")},
    {"end_tag_nel_in_1_1", v11("<a></a\xC2\x85>"),
     "not well-formed (" + std::string(kLineEnd) +
         ") at byte 24: the end tag '</a\xC2\x85>' uses an XML 1.1 line end as white space"},
    {"end_tag_nel_in_1_0", "<a></a\xC2\x85>",
     nwf(kTypeMatch, 3, "the end tag '</a\xC2\x85>' does not match the open element '<a>'")},

    // Element names.
    {"name_starts_with_digit", "<1a/>",
     nwf(kName, 1,
         "'<' is followed by '1', not by an element name; a literal '<' is written '&lt;'")},
    {"lone_lt_in_text", "<r>a < b</r>",
     nwf(kName, 6,
         "'<' is followed by ' ', not by an element name; a literal '<' is written '&lt;'")},
    {"name_followed_by_equals", "<a=b/>",
     nwf(kTag, 2, "the element name 'a' is followed by '=', not by white space, '>' or '/>'")},
    {"name_followed_by_bad_byte", "<a\xFF/>", nwf(kEncoding, 2, kNotUtf8)},
    {"name_followed_by_nel_1_1", v11("<a\xC2\x85/>"),
     "not well-formed (" + std::string(kLineEnd) +
         ") at byte 23: a NEL or LINE SEPARATOR used as white space inside markup (XML 1.1 reads "
         "it as a line feed; this reader does not support it there)"},
    {"qname_local_digit", "<a:1b/>",
     nwf(kQName, 1,
         "the element name 'a:1b' is not a qualified name (Prefix ':' LocalPart, each an NCName)")},
    {"qname_leading_colon", "<:b/>",
     nwf(kQName, 1,
         "the element name ':b' is not a qualified name (Prefix ':' LocalPart, each an NCName)")},
    {"qname_trailing_colon", "<a:/>",
     nwf(kQName, 1,
         "the element name 'a:' is not a qualified name (Prefix ':' LocalPart, each an NCName)")},
    {"qname_two_colons", "<a:b:c/>",
     nwf(kQName, 1,
         "the element name 'a:b:c' is not a qualified name (Prefix ':' LocalPart, each an "
         "NCName)")},
    {"element_prefix_xmlns", "<xmlns:a/>",
     nwf(kReserved, 1, "an element name with the prefix 'xmlns'")},
    {"element_prefix_unbound", "<p:a/>",
     nwf(kPrefixDeclared, 1,
         "the prefix 'p' of the element name is not bound to a namespace in scope")},
    {"element_prefix_out_of_scope", "<r><a xmlns:p='u'/><p:b/></r>",
     nwf(kPrefixDeclared, 20,
         "the prefix 'p' of the element name is not bound to a namespace in scope")},

    // Attributes.
    {"attribute_without_space", "<a b='1'c='2'/>",
     nwf(kTag, 8, "'c' is not preceded by white space ([40] STag: (S Attribute)*)")},
    {"attribute_name_digit", "<a 1='x'/>", nwf(kName, 3, "'1' does not start an attribute name")},
    {"attribute_name_quote", "<a \"b\"/>", nwf(kTag, 3, "'\\\"' does not start an attribute name")},
    {"attribute_without_equals", "<a b/>",
     nwf(kTag, 4, "the attribute name 'b' is followed by the end of the tag, not by '='")},
    {"attribute_unquoted", "<a b=1/>", nwf(kTag, 5, "the value of attribute 'b' is not quoted")},
    {"lt_in_value", "<a b='x<y'/>",
     nwf(kAttValue, 7, "'<' in an attribute value (it is written '&lt;')")},
    {"control_in_value", "<a b='\x01'/>",
     nwf(kChar, 6, "U+0001 is not allowed as a character here")},
    {"fffe_in_value", "<a b='\xEF\xBF\xBE'/>",
     nwf(kChar, 6, "U+FFFE is not allowed as a character here")},
    {"bad_utf8_in_value", "<a b='x\xC3('/>", nwf(kEncoding, 7, kNotUtf8)},
    {"surrogate_in_value", "<a b='\xED\xA0\x80'/>", nwf(kEncoding, 6, kNotUtf8)},
    {"del_in_value_1_1", v11("<a b='\x7F'/>"),
     "not well-formed (" + std::string(kChar11) +
         ") at byte 27: U+007F is not allowed as a character here"},
    {"c1_in_value_1_1", v11("<a b='\xC2\x80'/>"),
     "not well-formed (" + std::string(kChar11) +
         ") at byte 27: U+0080 is not allowed as a character here"},
    {"lone_amp_in_value", "<a b='a & b'/>",
     nwf(kReference, 8,
         "'&' does not start a reference ('&' Name ';' or a character reference); a literal '&' is "
         "written '&amp;'")},
    {"unterminated_char_ref_in_value", "<a b='&#12'/>",
     nwf(kCharRef, 6,
         "'&#12' is not a character reference ('&#' digits ';' or '&#x' hex digits ';')")},
    {"undeclared_entity_in_value", "<a b='&nbsp;'/>",
     nwf(kEntityDeclared, 6,
         "the entity 'nbsp' is not declared (only amp, lt, gt, apos and quot are: the readers "
         "process no DTD)")},
    {"bad_char_ref_in_value", "<a b='&#0;'/>",
     nwf(kCharRef, 6, "'&#0;' refers to U+0000, which is not an XML character")},
    {"attribute_qname_shape", "<a b:='1'/>",
     nwf(kQName, 3,
         "the attribute name 'b:' is not a qualified name (Prefix ':' LocalPart, each an NCName)")},
    {"duplicate_attribute", "<a b='1' b='2'/>",
     nwf(kUniqueAttSpec, 9, "the attribute 'b' appears twice in one tag")},
    {"duplicate_attribute_many", many_attributes(20, true),
     nwf(kUniqueAttSpec, 153, "the attribute 'a0' appears twice in one tag")},
    {"duplicate_declaration", "<a xmlns:p='u' xmlns:p='v'/>",
     nwf(kUniqueAttSpec, 15, "the attribute 'xmlns:p' appears twice in one tag")},
    {"same_expanded_name", "<a x:b='1' y:b='2' xmlns:x='u' xmlns:y='u'/>",
     nwf(kAttributesUnique, 11, "the attributes 'x:b' and 'y:b' have the same expanded name")},
    {"same_expanded_name_many", many_prefixed_attributes(10),
     nwf(kAttributesUnique, 117, "the attributes 'p:a0' and 'q:a0' have the same expanded name")},
    {"attribute_prefix_unbound", "<a p:b='1'/>",
     nwf(kPrefixDeclared, 3,
         "the prefix 'p' of the attribute name is not bound to a namespace in scope")},
    {"attribute_prefix_undeclared_1_1", v11("<a xmlns:p='u'><b xmlns:p='' p:c='1'/></a>"),
     "not well-formed (Namespaces in XML 1.1 §5, NSC: Prefix Declared) at byte 50: the prefix 'p' "
     "of the attribute name is not bound to a namespace in scope"},

    // Namespace declarations.
    {"undeclare_prefix_1_0", "<a xmlns:p=''/>",
     nwf(kNoUndeclaring, 3,
         "xmlns:p=\"\" undeclares a prefix (only the default namespace may be undeclared in XML "
         "1.0)")},
    {"xml_prefix_other_name", "<a xmlns:xml='u'/>",
     nwf(kReserved, 3,
         "the prefix 'xml' is bound to 'u' (it may only be bound to "
         "http://www.w3.org/XML/1998/namespace, and not undeclared)")},
    {"xml_prefix_undeclared", "<a xmlns:xml=''/>",
     nwf(kReserved, 3,
         "the prefix 'xml' is bound to '' (it may only be bound to "
         "http://www.w3.org/XML/1998/namespace, and not undeclared)")},
    {"xmlns_prefix_declared", "<a xmlns:xmlns='u'/>",
     nwf(kReserved, 3,
         "the prefix 'xmlns' is declared (it is bound by definition and must not be declared or "
         "undeclared)")},
    {"prefix_bound_to_xml_namespace", "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
     nwf(kReserved, 3,
         "the prefix 'p' is bound to the XML namespace http://www.w3.org/XML/1998/namespace, which "
         "only the prefix 'xml' is")},
    {"default_bound_to_xml_namespace", "<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
     nwf(kReserved, 3,
         "the default namespace is bound to the XML namespace "
         "http://www.w3.org/XML/1998/namespace, which only the prefix 'xml' is")},
    {"default_bound_to_xmlns_namespace", "<a xmlns='http://www.w3.org/2000/xmlns/'/>",
     nwf(kReserved, 3,
         "the default namespace is bound to the xmlns namespace http://www.w3.org/2000/xmlns/, "
         "which no declaration may bind")},
    {"reference_builds_xml_namespace", "<a xmlns:p='http://www.w3.org/XML/1998/namespac&#x65;'/>",
     nwf(kReserved, 3,
         "the prefix 'p' is bound to the XML namespace http://www.w3.org/XML/1998/namespace, which "
         "only the prefix 'xml' is")},

    // Character data and references.
    {"cdata_end_in_text", "<a>x]]>y</a>", nwf(kCharData, 4, "']]>' in character data")},
    {"control_in_text", "<a>\x01</a>", nwf(kChar, 3, "U+0001 is not allowed as a character here")},
    {"ffff_in_text", "<a>x\xEF\xBF\xBF</a>",
     nwf(kChar, 4, "U+FFFF is not allowed as a character here")},
    {"del_in_text_1_1", v11("<a>\x7F</a>"),
     "not well-formed (" + std::string(kChar11) +
         ") at byte 24: U+007F is not allowed as a character here"},
    {"bad_utf8_in_text", "<a>ok\xFF</a>", nwf(kEncoding, 5, kNotUtf8)},
    {"bad_utf8_wins_over_earlier_control", "<a>\x01\xFF</a>", nwf(kEncoding, 4, kNotUtf8)},
    {"lone_amp_in_text", "<a>x & y</a>",
     nwf(kReference, 5,
         "an '&' that starts no reference ('&' Name ';' or a character reference); a literal '&' "
         "is written '&amp;'")},
    {"char_ref_zero", "<a>&#0;</a>",
     nwf(kCharRef, 3, "'&#0;' refers to U+0000, which is not an XML character")},
    {"char_ref_one_1_0", "<a>&#1;</a>",
     nwf(kCharRef, 3, "'&#1;' refers to U+0001, which is not an XML character")},
    {"char_ref_fffe", "<a>&#xFFFE;</a>",
     nwf(kCharRef, 3, "'&#xFFFE;' refers to U+FFFE, which is not an XML character")},
    {"char_ref_fffe_1_1", v11("<a>&#xFFFE;</a>"),
     "not well-formed (XML 1.1 §4.1 [66] CharRef, WFC: Legal Character) at byte 24: '&#xFFFE;' "
     "refers to U+FFFE, which is not an XML character"},
    {"char_ref_huge", "<a>&#99999999999;</a>",
     nwf(kCharRef, 3,
         "'&#99999999999;' refers to a code point above U+10FFFF, which is not an XML character")},
    {"char_ref_upper_x", "<a>&#X41;</a>",
     nwf(kCharRef, 3,
         "'&#X41;' is not a character reference ('&#' digits ';' or '&#x' hex digits ';')")},
    {"char_ref_x_alone", "<a>&#x;</a>",
     nwf(kCharRef, 3,
         "'&#x;' is not a character reference ('&#' digits ';' or '&#x' hex digits ';')")},
    {"char_ref_empty", "<a>&#;</a>",
     nwf(kCharRef, 3,
         "'&#;' is not a character reference ('&#' digits ';' or '&#x' hex digits ';')")},
    {"char_ref_digit_letter", "<a>&#12a;</a>",
     nwf(kCharRef, 3,
         "'&#12a;' is not a character reference ('&#' digits ';' or '&#x' hex digits ';')")},
    {"entity_nbsp", "<a>&nbsp;</a>",
     nwf(kEntityDeclared, 3,
         "the entity 'nbsp' is not declared (only amp, lt, gt, apos and quot are: the readers "
         "process no DTD)")},
    {"entity_with_space", "<a>&a b;</a>",
     nwf(kReference, 3, "'&a b;' is not a reference ([68] EntityRef: '&' Name ';')")},
    {"entity_bad_utf8", "<a>&a\xFF;</a>", nwf(kEncoding, 4, kNotUtf8)},

    // Comments and processing instructions.
    {"comment_double_dash", "<r><!-- a -- b --></r>", nwf(kComment, 10, "'--' inside a comment")},
    {"comment_ending_dash", "<r><!-- a ---></r>",
     nwf(kComment, 10, "a comment ending in '-' ('--->')")},
    {"comment_control", "<r><!--\x01--></r>",
     nwf(kChar, 7, "U+0001 is not allowed as a character here")},
    {"comment_c1_1_1", v11("<r><!--\xC2\x80--></r>"),
     "not well-formed (" + std::string(kChar11) +
         ") at byte 28: U+0080 is not allowed as a character here"},
    {"pi_reserved_target", "<?XML x?><r/>",
     nwf(kPi, 2, "'XML' is reserved: a processing instruction target is not 'xml' in any case")},
    {"pi_target_colon", "<?a:b x?><r/>",
     nwf(kQName, 2,
         "the processing instruction target 'a:b' contains a colon (an NCName is required)")},
    {"pi_target_not_name", "<?1a?><r/>",
     nwf(kName, 2, "the processing instruction target '1a' is not a Name")},
    {"pi_target_followed_by_slash", "<?a/b?><r/>",
     nwf(kPi, 3, "the processing instruction target 'a' is followed by '/', not by white space")},
    {"pi_control", "<?a \x02?><r/>", nwf(kChar, 4, "U+0002 is not allowed as a character here")},

    // The XML declaration.
    {"decl_version_2", "<?xml version='2.0'?><r/>",
     nwf(kXmlDecl, 6, "version '2.0' is not a VersionNum ('1.' digits)" + std::string(kDeclShape))},
    {"decl_version_1_dot", "<?xml version='1.'?><r/>",
     nwf(kXmlDecl, 6, "version '1.' is not a VersionNum ('1.' digits)" + std::string(kDeclShape))},
    {"decl_without_version", "<?xml encoding='UTF-8'?><r/>",
     nwf(kXmlDecl, 6, "the XML declaration does not start with version" + std::string(kDeclShape))},
    {"decl_just_xml", "<?xml?><r/>",
     nwf(kXmlDecl, 5, "the XML declaration does not start with version" + std::string(kDeclShape))},
    {"decl_version_unquoted", "<?xml version=1.0?><r/>",
     nwf(kXmlDecl, 6, "version has no quoted value" + std::string(kDeclShape))},
    {"decl_no_space_before_encoding", "<?xml version='1.0'encoding='UTF-8'?><r/>",
     nwf(kXmlDecl, 19, "unexpected 'e' in the XML declaration" + std::string(kDeclShape))},
    {"decl_standalone_before_encoding",
     "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><r/>",
     nwf(kXmlDecl, 37, "unexpected 'e' in the XML declaration" + std::string(kDeclShape))},
    {"decl_bad_encoding", "<?xml version='1.0' encoding='8bit'?><r/>",
     nwf(kXmlDecl, 20, "encoding '8bit' is not an EncName" + std::string(kDeclShape))},
    {"decl_standalone_maybe", "<?xml version='1.0' standalone='maybe'?><r/>",
     nwf(kXmlDecl, 20, "standalone is 'maybe', not 'yes' or 'no'" + std::string(kDeclShape))},
    {"decl_nel", "<?xml version='1.0'\xC2\x85?><r/>",
     nwf(kXmlDecl, 19,
         "a NEL or LINE SEPARATOR inside the XML declaration (XML 1.1 §2.11: a fatal error)" +
             std::string(kDeclShape))},
    {"decl_not_first", "<r/><?xml version='1.0'?>",
     nwf(kXmlDecl, 4, "an XML declaration that is not at the start of the document")},
    {"decl_after_space", " <?xml version='1.0'?><r/>",
     nwf(kXmlDecl, 1, "an XML declaration that is not at the start of the document")},

    // The document type declaration.
    {"doctype_lower_case", "<!doctype r><r/>",
     nwf(kDoctype, 0, "'<!doctype' is not '<!DOCTYPE' (the keyword is upper case)")},
    {"doctype_without_space", "<!DOCTYPEr><r/>",
     nwf(kDoctype, 9, "'<!DOCTYPE' is not followed by white space")},
    {"doctype_invoice_without_space", "<!DOCTYPEInvoice><Invoice/>",
     nwf(kDoctype, 9, "'<!DOCTYPE' is not followed by white space")},
    {"doctype_without_name", "<!DOCTYPE ><r/>",
     nwf(kDoctype, 0, "a document type declaration without a name")},
    {"doctype_name_not_name", "<!DOCTYPE 1r><r/>",
     nwf(kName, 10, "the document type name '1r' is not a Name")},
    {"doctype_system_without_literal", "<!DOCTYPE r SYSTEM><r/>",
     nwf(kDoctype, 18, "SYSTEM is not followed by white space and a literal")},
    {"doctype_public_without_system", "<!DOCTYPE r PUBLIC '-//A//B'><r/>",
     nwf(kDoctype, 28,
         "the public identifier is not followed by white space and a system literal")},
    {"doctype_public_bad_char", "<!DOCTYPE r PUBLIC 'a{b' 'x'><r/>",
     nwf(kDoctype, 21, "'{' is not allowed in a public identifier ([13] PubidChar)")},
    {"doctype_bad_parameter_reference", "<!DOCTYPE r [ % pe; ]><r/>",
     nwf(kDoctype, 14, "'%' does not start a parameter-entity reference ('%' Name ';')")},
    {"doctype_unknown_declaration", "<!DOCTYPE r [ <!FOO> ]><r/>",
     nwf(kDoctype, 14,
         "'<!FOO>' is not a markup declaration, comment, processing instruction or "
         "parameter-entity reference")},
    {"doctype_declaration_not_closed", "<!DOCTYPE r [<!ELEMENT r ANY]><r/>",
     nwf(kDoctype, 13, "a markup declaration is not closed by '>'")},
    {"doctype_comment_double_dash", "<!DOCTYPE r [ <!-- a -- b --> ]><r/>",
     nwf(kComment, 21, "'--' inside a comment")},
    {"doctype_reserved_pi", "<!DOCTYPE r [ <?xml x?> ]><r/>",
     nwf(kPi, 16, "'xml' is reserved: a processing instruction target is not 'xml' in any case")},
    {"doctype_entity_not_used", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
     nwf(kEntityDeclared, 33,
         "the entity 'e' is not declared (only amp, lt, gt, apos and quot are: the readers process "
         "no DTD)")},
    {"doctype_after_root_instance", "<r/><!DOCTYPE r>",
     nwf(kDoctype, 4,
         "a document type declaration after the start of the root element (it belongs in the "
         "prolog)"),
     Modes::Instance},
    {"doctype_after_root_schema", "<r/><!DOCTYPE r>",
     nwf(kDoctype, 14,
         "a document type declaration after the start of the root element (it belongs in the "
         "prolog)"),
     Modes::Schema},
    {"doctype_twice_instance", "<!DOCTYPE r><!DOCTYPE r><r/>",
     nwf(kDoctype, 12, "a second document type declaration"), Modes::Instance},
    {"doctype_twice_schema", "<!DOCTYPE r><!DOCTYPE r><r/>",
     nwf(kDoctype, 22, "a second document type declaration"), Modes::Schema},
    {"doctype_nel_after_keyword_1_1", v11("<!DOCTYPE r [<!ELEMENT\xC2\x85r ANY>]><r/>"),
     "not well-formed (" + std::string(kLineEnd) +
         ") at byte 43: a NEL or LINE SEPARATOR used as white space inside markup (XML 1.1 reads "
         "it as a line feed; this reader does not support it there)"},

    // Parse limits.
    {"max_depth", "<a><b><c/></b></a>", over("max_depth", 6, "element depth", 3, 2), Modes::Both,
     limit(ParseLimit::MaxDepth, 2)},
    {"max_name_bytes_element", "<abcd/>", over("max_name_bytes", 1, "name length in bytes", 4, 3),
     Modes::Both, limit(ParseLimit::MaxNameBytes, 3)},
    {"max_name_bytes_attribute", "<a bcde='1'/>",
     over("max_name_bytes", 3, "name length in bytes", 4, 3), Modes::Both,
     limit(ParseLimit::MaxNameBytes, 3)},
    {"max_name_bytes_prefix", "<a xmlns:pqrs='u'/>",
     over("max_name_bytes", 3, "name length in bytes", 4, 3), Modes::Both,
     limit(ParseLimit::MaxNameBytes, 3)},
    {"max_name_bytes_pi_target", "<?" + std::string(300, 't') + " x?><r/>",
     over("max_name_bytes", 2, "name length in bytes", 300, 256), Modes::Both,
     limit(ParseLimit::MaxNameBytes, 256)},
    {"max_namespace_uri_bytes", "<a xmlns='abcd'/>",
     over("max_namespace_uri_bytes", 3, "namespace URI length in bytes", 4, 3), Modes::Both,
     limit(ParseLimit::MaxNamespaceUriBytes, 3)},
    {"max_attributes", "<a b='1' c='2' xmlns='u' d='3'/>",
     over("max_attributes", 25, "attributes on one element", 3, 2), Modes::Both,
     limit(ParseLimit::MaxAttributes, 2)},
    {"max_namespace_declarations", "<a xmlns='u' b='1' xmlns:p='v'/>",
     over("max_namespace_declarations", 19, "namespace declarations on one element", 2, 1),
     Modes::Both, limit(ParseLimit::MaxNamespaceDeclarations, 1)},
    {"max_namespaces_in_scope", "<a xmlns='u'><b xmlns:q='v'/></a>",
     over("max_namespaces_in_scope", 13, "namespace prefixes in scope", 2, 1), Modes::Both,
     limit(ParseLimit::MaxNamespacesInScope, 1)},
    {"max_attribute_value_bytes", "<a b='12345'/>",
     over("max_attribute_value_bytes", 3, "attribute value size in bytes", 5, 4), Modes::Both,
     limit(ParseLimit::MaxAttributeValueBytes, 4)},
    {"max_attribute_value_bytes_declaration", "<a xmlns='12345'/>",
     over("max_attribute_value_bytes", 3, "attribute value size in bytes", 5, 4), Modes::Both,
     limit(ParseLimit::MaxAttributeValueBytes, 4)},
    {"max_text_bytes_run", "<a>ab&amp;c</a>", over("max_text_bytes", 3, "text size in bytes", 7, 5),
     Modes::Both, limit(ParseLimit::MaxTextBytes, 5)},
    {"max_text_bytes_comment", "<r><!--123456789AB--></r>",
     over("max_text_bytes", 3, "text size in bytes", 11, 10), Modes::Both,
     limit(ParseLimit::MaxTextBytes, 10)},
    {"max_text_bytes_cdata", "<r><![CDATA[123456]]></r>",
     over("max_text_bytes", 3, "text size in bytes", 6, 5), Modes::Both,
     limit(ParseLimit::MaxTextBytes, 5)},
    {"max_text_bytes_outside_root", "<r/>\n\n\n",
     over("max_text_bytes", 4, "text size in bytes", 3, 2), Modes::Instance,
     limit(ParseLimit::MaxTextBytes, 2)},
    {"max_text_bytes_doctype", "<!DOCTYPE r [<!ELEMENT r ANY>]><r/>",
     over("max_text_bytes", 10, "text size in bytes", 20, 10), Modes::Both,
     limit(ParseLimit::MaxTextBytes, 10)},
    {"max_nodes_text", "<a b='1'>t</a>", over("max_nodes", 9, "nodes in the document", 3, 2),
     Modes::Both, limit(ParseLimit::MaxNodes, 2)},
    {"max_nodes_whitespace_instance", "<a> <b/></a>",
     over("max_nodes", 4, "nodes in the document", 3, 2), Modes::Instance,
     limit(ParseLimit::MaxNodes, 2)},
    {"max_nodes_comment", "<a><!--x--></a>", over("max_nodes", 3, "nodes in the document", 2, 1),
     Modes::Both, limit(ParseLimit::MaxNodes, 1)},
};

// Holds no state; it only ties the tests to the row type. The instantiated tests belong to the
// suite Table/ReaderErrors, while the plain tests below belong to ReaderErrors, so the filter
// ReaderErrors.* selects only the plain ones.
class ReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReaderErrors, RefusesWithExactError) {
  const ErrorCase& c = GetParam();
  for (ReaderMode mode : testing::modes_of(c.modes)) {
    testing::ReadResult r = testing::read_all(c.doc, mode, c.limits);
    // This has to be an ASSERT, since the next line dereferences the error. It ends the row, so a
    // later mode is not tried once a document has been accepted.
    ASSERT_TRUE(r.error.has_value()) << testing::mode_name(mode) << ": accepted";
    // An EXPECT lets the loop go on, so a wrong text in one mode does not hide the result of the
    // other.
    EXPECT_EQ(*r.error, c.expected) << testing::mode_name(mode);
  }
}

// Uses the row's name instead of an index, giving names such as
// Table/ReaderErrors.RefusesWithExactError/second_root that stay the same when rows are inserted
// or moved.
INSTANTIATE_TEST_SUITE_P(Table, ReaderErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text is scanned 16, 32 or 64 bytes at a time while its end is looked for: each refused byte at
// every offset of those blocks, after white space that needs no look and before the markup
// that ends the text in the same block or a later one, is refused where it stands.
TEST(ReaderErrors, TextFaultsAtEveryOffsetOfTheScanBlocks) {
  // Holds no offset, because the test derives it from the position at which it places the bytes.
  struct Fault {
    const char* name;
    std::string bytes;
    std::string_view rule;
    std::string message;
  };
  // Each sequence must be refused at its own first byte, whatever its length. In "truncated" the
  // 'z' is not a continuation byte, so the fault is the C3 before it; 'z' is also no hex digit,
  // which ends the escape in the literal.
  const Fault faults[] = {
      {"control_01", "\x01", kChar, "U+0001 is not allowed as a character here"},
      {"control_0b", "\x0B", kChar, "U+000B is not allowed as a character here"},
      {"control_1f", "\x1F", kChar, "U+001F is not allowed as a character here"},
      {"cdata_end", "]]>", kCharData, "']]>' in character data"},
      {"fffe", "\xEF\xBF\xBE", kChar, "U+FFFE is not allowed as a character here"},
      {"ffff", "\xEF\xBF\xBF", kChar, "U+FFFF is not allowed as a character here"},
      {"lone_continuation", "\x80", kEncoding, std::string(kNotUtf8)},
      {"truncated", "\xC3z", kEncoding, std::string(kNotUtf8)},
      {"latin1", "\xFC", kEncoding, std::string(kNotUtf8)},
  };
  // Before the fault: bytes that need a look too, or only those that need none.
  const std::string_view fillings[] = {"QUJD\n\t\r+/=]x", "QUJD\n+/=x"};
  // The loops build 9 faults times 2 fillings times 177 positions times 7 tails, 22302 documents,
  // and read each one in the selected modes.
  for (const Fault& f : faults) {
    for (std::string_view filling : fillings) {
      // Running to 176 takes the fault through more than two blocks of the largest size, 64 bytes,
      // and so across the edges between blocks as well as every place inside one.
      for (std::size_t at = 0; at <= 176; ++at) {
        // The number of plain bytes between the fault and "</a>". With 0 the end of the text
        // follows at once; values around 16 and 64 push it just up to or beyond a block's length,
        // so the fault is found whether or not its block also holds the end.
        for (std::size_t after : {0u, 1u, 15u, 16u, 33u, 64u, 65u}) {
          std::string text;
          // Repeats the filling cyclically: with the 12 bytes of the first one, i = 13 takes byte
          // 1, 'U'. At 11 bytes the text ends in ']', and with the fault "]]>" this makes "]]]>",
          // where the match must begin at the second bracket and not at the first.
          for (std::size_t i = 0; i < at; ++i) text.push_back(filling[i % filling.size()]);
          const std::string doc = "<a>" + text + f.bytes + std::string(after, 'Q') + "</a>";
          // Thousands of documents share one test, so the failure message has to carry the fault,
          // both lengths and the filling.
          const std::string name =
              std::string(f.name) + " at " + std::to_string(at) + " + " + std::to_string(after) +
              (filling == fillings[0] ? " after bytes to look at" : " after plain bytes");
          for (ReaderMode mode : testing::modes_of(Modes::Both)) {
            testing::ReadResult r = testing::read_all(doc, mode);
            // Stops the whole sweep at the first accepted document, because the comparison below
            // dereferences the error.
            ASSERT_TRUE(r.error.has_value()) << name << ": accepted";
            // The "<a>" takes 3 bytes, so a fault after 16 bytes of filling is expected at byte
            // 19.
            EXPECT_EQ(*r.error, nwf(f.rule, 3 + at, f.message)) << name;
          }
        }
      }
    }
  }
}

// What the scan lets through unlooked-at, and what it looks at and accepts, at every offset.
TEST(ReaderErrors, TextsThatAreAcceptedAtEveryOffsetOfTheScanBlocks) {
  // Near misses of the refused sequences: U+FFFD differs from U+FFFE only in its last byte, and
  // the bracket pieces are each one byte short of "]]>". The characters of two, three and four
  // bytes must also survive being split by the edge of a block. U+007F is allowed because these
  // documents have no 1.1 declaration.
  const std::string pieces[] = {
      "\t", "\r\n", "\x7F", "]", "]]", "]>", "\xC3\xA4", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80"};
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at <= 176; ++at) {
      // With 0 the piece touches the '<' of the end tag, so "]]" is followed directly by markup;
      // with the other values it is followed by a 'Q'. Neither completes "]]>".
      for (std::size_t after : {0u, 1u, 20u, 64u}) {
        const std::string doc =
            "<a>" + std::string(at, 'Q') + piece + std::string(after, 'Q') + "</a>";
        for (ReaderMode mode : testing::modes_of(Modes::Both)) {
          testing::ReadResult r = testing::read_all(doc, mode);
          // The streamed part is evaluated only when the check fails, which is when an error
          // exists, so dereferencing it here is valid. As an EXPECT it lets the sweep continue and
          // report each failing position.
          EXPECT_FALSE(r.error.has_value()) << at << " + " << after << ": " << *r.error;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvel
