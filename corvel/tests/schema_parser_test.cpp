// The schema-document parser: the driver's text and element rules, the start-tag attribute
// rules, the attribute value parsers and the XSD 1.1 gating, each as a table of small schema
// texts with the exact error they must give (code and message), or none.
#include <gtest/gtest.h>

#include "parser_helpers.hpp"

namespace corvel {
namespace {

using testing::describe;
using testing::parse_body;
using testing::parse_text;
using testing::ParseOptions;

// One row is one test: a body, the mode it is read in and the result. The code and the message are
// both compared, so a reworded message fails a row just as a broken rule does.
struct ErrorCase {
  // Becomes part of the test name, so it is written without blanks or punctuation and must be
  // unique within its table.
  const char* name;
  const char* body;      // inside xs:schema with targetNamespace urn:t (prefix t)
  const char* expected;  // describe() of the first error, or "(no error)"
  // Last and defaulted, so a row names it just when it needs XSD 1.1 mode.
  bool xsd11 = false;
};

// Three tables below run through this one fixture, each under its own prefix, so a new rule needs
// a row and no new test code.
class FirstError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FirstError, IsTheExpectedOne) {
  // Without collecting, the first error ends the parse.
  ParseOptions options;
  options.xsd11 = GetParam().xsd11;
  // Stopping early makes the order of checks testable: with two bad values in one tag, the
  // expected text tells which is found first, as in QNameReadBeforeMinOccurs.
  options.collect_errors = false;
  auto parsed = parse_body(GetParam().body, options);
  // The body is printed on failure, because the row's name alone does not show the input.
  EXPECT_EQ(describe(parsed.error), GetParam().expected) << GetParam().body;
}

// Without this function the generated tests would be numbered instead of named, and the numbers
// would shift when a row is inserted.
std::string case_name(const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; }

// The text describe() gives when there is no error, so accepted bodies go through the same
// comparison as refused ones.
constexpr const char* kOk = "(no error)";

// Text, CDATA, references, unexpected and foreign elements, ids, qualified attributes.
const ErrorCase kDriver[] = {
    {"NonWhitespaceText", "hello", "sch-props-correct: Non-whitespace text is not allowed here"},
    {"EntityReferenceIsText", "&amp;",
     "sch-props-correct: Non-whitespace text is not allowed here"},
    {"NoBreakSpaceIsWhiteSpace", "&#160; \t\n<xs:element name='e'/>&#x2003;", kOk},
    {"NonWhitespaceCData", "<![CDATA[x]]>",
     "sch-props-correct: Non-whitespace CDATA is not allowed here"},
    {"WhitespaceCData", "<![CDATA[  ]]>", kOk},
    {"TextAndElementsInDocumentation",
     "<xs:annotation><xs:documentation>any <b xmlns=''>text</b><![CDATA[x]]></xs:documentation>"
     "<xs:appinfo><xs:element/>text</xs:appinfo></xs:annotation>",
     kOk},
    {"SecondAnnotation", "<xs:element name='e'><xs:annotation/><xs:annotation/></xs:element>",
     "s4s-elt-invalid-content: Unexpected element 'annotation' in current context"},
    {"UnexpectedElement", "<xs:attributeGroup name='g'><xs:element name='e'/></xs:attributeGroup>",
     "s4s-elt-invalid-content: Unexpected element 'element' in current context"},
    {"ForeignElement", "<f:x xmlns:f='urn:f'><xs:element/></f:x>",
     "s4s-elt-invalid-content: Foreign-namespace element 'x' is not allowed here"},
    {"OverrideRefused", "<xs:override schemaLocation='a.xsd'/>",
     "s4s-elt-invalid-content: Unexpected element 'override' in current context"},
    {"ImportAfterDefinition", "<xs:element name='e'/><xs:import namespace='urn:x'/>",
     "s4s-elt-invalid-content: Unexpected element 'import' in current context"},
    {"ImportAfterAnnotationAfterImport",
     "<xs:import namespace='urn:x'/><xs:annotation/><xs:import namespace='urn:y'/>", kOk},
    {"DuplicateId", "<xs:element name='a' id='i1'/><xs:element name='b' id='i1'/>",
     "s4s-att-invalid-value: Duplicate xs:ID value 'i1' on element 'element'"},
    {"IdWithLeadingBlank", "<xs:element name='a' id=' i1'/>",
     "s4s-att-invalid-value: 'element' attribute 'id' has invalid value ' i1': not a valid xs:ID"},
    {"QualifiedXsdAttribute", "<xs:element xs:name='a'/>",
     "sch-props-correct: XSD attribute 'name' on element 'element' must be unqualified, not in "
     "the XSD namespace"},
    {"BadXmlLang", "<xs:annotation><xs:documentation xml:lang='en_US'/></xs:annotation>",
     "s4s-att-invalid-value: 'documentation' xml:lang value 'en_US' is not a valid xs:language"},
    {"GoodXmlLang", "<xs:annotation><xs:documentation xml:lang=' de-DE '/></xs:annotation>", kOk},
    {"AttributeNotAllowed", "<xs:element name='e' foo='1'/>",
     "s4s-att-not-allowed: Attribute 'foo' is not allowed here"},
    {"SourceOnAnnotation", "<xs:annotation source='x'/>",
     "s4s-att-not-allowed: Attribute 'source' is not allowed here"},
    {"ForeignAttributeAllowed", "<xs:element name='e' f:a='1' xmlns:f='urn:f'/>", kOk},
    {"Xsd11ElementUnder10",
     "<xs:simpleType name='s'><xs:restriction base='xs:date'><xs:explicitTimezone "
     "value='required'/></xs:restriction></xs:simpleType>",
     "Unsupported: Element 'explicitTimezone' requires XSD 1.1 but schema is in XSD 1.0 mode"},
    {"Xsd11ElementUnder11",
     "<xs:simpleType name='s'><xs:restriction base='xs:date'><xs:explicitTimezone "
     "value='required'/></xs:restriction></xs:simpleType>",
     kOk, true},
    {"OpenContentNotAccepted", "<xs:complexType name='c'><xs:openContent/></xs:complexType>",
     "s4s-elt-invalid-content: Unexpected element 'openContent' in current context", true},
    {"Xsd11AttributeUnder10", "<xs:attribute name='a' inheritable='true'/>",
     "Unsupported: Attribute 'inheritable' on 'attribute' requires XSD 1.1 but schema is in XSD "
     "1.0 mode"},
    {"KeyrefRefUnder10", "<xs:element name='e'><xs:keyref ref='t:k'/></xs:element>",
     "Unsupported: Attribute 'ref' on 'keyref' requires XSD 1.1 but schema is in XSD 1.0 mode"},
    {"InheritableUnder11", "<xs:attribute name='a' inheritable='true'/>", kOk, true},
};
// Order matters for imports: one after a definition is refused, while an annotation between two
// imports does not close the import section. Inside documentation and appinfo content is not
// checked, so the nameless xs:element there raises nothing. A blank before an id makes it invalid,
// though ' de-DE ' passes for xml:lang. In 1.0 mode explicitTimezone, inheritable and ref on
// keyref give the error that asks for XSD 1.1; override gives the plain unexpected-element error,
// and so does openContent even in 1.1 mode.
INSTANTIATE_TEST_SUITE_P(Driver, FirstError, ::testing::ValuesIn(kDriver), case_name);

// Presence, absence and name rules of start tags.
const ErrorCase kStartTagRules[] = {
    {"TopElementRefWithoutName", "<xs:element ref='t:a'/>",
     "src-element: Top-level element declaration must have 'name' attribute"},
    {"TopElementMinOccurs", "<xs:element name='a' minOccurs='0'/>",
     "src-element: Top-level element declaration cannot have 'minOccurs' attribute"},
    {"LocalElementNameAndRef",
     "<xs:complexType name='c'><xs:sequence><xs:element name='a' ref='t:b'/></xs:sequence>"
     "</xs:complexType>",
     "src-element: Local element cannot have both 'name' and 'ref' attributes"},
    {"ElementReferenceWithType",
     "<xs:complexType name='c'><xs:sequence><xs:element ref='t:b' type='xs:string'/>"
     "</xs:sequence></xs:complexType>",
     "src-element: Element reference cannot have 'type' attribute"},
    {"ElementReferenceWithOccurs",
     "<xs:complexType name='c'><xs:sequence><xs:element ref='t:b' minOccurs='0'/></xs:sequence>"
     "</xs:complexType>",
     kOk},
    {"LocalElementAbstract",
     "<xs:group name='g'><xs:sequence><xs:element name='a' abstract='true'/></xs:sequence>"
     "</xs:group>",
     "src-element: Local element declaration cannot have 'abstract' attribute"},
    {"LocalElementTargetNamespaceOutsideComplexType",
     "<xs:group name='g'><xs:sequence><xs:element name='a' targetNamespace='urn:x'/>"
     "</xs:sequence></xs:group>",
     "src-element: Local element with 'targetNamespace' must have a <complexType> lexical "
     "ancestor (src-element \xC2\xA7"
     "3.3.3 clause 4)",
     true},
    {"ElementDefaultAndFixed", "<xs:element name='a' default='1' fixed='1'/>",
     "cos-valid-default: Element cannot have both 'default' and 'fixed' attributes"},
    {"ElementBlockList", "<xs:element name='a' block='list'/>",
     "sch-props-correct: 'block' on 'element' does not allow derivation method 'list'"},
    {"ElementNameNotNCName", "<xs:element name='a:b'/>",
     "src-element: Element 'name' value 'a:b' is not a valid NCName"},
    {"SimpleTypeNameCollapsed",
     "<xs:simpleType name=' a '><xs:restriction base='xs:string'/></xs:simpleType>", kOk},
    {"SimpleTypeNameDigit",
     "<xs:simpleType name='1a'><xs:restriction base='xs:string'/></xs:simpleType>",
     "src-simple-type: simpleType 'name' value '1a' is not a valid NCName"},
    {"InlineSimpleTypeName",
     "<xs:element name='e'><xs:simpleType name='s'><xs:restriction base='xs:string'/>"
     "</xs:simpleType></xs:element>",
     "src-simple-type: Inline simpleType cannot have 'name' attribute"},
    {"TopComplexTypeWithoutName", "<xs:complexType/>",
     "src-ct: Top-level complexType must have 'name' attribute"},
    {"ComplexTypeFinalList", "<xs:complexType name='c' final='list'/>",
     "sch-props-correct: 'final' on 'complexType' does not allow derivation method 'list'"},
    {"ComplexTypeBlockAll", "<xs:complexType name='c' block=' #all '/>", kOk},
    {"AttributeUseOptionalWithBlankAndDefault",
     "<xs:attributeGroup name='g'><xs:attribute name='a' default='x' use='optional '/>"
     "</xs:attributeGroup>",
     "src-attribute: Attribute with 'default' must have use='optional' (got 'optional ')"},
    {"ProhibitedFixedUnder10",
     "<xs:attributeGroup name='g'><xs:attribute name='a' fixed='x' use='prohibited'/>"
     "</xs:attributeGroup>",
     kOk},
    {"ProhibitedFixedUnder11",
     "<xs:attributeGroup name='g'><xs:attribute name='a' fixed='x' use='prohibited'/>"
     "</xs:attributeGroup>",
     "src-attribute: Prohibited attribute cannot have 'fixed' attribute", true},
    {"LocalAttributeTargetNamespaceInAttributeGroup",
     "<xs:attributeGroup name='g'><xs:attribute name='a' targetNamespace='urn:x'/>"
     "</xs:attributeGroup>",
     "src-attribute: Local attribute with 'targetNamespace' must have a <complexType> lexical "
     "ancestor (src-attribute \xC2\xA7"
     "3.2.3 clause 6)",
     true},
    {"TopAttributeUse", "<xs:attribute name='a' use='required'/>",
     "src-attribute: Top-level attribute declaration cannot have 'use' attribute"},
    {"AttributeNamedXmlns", "<xs:attribute name=' xmlns'/>",
     "no-xmlns: Attribute declaration name must not be 'xmlns'"},
    {"NotationWithoutIdentifiersUnder10", "<xs:notation name='n'/>",
     "n-props-correct: Notation must have 'public' or 'system' attribute in XSD 1.0"},
    {"NotationWithoutIdentifiersUnder11", "<xs:notation name='n'/>",
     "n-props-correct: Notation must have 'public' or 'system' attribute in XSD 1.1", true},
    {"NotationWithSystem", "<xs:notation name='n' system='s'/>", kOk},
    {"TopGroupWithRef", "<xs:group name='g' ref='t:h'><xs:sequence/></xs:group>",
     "mgd-props-correct: Top-level group cannot have 'ref' attribute"},
    {"TopGroupWithMaxOccurs", "<xs:group name='g' maxOccurs='2'><xs:sequence/></xs:group>",
     "mgd-props-correct: Top-level group cannot have 'maxOccurs' attribute"},
    {"LocalGroupWithName",
     "<xs:complexType name='c'><xs:sequence><xs:group name='g'/></xs:sequence></xs:complexType>",
     "mgd-props-correct: Non-top-level group must use 'ref', not 'name'"},
    {"LocalAttributeGroupWithoutRef",
     "<xs:complexType name='c'><xs:attributeGroup/></xs:complexType>",
     "src-attribute_group: Non-top-level attributeGroup must have 'ref' attribute"},
    {"KeyWithoutNameOrRef",
     "<xs:element name='e'><xs:key><xs:selector xpath='a'/><xs:field xpath='b'/></xs:key>"
     "</xs:element>",
     "src-identity-constraint: Identity constraint (key/unique) must have 'name' or 'ref' "
     "attribute"},
    {"KeyNameDigit",
     "<xs:element name='e'><xs:key name='1k'><xs:selector xpath='a'/><xs:field xpath='b'/>"
     "</xs:key></xs:element>",
     "src-identity-constraint: identity constraint 'name' value '1k' is not a valid NCName"},
    {"KeyrefWithoutRefer",
     "<xs:element name='e'><xs:keyref name='k'><xs:selector xpath='a'/><xs:field xpath='b'/>"
     "</xs:keyref></xs:element>",
     "src-identity-constraint: Keyref must have 'refer' attribute"},
    {"KeyrefRefAndNameWithoutRefer",
     "<xs:element name='e'><xs:keyref name='k' ref='t:x'/></xs:element>",
     "src-identity-constraint: Keyref must have 'refer' attribute", true},
    {"ImportEmptyNamespace", "<xs:import namespace=''/>",
     "src-import: xs:import 'namespace' must not be the empty string"},
    {"IncludeWithoutLocation", "<xs:include/>",
     "src-include: Include must have 'schemaLocation' attribute"},
    {"RedefineWithoutLocation", "<xs:redefine/>",
     "src-redefine: Redefine must have 'schemaLocation' attribute"},
    {"ExtensionWithoutBase",
     "<xs:complexType name='c'><xs:complexContent><xs:extension/></xs:complexContent>"
     "</xs:complexType>",
     "s4s-att-must-appear: Extension must have 'base' attribute"},
};
// Two literals break off after \xA7 because a hex escape takes in all hex digits that follow, so
// the 3 of the clause number would become part of it. The targetNamespace rows use a group and an
// attributeGroup, where no complexType encloses the declaration. Names are collapsed before the
// check, so ' a ' passes and ' xmlns' is recognised, while the default rule compares use as
// written. A prohibited attribute with fixed is accepted in 1.0 mode and refused in 1.1. A keyref
// with both name and ref still needs refer.
INSTANTIATE_TEST_SUITE_P(StartTagRules, FirstError, ::testing::ValuesIn(kStartTagRules), case_name);

// Typed attribute values.
const ErrorCase kValues[] = {
    {"BooleanWithXmlSpace", "<xs:element name='e' nillable=' true '/>", kOk},
    {"BooleanWithNoBreakSpace", "<xs:element name='e' nillable='&#160;true'/>",
     "s4s-att-invalid-value: Invalid value for attribute 'nillable': Invalid boolean value: "
     "'\xC2\xA0true'"},
    {"QNameWithNoBreakSpace", "<xs:element name='e' type='&#160;xs:string&#160;'/>", kOk},
    {"QNameLeadingColon", "<xs:element name='e' type=':a'/>", "src-resolve: Invalid QName: ':a'"},
    {"QNameTrailingColon", "<xs:element name='e' type='a:'/>", "src-resolve: Invalid QName: 'a:'"},
    {"QNameTwoColons", "<xs:element name='e' type='a:b:c'/>",
     "src-resolve: Invalid QName: 'a:b:c'"},
    {"QNameXmlPrefix", "<xs:element name='e' type='xml:lang'/>", kOk},
    {"QNameXmlnsPrefix", "<xs:element name='e' type='xmlns:a'/>",
     "src-qname: QName 'xmlns:a' uses undeclared namespace prefix 'xmlns'"},
    {"QNameUndeclaredPrefix", "<xs:element name='e' type='q:a'/>",
     "src-qname: QName 'q:a' uses undeclared namespace prefix 'q'"},
    {"QNameReadBeforeMinOccurs",
     "<xs:complexType name='c'><xs:sequence><xs:element name='e' minOccurs='unbounded' "
     "type='q:a'/></xs:sequence></xs:complexType>",
     "src-qname: QName 'q:a' uses undeclared namespace prefix 'q'"},
    {"MinOccursUnbounded",
     "<xs:complexType name='c'><xs:sequence minOccurs='unbounded'/></xs:complexType>",
     "s4s-att-invalid-value: Invalid value for attribute 'minOccurs': 'unbounded'"},
    {"OtherInList",
     "<xs:complexType name='c'><xs:anyAttribute namespace='##other ##local'/></xs:complexType>",
     "src-wildcard: '##other' must appear alone, not in a list namespace constraint"},
    {"OtherAfterSpace",
     "<xs:complexType name='c'><xs:anyAttribute namespace=' ##other'/></xs:complexType>",
     "src-wildcard: '##other' must appear alone, not in a list namespace constraint"},
    {"NamespaceTokenCase",
     "<xs:complexType name='c'><xs:anyAttribute namespace='##Any'/></xs:complexType>",
     "src-wildcard: Unrecognized namespace token '##Any'; expected ##any, ##other, "
     "##targetNamespace, ##local, or a URI"},
    {"ProcessContentsCase",
     "<xs:complexType name='c'><xs:anyAttribute processContents='Lax'/></xs:complexType>",
     "s4s-att-invalid-value: Invalid value for attribute 'processContents': Invalid "
     "processContents value: 'Lax'"},
    {"FormWithBlank",
     "<xs:complexType name='c'><xs:attribute name='a' form=' qualified'/></xs:complexType>",
     "s4s-att-invalid-value: Invalid value for attribute 'form': Invalid form value: ' qualified'"},
    {"UseWithBlank",
     "<xs:complexType name='c'><xs:attribute name='a' use=' required'/></xs:complexType>",
     "s4s-att-invalid-value: Invalid value for attribute 'use': Invalid use value: ' required'"},
    {"ElementFormDefaultChecked", "", kOk},
};
// A no-break space is dropped around a QName but makes a boolean invalid, where ordinary blanks
// pass. A malformed QName such as 'a:' is reported under src-resolve, a well-formed one with an
// unknown prefix under src-qname; xml is bound without a declaration, xmlns is not. In
// QNameReadBeforeMinOccurs both values are bad and minOccurs is written first, yet the type error
// is expected, so QNames must be read before occurrences. With a leading blank, ' ##other' no
// longer counts as the token standing alone.
INSTANTIATE_TEST_SUITE_P(Values, FirstError, ::testing::ValuesIn(kValues), case_name);

// Occurrence values, read on xs:any inside a sequence.
struct OccursCase {
  // Used as the test name, where signs and blanks have no place, hence words such as MinusZero.
  const char* name;
  const char* value;
  bool ok;
};

// Separate from FirstError because the message for a refused value is built from the value itself,
// so rows need no expected text.
class MinOccurs : public ::testing::TestWithParam<OccursCase> {};

TEST_P(MinOccurs, IsReadOrRefused) {
  // The value goes into the XML unescaped between single quotes, so a quote or '<' in a row would
  // break the document instead of testing the number.
  std::string body = std::string("<xs:complexType name='c'><xs:sequence><xs:any minOccurs='") +
                     GetParam().value + "'/></xs:sequence></xs:complexType>";
  // Keeps the default options, unlike FirstError, and therefore asks first_error() instead of
  // reading the error field.
  auto parsed = parse_body(body);
  if (GetParam().ok) {
    EXPECT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  } else {
    // The value must come back exactly as written: ' 1' keeps its blank, and the empty value
    // leaves two quotes with nothing between them.
    EXPECT_EQ(describe(parsed.first_error()),
              std::string("s4s-att-invalid-value: Invalid value for attribute 'minOccurs': "
                          "Invalid occurrence value: '") +
                  GetParam().value + "'");
  }
}

// A minus sign is accepted when the digits are all zero, so '-000' passes and '-1' fails. Unsigned
// digits may exceed 32 bits, which the next test shows for maxOccurs, but the same eleven nines
// behind a plus sign are refused. Blanks are not trimmed here, unlike in a boolean, and a sign
// without digits is not a number.
INSTANTIATE_TEST_SUITE_P(
    Values, MinOccurs,
    ::testing::Values(OccursCase{"MinusZero", "-0", true}, OccursCase{"MinusZeros", "-000", true},
                      OccursCase{"MinusOne", "-1", false}, OccursCase{"LonePlus", "+", false},
                      OccursCase{"PlusFive", "+5", true},
                      OccursCase{"ElevenNines", "99999999999", true},
                      OccursCase{"SignedElevenNines", "+99999999999", false},
                      OccursCase{"LeadingSpace", " 1", false}, OccursCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above tells accepted from refused values; this test checks the numbers that are
// stored, read back from the particles of a group.
TEST(AttributeValues, OccurrenceCountsSaturateAndSignsRead) {
  auto parsed = parse_body(
      "<xs:group name='g'><xs:sequence><xs:any minOccurs='-00' maxOccurs='99999999999'/>"
      "<xs:any minOccurs='+5' maxOccurs='unbounded'/><xs:any/></xs:sequence></xs:group>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  // The body declares a single group, so the first entry is g.
  auto [key, group] = *parsed.set->model_groups.begin();
  // Must stop the test on failure, because the lines below index the particles.
  ASSERT_EQ(group.particles.size(), 3u);
  EXPECT_EQ(group.particles[0].min_occurs, 0u);
  // 99999999999 is above 4294967295, the largest unsigned 32-bit value, and is clamped to it
  // rather than refused or wrapped round.
  EXPECT_EQ(group.particles[0].max_occurs, MaxOccurs::of(4294967295u));
  EXPECT_EQ(group.particles[1].min_occurs, 5u);
  EXPECT_EQ(group.particles[1].max_occurs, MaxOccurs::unbounded());
  // With both attributes absent the particle occurs exactly once.
  EXPECT_EQ(group.particles[2].min_occurs, 1u);
  EXPECT_EQ(group.particles[2].max_occurs, MaxOccurs::of(1));
}

TEST(AttributeValues, DerivationSets) {
  // The two defaults are attributes of xs:schema, so the whole document is spelled out here
  // instead of a body for parse_body().
  auto parsed = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' blockDefault='#all' "
      "finalDefault=''><xs:element name='e' block='extension  restriction extension'/>"
      "</xs:schema>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  EXPECT_EQ(parsed.document().block_default.bits, DerivationSet::kAll);
  // An empty value is valid and gives the empty set.
  EXPECT_TRUE(parsed.document().final_default.empty());
  auto [key, element] = *parsed.set->elements.begin();
  // The list has two blanks in a row and names extension twice. The extra blank yields no token
  // and the bits are joined, so the repeat changes nothing.
  EXPECT_EQ(element.block.bits, DerivationSet::kExtension | DerivationSet::kRestriction);

  // '#all' has its meaning just as the whole value. Next to another token it is taken for a method
  // name and refused, while blanks around it are accepted, as the ComplexTypeBlockAll row shows.
  auto all_in_list = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' blockDefault='#all extension'/>");
  EXPECT_EQ(describe(all_in_list.first_error()),
            "sch-props-correct: Invalid derivation method: '#all'");
}

TEST(AttributeValues, QNamesTakeTheDefaultNamespace) {
  // Both elements write their type as T. Element a takes urn:d from the root's default
  // declaration; xmlns='' on b cancels it, leaving T without a namespace. T needs no definition,
  // since the parser records the reference without resolving it.
  auto parsed = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns='urn:d'>"
      "<xs:element name='a' type='T'/><xs:element name='b' type='T' xmlns=''/></xs:schema>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  std::vector<const ElementDecl*> elements;
  for (auto [key, e] : parsed.set->elements) elements.push_back(&e);
  ASSERT_EQ(elements.size(), 2u);
  // Relies on the set giving the elements back in the order of their declaration, a first and b
  // second.
  const QName* a = type_name(elements[0]->type_ref);
  const QName* b = type_name(elements[1]->type_ref);
  // type_name() returns a pointer, so both are checked for null before they are read.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->namespace_id, parsed.name("urn:d"));
  EXPECT_FALSE(b->namespace_id);
}

// Conditional inclusion: is the element e still declared?
struct VersionCase {
  const char* name;
  const char* attribute;  // on xs:element name='e', prefix vc and xs bound
  bool xsd11;
  // Has no effect in rows that carry an error, because the test returns before it counts the
  // elements.
  bool kept;
  // nullptr means that the parse must succeed.
  const char* error = nullptr;
};

class VersionCondition : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCondition, KeepsOrDropsTheElement) {
  // Element f has no condition and serves as a control: it must be declared in each row that
  // parses, so dropping e cannot take the rest of the schema with it. e has nested content, so the
  // skip has to cover a whole subtree and not just a start tag.
  std::string text =
      std::string(
          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
          "xmlns:vc='http://www.w3.org/2007/XMLSchema-versioning'><xs:element name='e' ") +
      GetParam().attribute +
      "><xs:complexType><xs:sequence/></xs:complexType></xs:element>"
      "<xs:element name='f'/></xs:schema>";
  ParseOptions options;
  options.xsd11 = GetParam().xsd11;
  auto parsed = parse_text(text, options);
  if (GetParam().error) {
    EXPECT_EQ(describe(parsed.first_error()), GetParam().error);
    return;
  }
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  // The text has no targetNamespace, so both elements are filed under the absent namespace.
  const auto& elements = parsed.set->globals[std::nullopt].elements;
  EXPECT_EQ(elements.count(parsed.name("e")), GetParam().kept ? 1u : 0u);
  EXPECT_EQ(elements.count(parsed.name("f")), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Gating, VersionCondition,
    ::testing::Values(
        VersionCase{"MinVersion11Under10", "vc:minVersion='1.1'", false, false},
        VersionCase{"MinVersion11Under11", "vc:minVersion='1.1'", true, true},
        VersionCase{"MaxVersionInclusive", "vc:maxVersion='1.1'", true, true},
        VersionCase{"MaxVersionExclusive", "vc:maxVersionExclusive='1.1'", true, false},
        VersionCase{"MinVersionTrimmed", "vc:minVersion=' 1.0 '", false, true},
        VersionCase{"MinVersionNotANumberUnder10", "vc:minVersion='abc'", false, true},
        VersionCase{"MinVersionNotANumberUnder11", "vc:minVersion='abc'", true, false,
                    "src-versioning: Invalid vc:minVersion value 'abc': must be a valid "
                    "xs:decimal"},
        VersionCase{"DateTimeStampUnder10", "vc:typeAvailable='xs:dateTimeStamp'", false, false},
        VersionCase{"DateTimeStampUnder11", "vc:typeAvailable='xs:dateTimeStamp'", true, true},
        VersionCase{"DateTimeStampUnavailableUnder11", "vc:typeUnavailable='xs:dateTimeStamp'",
                    true, false},
        VersionCase{"DateTimeStampUnavailableUnder10", "vc:typeUnavailable='xs:dateTimeStamp'",
                    false, true},
        VersionCase{"UntypedAtomicNeverAvailable", "vc:typeAvailable='xs:untypedAtomic'", true,
                    false},
        VersionCase{"EmptyTypeList", "vc:typeAvailable=''", false, true},
        VersionCase{"AssertionFacetAvailable", "vc:facetAvailable='xs:assertion'", false, true},
        VersionCase{"UnprefixedTypeNotAvailable", "vc:typeAvailable='string'", false, false},
        VersionCase{"UndeclaredPrefix", "vc:typeAvailable='q:string'", false, true,
                    "src-versioning: Undeclared prefix 'q' in vc:typeAvailable value 'q:string'"},
        VersionCase{"BadLocalPart", "vc:typeAvailable='xs:1a'", false, true,
                    "src-versioning: Invalid QName 'xs:1a' in vc:typeAvailable: '1a' is not a "
                    "valid NCName"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default mode is 1.0, so minVersion 1.1 excludes the root itself. xs:bogus shows that the
// content is skipped unread: if it were examined, it would be an unexpected element and the first
// assertion would fail.
TEST(VersionCondition, ExcludedRootKeepsItsAttributesAndDropsItsContent) {
  auto parsed = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:x' "
      "xmlns:vc='http://www.w3.org/2007/XMLSchema-versioning' vc:minVersion='1.1'>"
      "<xs:element name='e'/><xs:bogus/></xs:schema>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  EXPECT_TRUE(parsed.document().component_table.empty());
  // Attributes of an excluded root are still processed, so the document keeps its target namespace
  // although it declares no components.
  EXPECT_EQ(parsed.document().target_namespace, parsed.name("urn:x"));
}

}  // namespace
}  // namespace corvel
