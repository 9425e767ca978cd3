// What the frames make of schema elements: the order of children, the records they yield,
// their completeness errors, and the driver's collect mode and locations.
#include <gtest/gtest.h>

#include "parser_helpers.hpp"

namespace corvel {
namespace {

using testing::describe;
using testing::parse_body;
using testing::parse_text;
using testing::ParseOptions;

// One row of the table that drives FrameRule: a schema fragment and the exact text its parse must
// give. The members are bare pointers, so a row must point at storage that outlives the tests, as
// string literals do.
struct FrameCase {
  // Becomes the last part of the GoogleTest test name, so it must be unique within the table and
  // hold only letters, digits and underscores.
  const char* name;
  // Uses the prefixes xs and t without declaring them, so it depends on parse_body to bind both. A
  // prefix that is left unbound gives a src-qname error instead, which UnionMemberUndeclaredPrefix
  // brings about on purpose with 'q'.
  const char* body;
  const char* expected;  // describe() of the parse error without collecting, or "(no error)"
};

// Adds nothing to the GoogleTest base, because a row needs no set-up beyond its own parameter.
class FrameRule : public ::testing::TestWithParam<FrameCase> {};

// Runs one row: the body is parsed from scratch, so rows share no state and can be added, moved or
// removed freely.
TEST_P(FrameRule, GivesTheExpectedError) {
  ParseOptions options;
  // Without this the parser would collect: an ordinary child error would land in the set's
  // pending_errors, parsed.error could stay empty, and the row would compare against the wrong
  // place. With it off, the parse ends at the first error, so a row checks exactly one.
  options.collect_errors = false;
  options.xsd11 = true;  // the 1.1 constructs the frames read are refused earlier under 1.0
  auto parsed = parse_body(GetParam().body, options);
  // Compares the whole text, error code and message alike, so rewording a message in the parser
  // means changing its rows here. The body is streamed so that a failure shows the schema that
  // caused it.
  EXPECT_EQ(describe(parsed.error), GetParam().expected) << GetParam().body;
}

// Rows with this value pin down what must stay accepted, and so guard against a child-order rule
// that becomes too strict.
constexpr const char* kOk = "(no error)";
// Has to be a macro with a literal argument, since the compiler joins adjacent string literals
// into one constant that the table can point to. UNEXPECTED("attribute") gives
// "s4s-elt-invalid-content: Unexpected element 'attribute' in current context".
#define UNEXPECTED(name) "s4s-elt-invalid-content: Unexpected element '" name "' in current context"

// References are not looked up at this stage: ComplexTypeFullShape passes although nothing
// declares its t:g. Where a body breaks two rules, the row also fixes which is reported:
// ComplexContentRestrictionFacet has a simpleType before its minLength, yet the facet error wins,
// while the next row, without the facet, gets the simpleType error. In MixedDisagreement the
// literal is split after \xC2\xA7 because a hex escape takes in every hex digit that follows, so a
// joined "3.4" would lose its 3 to the escape.
const FrameCase kFrameRules[] = {
    // complex types
    {"ComplexTypeFullShape",
     "<xs:complexType name='c'><xs:annotation/><xs:sequence/><xs:attribute name='a'/>"
     "<xs:attributeGroup ref='t:g'/><xs:attribute name='b'/><xs:anyAttribute/></xs:complexType>",
     kOk},
    {"AttributeAfterAnyAttribute",
     "<xs:complexType name='c'><xs:anyAttribute/><xs:attribute name='a'/></xs:complexType>",
     UNEXPECTED("attribute")},
    {"SecondAnyAttribute",
     "<xs:complexType name='c'><xs:anyAttribute/><xs:anyAttribute/></xs:complexType>",
     UNEXPECTED("anyAttribute")},
    {"SequenceAfterAttribute",
     "<xs:complexType name='c'><xs:attribute name='a'/><xs:sequence/></xs:complexType>",
     UNEXPECTED("sequence")},
    {"SimpleContentAfterSequence",
     "<xs:complexType name='c'><xs:sequence/><xs:simpleContent/></xs:complexType>",
     UNEXPECTED("simpleContent")},
    {"MixedDisagreement",
     "<xs:complexType name='c' mixed='true'><xs:complexContent mixed='false'>"
     "<xs:extension base='t:b'/></xs:complexContent></xs:complexType>",
     "src-ct: <complexType mixed=true> and <complexContent mixed=false> are both present but "
     "disagree (\xC2\xA7"
     "3.4.2.3 step 1)"},
    {"ComplexContentWithoutDerivation",
     "<xs:complexType name='c'><xs:complexContent><xs:annotation/></xs:complexContent>"
     "</xs:complexType>",
     "src-ct: xs:complexContent requires an xs:restriction or xs:extension child"},
    {"ComplexContentRestrictionFacet",
     "<xs:complexType name='c'><xs:complexContent><xs:restriction base='t:b'>"
     "<xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType><xs:minLength value='1'/>"
     "</xs:restriction></xs:complexContent></xs:complexType>",
     "src-ct: Facet elements are not allowed in a complexContent restriction"},
    {"ComplexContentRestrictionSimpleType",
     "<xs:complexType name='c'><xs:complexContent><xs:restriction base='t:b'>"
     "<xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType></xs:restriction>"
     "</xs:complexContent></xs:complexType>",
     "src-ct: xs:simpleType is not allowed in a complexContent restriction"},
    {"AnnotationAfterComplexContentDerivation",
     "<xs:complexType name='c'><xs:complexContent><xs:extension base='t:b'/><xs:annotation/>"
     "</xs:complexContent></xs:complexType>",
     UNEXPECTED("annotation")},
    {"ModelGroupAfterAttributeInExtension",
     "<xs:complexType name='c'><xs:complexContent><xs:extension base='t:b'>"
     "<xs:attribute name='a'/><xs:sequence/></xs:extension></xs:complexContent></xs:complexType>",
     UNEXPECTED("sequence")},
    {"SimpleContentExtensionWithSequence",
     "<xs:complexType name='c'><xs:simpleContent><xs:extension base='xs:string'><xs:sequence/>"
     "</xs:extension></xs:simpleContent></xs:complexType>",
     "src-ct: xs:simpleContent/xs:extension must not contain a model group (xs:sequence, "
     "xs:choice, xs:all, or xs:group)"},
    {"SimpleContentWithoutBase",
     "<xs:complexType name='c'><xs:simpleContent><xs:annotation/></xs:simpleContent>"
     "</xs:complexType>",
     "s4s-att-must-appear: xs:simpleContent requires a base type"},
    {"FacetAfterAttributeInRestriction",
     "<xs:complexType name='c'><xs:simpleContent><xs:restriction base='t:b'>"
     "<xs:attribute name='a'/><xs:length value='1'/></xs:restriction></xs:simpleContent>"
     "</xs:complexType>",
     UNEXPECTED("length")},
    {"SimpleTypeAfterFacet",
     "<xs:simpleType name='s'><xs:restriction><xs:length value='1'/><xs:simpleType>"
     "<xs:restriction base='xs:string'/></xs:simpleType></xs:restriction></xs:simpleType>",
     UNEXPECTED("simpleType")},
    // simple types, lists, unions
    {"SimpleTypeWithoutDerivation", "<xs:simpleType name='s'><xs:annotation/></xs:simpleType>",
     "src-simple-type: simpleType must contain one of <restriction>, <list>, or <union>"},
    {"RestrictionBaseAndInlineType",
     "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:simpleType>"
     "<xs:restriction base='xs:string'/></xs:simpleType></xs:restriction></xs:simpleType>",
     "src-restriction-base-or-simpleType: Simple type restriction cannot have both 'base' "
     "attribute and inline type"},
    {"RestrictionWithAttribute",
     "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:attribute name='a'/>"
     "</xs:restriction></xs:simpleType>",
     "src-simple-type: Simple type restriction only allows annotation, an inline simpleType, "
     "and facet elements"},
    {"ListTwoInlineTypes",
     "<xs:simpleType name='s'><xs:list><xs:simpleType><xs:restriction base='xs:int'/>"
     "</xs:simpleType><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:list>"
     "</xs:simpleType>",
     "src-list-itemType-or-simpleType: xs:list may contain at most one inline <simpleType>"},
    {"ListItemTypeAndInlineType",
     "<xs:simpleType name='s'><xs:list itemType='xs:int'><xs:simpleType>"
     "<xs:restriction base='xs:int'/></xs:simpleType></xs:list></xs:simpleType>",
     "src-list-itemType-or-simpleType: List cannot have both 'itemType' attribute and inline "
     "simpleType"},
    {"ListWithoutItemType", "<xs:simpleType name='s'><xs:list/></xs:simpleType>",
     "src-list-itemType-or-simpleType: List must have either 'itemType' attribute or inline "
     "simpleType"},
    {"UnionWithoutMembers", "<xs:simpleType name='s'><xs:union memberTypes=' '/></xs:simpleType>",
     "src-union-memberTypes-or-simpleTypes: Union must have 'memberTypes' attribute or inline "
     "simpleType children"},
    {"UnionAnnotationAfterMember",
     "<xs:simpleType name='s'><xs:union><xs:simpleType><xs:restriction base='xs:int'/>"
     "</xs:simpleType><xs:annotation/></xs:union></xs:simpleType>",
     UNEXPECTED("annotation")},
    {"UnionMemberUndeclaredPrefix",
     "<xs:simpleType name='s'><xs:union memberTypes='xs:int q:x'/></xs:simpleType>",
     "src-qname: QName 'q:x' uses undeclared namespace prefix 'q'"},
    // declarations
    {"ElementTypeAndInlineType",
     "<xs:element name='e' type='xs:string'><xs:simpleType><xs:restriction base='xs:string'/>"
     "</xs:simpleType></xs:element>",
     "src-element: Element cannot have both 'type' attribute and inline type definition"},
    {"ElementFullShape",
     "<xs:element name='e'><xs:annotation/><xs:complexType/><xs:key name='k'>"
     "<xs:selector xpath='a'/><xs:field xpath='@b'/></xs:key><xs:unique name='u'>"
     "<xs:selector xpath='a'/><xs:field xpath='b'/></xs:unique></xs:element>",
     kOk},
    {"ElementSimpleTypeAfterKey",
     "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='b'/>"
     "</xs:key><xs:simpleType/></xs:element>",
     UNEXPECTED("simpleType")},
    {"ElementAnnotationAfterType",
     "<xs:element name='e'><xs:complexType/><xs:annotation/></xs:element>",
     UNEXPECTED("annotation")},
    {"ElementReferenceWithType",
     "<xs:complexType name='c'><xs:sequence><xs:element ref='t:e'><xs:complexType/></xs:element>"
     "</xs:sequence></xs:complexType>",
     UNEXPECTED("complexType")},
    {"AttributeRefAndInlineType",
     "<xs:complexType name='c'><xs:attribute ref='t:a'><xs:simpleType>"
     "<xs:restriction base='xs:int'/></xs:simpleType></xs:attribute></xs:complexType>",
     "src-attribute: Attribute reference cannot have inline simpleType"},
    {"AttributeTypeAndInlineType",
     "<xs:attribute name='a' type='xs:int'><xs:simpleType><xs:restriction base='xs:int'/>"
     "</xs:simpleType></xs:attribute>",
     "src-attribute: Attribute cannot have both 'type' attribute and inline simpleType"},
    {"AttributeTwoInlineTypes",
     "<xs:attribute name='a'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
     "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:attribute>",
     UNEXPECTED("simpleType")},
    // groups
    {"NamedGroupCompositorOccurs", "<xs:group name='g'><xs:sequence maxOccurs='2'/></xs:group>",
     "src-group: Compositor in top-level group definition cannot have minOccurs/maxOccurs"},
    {"NamedGroupExplicitOnceOccurs",
     "<xs:group name='g'><xs:sequence minOccurs='1' maxOccurs='1'/></xs:group>", kOk},
    {"NamedGroupWithoutCompositor", "<xs:group name='g'><xs:annotation/></xs:group>",
     "src-group: Named group definition must contain a compositor (sequence, choice, or all)"},
    {"NamedGroupSecondCompositor", "<xs:group name='g'><xs:sequence/><xs:choice/></xs:group>",
     UNEXPECTED("choice")},
    {"AllRefusesSequence", "<xs:group name='g'><xs:all><xs:sequence/></xs:all></xs:group>",
     UNEXPECTED("sequence")},
    {"AllTakesAnyAndGroup",
     "<xs:group name='g'><xs:all><xs:any/><xs:group ref='t:h'/></xs:all></xs:group>", kOk},
    {"AnnotationAfterParticle",
     "<xs:group name='g'><xs:sequence><xs:element name='a'/><xs:annotation/></xs:sequence>"
     "</xs:group>",
     UNEXPECTED("annotation")},
    {"AttributeGroupRefWithChild",
     "<xs:complexType name='c'><xs:attributeGroup ref='t:g'><xs:attribute name='a'/>"
     "</xs:attributeGroup></xs:complexType>",
     UNEXPECTED("attribute")},
    // identity constraints
    {"KeyrefWithoutField",
     "<xs:element name='e'><xs:keyref name='k' refer='t:r'><xs:selector xpath='a'/></xs:keyref>"
     "</xs:element>",
     "src-identity-constraint: Identity constraint requires at least one field"},
    {"UniqueWithoutSelector",
     "<xs:element name='e'><xs:unique name='u'><xs:annotation/></xs:unique></xs:element>",
     "src-identity-constraint: Identity constraint requires a selector"},
    {"KeyRefWithName", "<xs:element name='e'><xs:key name='k' ref='t:k'/></xs:element>",
     "src-identity-constraint.1: Identity constraint with 'ref' must not have 'name'"},
    {"ReferOnKey",
     "<xs:element name='e'><xs:key name='k' refer='t:r'><xs:selector xpath='a'/>"
     "<xs:field xpath='b'/></xs:key></xs:element>",
     "s4s-att-not-allowed: Attribute 'refer' is not allowed here"},
    {"AnnotationAfterSelector",
     "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a'/><xs:annotation/></xs:key>"
     "</xs:element>",
     UNEXPECTED("annotation")},
    {"FieldBeforeSelector",
     "<xs:element name='e'><xs:key name='k'><xs:field xpath='b'/></xs:key></xs:element>",
     UNEXPECTED("field")},
    // facets
    {"SecondMinLength",
     "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:minLength value='1'/>"
     "<xs:minLength value='2'/></xs:restriction></xs:simpleType>",
     "st-props-correct: Facet 'minLength' must not appear more than once in a restriction"},
    {"TotalDigitsZero",
     "<xs:simpleType name='s'><xs:restriction base='xs:decimal'><xs:totalDigits value='0'/>"
     "</xs:restriction></xs:simpleType>",
     "st-props-correct: Invalid totalDigits value '0': must be a positiveInteger (> 0)"},
    {"FractionDigitsZero",
     "<xs:simpleType name='s'><xs:restriction base='xs:decimal'><xs:fractionDigits value='0'/>"
     "</xs:restriction></xs:simpleType>",
     kOk},
    {"WhiteSpaceCapital",
     "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:whiteSpace value=' Collapse "
     "'/></xs:restriction></xs:simpleType>",
     "st-props-correct: Invalid whiteSpace value 'Collapse': expected 'preserve', 'replace', or "
     "'collapse'"},
    {"ExplicitTimezoneWord",
     "<xs:simpleType name='s'><xs:restriction base='xs:date'><xs:explicitTimezone value='no'/>"
     "</xs:restriction></xs:simpleType>",
     "st-props-correct: Invalid explicitTimezone value 'no': expected 'required', 'prohibited', "
     "or 'optional'"},
    {"FacetFixedNotBoolean",
     "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:length value='1' fixed='yes'/>"
     "</xs:restriction></xs:simpleType>",
     "s4s-att-invalid-value: Invalid value for attribute 'fixed': Invalid boolean value: 'yes'"},
    // directives
    {"RedefineMixedChildren",
     "<xs:redefine schemaLocation='r.xsd'><xs:annotation/><xs:complexType name='c'/>"
     "<xs:annotation/><xs:simpleType name='s'><xs:restriction base='t:s'/></xs:simpleType>"
     "</xs:redefine>",
     kOk},
    {"RedefineElementChild",
     "<xs:redefine schemaLocation='r.xsd'><xs:element name='e'/></xs:redefine>",
     UNEXPECTED("element")},
};
// The lambda replaces the running index GoogleTest would use, giving names such as
// Frames/FrameRule.GivesTheExpectedError/SecondMinLength, which stay the same when rows are moved
// and can be used in a filter.
INSTANTIATE_TEST_SUITE_P(Frames, FrameRule, ::testing::ValuesIn(kFrameRules),
                         [](const auto& info) { return std::string(info.param.name); });

// The length facets' values: trimmed, one '+' allowed, "-0" is 0, 64 bits at most.
struct LengthCase {
  const char* name;
  // Pasted unescaped between single quotes in the XML, so it must not contain a single quote, '<'
  // or a bare '&'.
  const char* value;
  // An empty optional means the value must be refused. That keeps refusal apart from a value that
  // is read as 0, as in the MinusZero row.
  std::optional<std::uint64_t> read;
};

class LengthValue : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthValue, IsReadOrRefused) {
  // The first piece is made a std::string because two char pointers cannot be added. For the
  // Spaces row the facet comes out as <xs:length value=' 5 '/>.
  std::string body = std::string(
                         "<xs:simpleType name='s'><xs:restriction base='xs:string'>"
                         "<xs:length value='") +
                     GetParam().value + "'/></xs:restriction></xs:simpleType>";
  // Default options leave collecting on, unlike in FrameRule, so the checks below ask
  // first_error() and do not look at parsed.error alone.
  auto parsed = parse_body(body);
  if (!GetParam().read) {
    // Expects the value to be quoted exactly as the row gives it. The refused rows have no blanks
    // around their values; one that had would need care, since WhiteSpaceCapital shows a parser
    // message quoting the trimmed text.
    EXPECT_EQ(describe(parsed.first_error()),
              std::string("st-props-correct: Invalid length value '") + GetParam().value +
                  "': must be a nonNegativeInteger");
    // A refused row has no number to compare, and the last check below would dereference the empty
    // optional.
    return;
  }
  // Must be an ASSERT: after a failed parse there may be no simple type to take from the arena
  // below.
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  // The first entry merely gives `type` a starting value; the loop then leaves the last named
  // simple type in it. The body declares a single named type, 's', so that is the one whose facets
  // are checked.
  auto [key, type] = *parsed.set->simple_types.begin();
  for (auto [k, t] : parsed.set->simple_types) {
    if (t.name) type = t;
  }
  // Stops before the arrow below would go through an empty optional.
  ASSERT_TRUE(type.facets.length);
  EXPECT_EQ(type.facets.length->value, *GetParam().read);
}

// The rows sit on the edges of the range. 18446744073709551615 is 2^64 - 1, the largest value 64
// bits can hold, and one more is refused, not wrapped to 0. Its literal needs the ull suffix
// because it does not fit a signed 64-bit type. "-00" is read as 0 but "-1" is refused, so a minus
// sign is accepted on zero alone, and "++1" shows that a second plus is not.
INSTANTIATE_TEST_SUITE_P(
    Facets, LengthValue,
    ::testing::Values(LengthCase{"Spaces", " 5 ", 5}, LengthCase{"Plus", "+5", 5},
                      LengthCase{"MinusZero", "-00", 0},
                      LengthCase{"Largest", "18446744073709551615", 18446744073709551615ull},
                      LengthCase{"Negative", "-1", std::nullopt},
                      LengthCase{"Decimal", "1.0", std::nullopt},
                      LengthCase{"TwoPlus", "++1", std::nullopt},
                      LengthCase{"Above64Bits", "18446744073709551616", std::nullopt},
                      LengthCase{"Absent", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- records -----------------------------------------------------------------------------

template <class Arena>
auto only_named(const Arena& arena) {
  using T = std::decay_t<decltype((*arena.begin()).second)>;
  // Stays null when no entry has a name, so callers assert the result before they use it.
  const T* found = nullptr;
  // The address of `value` is what gets returned, so this relies on the arena's iterator handing
  // out references to stored records, not copies. The pointer is good only as long as the parsed
  // set that owns the record.
  for (auto [key, value] : arena) {
    // Inline types have no name and are passed over. With several named entries the last would
    // win, so use this helper where the schema declares a single named type of that kind.
    if (value.name) found = &value;
  }
  return found;
}

// Facets of one restriction are gathered into one record even when the element repeats:
// enumeration and pattern may occur many times, whereas a second minLength is an error in the
// table above.
TEST(FrameRecords, RestrictionFacetsAreFiledOnce) {
  auto parsed = parse_body(
      "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:enumeration value='a'/>"
      "<xs:enumeration value='b'/><xs:enumeration value='a'/><xs:pattern value='[a-z]'/>"
      "<xs:pattern value='x'/><xs:whiteSpace value=' collapse ' fixed='true'/>"
      "<xs:maxInclusive value=' 9 '/></xs:restriction></xs:simpleType>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  const SimpleTypeDef* s = only_named(parsed.set->simple_types);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->variety, Variety::Atomic);
  ASSERT_TRUE(type_name(s->base_ref));
  // Names are compared as ids from the same parse, so the expected side goes through parsed.name()
  // too.
  EXPECT_EQ(type_name(s->base_ref)->local, parsed.name("string"));
  ASSERT_TRUE(s->facets.enumeration);
  // The value list keeps duplicates and document order: a, b, a gives three entries with "a" again
  // at index 2.
  ASSERT_EQ(s->facets.enumeration->values.size(), 3u);
  EXPECT_EQ(s->facets.enumeration->values[2].text, "a");
  // The companion set of texts holds each spelling once, so the same a, b, a counts as two here.
  EXPECT_EQ(s->facets.enumeration->texts.size(), 2u);
  // The outer list has one entry for this restriction and the inner list its two patterns. The
  // grouping matters because XSD joins patterns of the same restriction with "or" but those of
  // successive derivation steps with "and"; a flat list would lose that.
  ASSERT_EQ(s->facets.patterns.size(), 1u);
  EXPECT_EQ(s->facets.patterns[0].size(), 2u);
  ASSERT_TRUE(s->facets.white_space);
  // ' collapse ' is trimmed before it is matched against the keywords.
  EXPECT_EQ(s->facets.white_space->mode, WhiteSpace::Collapse);
  EXPECT_TRUE(s->facets.white_space->fixed);
  ASSERT_TRUE(s->facets.max_inclusive);
  // A bound keeps its text as written, blanks included, in contrast to the whiteSpace keyword
  // above.
  EXPECT_EQ(s->facets.max_inclusive->text, " 9 ");
}

// XSD puts the memberTypes names ahead of the inline types, and validation tries members in that
// order, so changing the order could change which member type accepts a value.
TEST(FrameRecords, UnionMembersInOrderThenInlineTypes) {
  auto parsed = parse_body(
      "<xs:simpleType name='s'><xs:union memberTypes='t:a  xs:int'><xs:simpleType>"
      "<xs:restriction base='xs:string'/></xs:simpleType></xs:union></xs:simpleType>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  const SimpleTypeDef* s = only_named(parsed.set->simple_types);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->variety, Variety::Union);
  // Two names plus one inline type. The double blank in 't:a  xs:int' counts as one separator and
  // must not yield an empty name between them.
  ASSERT_EQ(s->member_refs.size(), 3u);
  EXPECT_EQ(type_name(s->member_refs[0])->local, parsed.name("a"));
  EXPECT_EQ(type_name(s->member_refs[1])->local, parsed.name("int"));
  // An inline member is owned by the union's record through a Box, whereas the first two members
  // are names to be resolved later.
  EXPECT_TRUE(std::holds_alternative<Box<SimpleTypeDef>>(s->member_refs[2]));
}

// Follows one extension through its record: attributes and the wildcard end up on the type itself,
// and the sequence becomes a tree of particles below its content.
TEST(FrameRecords, ComplexTypeContentAndAttributes) {
  auto parsed = parse_body(
      "<xs:complexType name='c' mixed='true'><xs:complexContent><xs:extension base='t:b'>"
      "<xs:sequence><xs:element name='x'/><xs:group ref='t:g' minOccurs='0'/>"
      "<xs:any maxOccurs='unbounded' namespace='##other' processContents='lax'/></xs:sequence>"
      "<xs:attribute name='a' use='required'/><xs:attribute name='p' use='prohibited'/>"
      "<xs:attributeGroup ref='t:ag'/><xs:anyAttribute namespace='urn:a ##local'/>"
      "</xs:extension></xs:complexContent></xs:complexType>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  const ComplexTypeDef* c = only_named(parsed.set->complex_types);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->derivation_method, DerivationMethod::Extension);
  // complexContent has no mixed attribute here, so the value on complexType stands. Had both been
  // given with different values, the parse would fail as in MixedDisagreement.
  EXPECT_TRUE(c->mixed);
  ASSERT_TRUE(type_name(c->base_ref));
  EXPECT_EQ(type_name(c->base_ref)->local, parsed.name("b"));
  // The prohibited use is kept as a record and not dropped, so later steps can still see it. The
  // attributeGroup reference is filed separately, which is why the count is 2 and not 3.
  ASSERT_EQ(c->attribute_uses.size(), 2u);
  EXPECT_EQ(c->attribute_uses[0].use, AttributeUseKind::Required);
  EXPECT_EQ(c->attribute_uses[1].use, AttributeUseKind::Prohibited);
  ASSERT_EQ(c->attribute_group_refs.size(), 1u);
  ASSERT_TRUE(c->attribute_wildcard);
  EXPECT_EQ(c->attribute_wildcard->namespace_constraint.kind, WildcardNamespaces::Kind::List);
  // Both tokens of 'urn:a ##local' become list entries; the keyword ##local stands for "no
  // namespace" beside the ordinary name.
  EXPECT_EQ(c->attribute_wildcard->namespace_constraint.list.size(), 2u);
  // The wildcard carries the schema's target namespace, since keywords such as ##other have
  // meaning only relative to it.
  EXPECT_EQ(c->attribute_wildcard->target_namespace, parsed.name("urn:t"));
  const auto* content = std::get_if<ComplexContent>(&c->content);
  ASSERT_TRUE(content);
  // The attributes were checked on the type above; finding them here as well would mean they had
  // been filed twice.
  EXPECT_TRUE(content->attribute_uses.empty());
  // The mixed value written on complexType is carried down into the content record, where it is
  // held as an optional.
  EXPECT_EQ(content->mixed, std::optional<bool>(true));
  const Particle* p = content_particle(*c);
  ASSERT_TRUE(p);
  // std::get throws if the term is of another kind, which GoogleTest reports as a failure of this
  // test.
  const auto& group = std::get<ModelGroupTerm>(p->term);
  ASSERT_EQ(group.particles.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<LocalElement>(group.particles[0].term));
  // A group reference uses the same term type as an inline group and is told apart by its `ref`
  // being set.
  const auto& ref = std::get<ModelGroupTerm>(group.particles[1].term);
  EXPECT_TRUE(ref.ref);
  // The occurrence bounds belong to the particle and not to the term inside it, so minOccurs='0'
  // on the reference shows up here.
  EXPECT_EQ(group.particles[1].min_occurs, 0u);
  const auto& any = std::get<WildcardDecl>(group.particles[2].term);
  EXPECT_EQ(any.namespace_constraint.kind, WildcardNamespaces::Kind::Other);
  EXPECT_EQ(any.process_contents, ProcessContents::Lax);
  EXPECT_EQ(group.particles[2].max_occurs, MaxOccurs::unbounded());
}

// Covers the short form of a complex type, with no complexContent element: 'c' has a model group
// alone and 'd' an attribute alone.
TEST(FrameRecords, DirectModelGroupIsARestrictionOfAnyType) {
  auto parsed = parse_body(
      "<xs:complexType name='c'><xs:sequence/></xs:complexType>"
      "<xs:complexType name='d'><xs:attribute name='a'/></xs:complexType>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  std::vector<const ComplexTypeDef*> types;
  for (auto [k, t] : parsed.set->complex_types) {
    // Two named types are wanted, so only_named() will not do. The namespace test leaves out
    // entries that do not belong to the test schema. The checks below take types[0] to be 'c', so
    // they depend on the arena being walked in order of declaration.
    if (t.name && t.target_namespace == parsed.name("urn:t")) types.push_back(&t);
  }
  ASSERT_EQ(types.size(), 2u);
  const auto* content = std::get_if<ComplexContent>(&types[0]->content);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->derivation_method, DerivationMethod::Restriction);
  // The implied base, xs:anyType, is not filled in: the content says Restriction with no base,
  // while the type's own derivation_method stays None. Code that reads these records must treat
  // that combination as the short form.
  EXPECT_FALSE(content->base);
  EXPECT_EQ(types[0]->derivation_method, DerivationMethod::None);
  // Without a model group the content is EmptyContent, even though the type does have an
  // attribute.
  EXPECT_TRUE(std::holds_alternative<EmptyContent>(types[1]->content));
  EXPECT_EQ(types[1]->attribute_uses.size(), 1u);
}

// Compares three elements: 'e' has a foreign attribute and no annotation child, 'g' has neither,
// and 'h' has an annotation child.
TEST(FrameRecords, ForeignAttributesMakeAnAnnotation) {
  auto parsed = parse_body(
      "<xs:element name='e' f:a='1' xmlns:f='urn:f'/><xs:element name='g'/>"
      "<xs:element name='h'><xs:annotation><xs:documentation source='s' xml:lang='de'/>"
      "<xs:appinfo/><xs:documentation/></xs:annotation></xs:element>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  const auto& elements = parsed.set->globals[parsed.name("urn:t")].elements;
  // The globals map a name to an arena key, and the arena then turns that key into the record, so
  // a lookup takes two steps.
  const ElementDecl* e = parsed.set->elements.get(elements.at(parsed.name("e")));
  const ElementDecl* g = parsed.set->elements.get(elements.at(parsed.name("g")));
  const ElementDecl* h = parsed.set->elements.get(elements.at(parsed.name("h")));
  ASSERT_TRUE(e && g && h);
  ASSERT_TRUE(e->annotation);
  // The annotation made for a foreign attribute has no items, and its source is that of the
  // element itself, as there is no xs:annotation element to point to.
  EXPECT_TRUE(e->annotation->items.empty());
  EXPECT_EQ(e->annotation->source, e->source);
  EXPECT_FALSE(g->annotation);
  ASSERT_TRUE(h->annotation);
  // documentation, appinfo and documentation are kept in one list in document order, told apart by
  // their kind.
  ASSERT_EQ(h->annotation->items.size(), 3u);
  EXPECT_EQ(h->annotation->items[0].source, std::optional<std::string>("s"));
  EXPECT_EQ(h->annotation->items[1].kind, AnnotationItem::Kind::AppInfo);
  EXPECT_FALSE(h->annotation->items[0].lang);  // xml:lang is a foreign attribute
}

// Uses parse_text because the attributes under test sit on xs:schema itself. With no
// targetNamespace given, global names would be filed under std::nullopt, which the last check
// relies on.
TEST(FrameRecords, SchemaAttributesAndDirectives) {
  auto parsed = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xml:lang='en' version='2.1' "
      "elementFormDefault='qualified' attributeFormDefault='unqualified' id='s1'>"
      "<xs:annotation/><xs:include schemaLocation='a.xsd'/><xs:import/>"
      "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
      "<xs:redefine schemaLocation='r.xsd'><xs:complexType name='c'/>"
      "<xs:attributeGroup name='g'/><xs:simpleType name='s'><xs:restriction base='s'/>"
      "</xs:simpleType></xs:redefine><xs:annotation/></xs:schema>");
  ASSERT_FALSE(parsed.first_error()) << describe(parsed.first_error());
  const SchemaDocument& d = parsed.document();
  EXPECT_EQ(d.xml_lang, std::optional<std::string>("en"));
  EXPECT_EQ(d.version, std::optional<std::string>("2.1"));
  EXPECT_TRUE(d.element_form_qualified);
  EXPECT_FALSE(d.attribute_form_qualified);
  EXPECT_TRUE(d.block_default.empty());
  // Annotations at both ends of the schema are counted, so one that follows the directives is
  // still accepted.
  EXPECT_EQ(d.annotations.size(), 2u);
  ASSERT_EQ(d.includes.size(), 1u);
  EXPECT_EQ(d.includes[0].schema_location, "a.xsd");
  ASSERT_EQ(d.imports.size(), 2u);
  // An import without attributes is still recorded, and each missing attribute stays an empty
  // optional, distinct from one that is present.
  EXPECT_FALSE(d.imports[0].namespace_text);
  EXPECT_FALSE(d.imports[0].schema_location);
  EXPECT_EQ(d.imports[1].namespace_text, std::optional<std::string>("urn:b"));
  ASSERT_EQ(d.redefines.size(), 1u);
  // The redefined components stay inside the redefine's own record. Here 'c' passes without
  // deriving from itself, so the parser does not enforce that XSD rule at this point.
  EXPECT_EQ(d.redefines[0].complex_types.size(), 1u);
  EXPECT_EQ(d.redefines[0].attribute_groups.size(), 1u);
  EXPECT_EQ(d.redefines[0].simple_types.size(), 1u);
  // Redefinitions get no global name.
  EXPECT_TRUE(d.component_table.empty());
  EXPECT_TRUE(parsed.set->globals[std::nullopt].types.empty());
}

// --- driver ------------------------------------------------------------------------------

TEST(ParseDriver, RootMustBeXsSchemaEvenWhenCollecting) {
  // The first root has the right local name but no namespace, the second the right namespace but
  // another local name; both parts have to match.
  for (const char* text :
       {"<schema/>", "<xs:element xmlns:xs='http://www.w3.org/2001/XMLSchema'/>"}) {
    auto parsed = parse_text(text);
    // There is no document to keep when the root is wrong, so the error goes to parsed.error and
    // no id is given, although collecting is on by default.
    EXPECT_FALSE(parsed.id);
    EXPECT_TRUE(describe(parsed.error)
                    .rfind("sch-props-correct: Root element must be xs:schema, found '", 0) == 0)
        << describe(parsed.error);
  }
}

// Places one error inside a parent that must survive and another on an element that must itself be
// dropped, with a good element after them to show that parsing goes on.
TEST(ParseDriver, CollectedErrorSkipsTheSubtreeAndKeepsTheDocument) {
  auto parsed = parse_body(
      "<xs:attributeGroup name='g'><xs:element name='e'><xs:complexType/></xs:element>"
      "<xs:attribute name='a'/></xs:attributeGroup><xs:element name='x' foo='1'/>"
      "<xs:element name='y'/>");
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  // The complexType inside the refused element adds no third error, because the whole subtree is
  // skipped. Errors are kept in the order they are met.
  ASSERT_EQ(parsed.set->pending_errors.size(), 2u);
  EXPECT_EQ(describe(parsed.set->pending_errors[0]), UNEXPECTED("element"));
  EXPECT_EQ(describe(parsed.set->pending_errors[1]),
            "s4s-att-not-allowed: Attribute 'foo' is not allowed here");
  const auto& globals = parsed.set->globals[parsed.name("urn:t")];
  EXPECT_EQ(globals.attribute_groups.size(), 1u);
  EXPECT_EQ(globals.elements.count(parsed.name("x")), 0u);  // its frame was not made
  EXPECT_EQ(globals.elements.count(parsed.name("y")), 1u);
  const AttributeGroupDef* g =
      parsed.set->attribute_groups.get(globals.attribute_groups.begin()->second);
  // The attribute after the refused child still reaches the group, so a child's error does not
  // close its parent.
  EXPECT_EQ(g->attribute_uses.size(), 1u);
}

TEST(ParseDriver, ErrorsAreLocatedByLineAndColumn) {
  // CR LF and a lone CR each end one line.
  auto parsed = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\r\n\r  <xs:element name='1'/>"
      "</xs:schema>");
  std::optional<SchemaError> first = parsed.first_error();
  ASSERT_TRUE(first);
  // The optional holds a variant of error kinds, hence &* to reach it; a refusal for any other
  // kind of reason would give null here.
  const auto* s = std::get_if<schema_error::Structural>(&*first);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->location);
  EXPECT_EQ(to_string(*s->location), "t.xsd:3:3");
}

TEST(ParseDriver, NestingLimit) {
  ParseOptions options;
  // The schema root counts as well: schema, element, complexType and sequence make a depth of 4,
  // one above the limit.
  options.max_depth = 3;
  auto parsed = parse_body(
      "<xs:element name='e'><xs:complexType><xs:sequence/></xs:complexType>"
      "</xs:element>",
      options);
  // The limit ends the parse even with collecting on, so the error is found in parsed.error and no
  // document is filed.
  ASSERT_TRUE(parsed.error);
  const auto* limit = std::get_if<schema_error::LimitExceeded>(&*parsed.error);
  ASSERT_TRUE(limit) << describe(parsed.error);
  EXPECT_EQ(limit->kind, SchemaLimit::ParserConfigMaxDepth);
  EXPECT_TRUE(parsed.set->documents.empty());
}

TEST(ParseDriver, EmptySchemaElementAndValueConstraintBindings) {
  auto empty = parse_text("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'/>");
  ASSERT_TRUE(empty.id) << describe(empty.error);
  EXPECT_TRUE(empty.document().component_table.empty());

  auto parsed = parse_body(
      "<xs:element name='e' type='xs:QName' default='t:v'/>"
      "<xs:element name='f'/>");
  ASSERT_TRUE(parsed.id);
  // A QName default such as 't:v' can be resolved only with the prefixes in scope where it was
  // written, so the bindings are saved for 'e'. Element 'f' has no value constraint and saves
  // none, which makes the count 1.
  ASSERT_EQ(parsed.set->namespace_bindings.size(), 1u);
  const NamespaceBindings& b = parsed.set->namespace_bindings.begin()->second;
  bool has_t = false;
  // Looks for the prefix 't' alone, because the saved pairs may also hold other bindings in scope,
  // such as xs.
  for (const auto& [prefix, ns] : b.pairs) has_t = has_t || prefix == parsed.name("t");
  EXPECT_TRUE(has_t);
}

TEST(ParseDriver, IncludedSchemaNamespace) {
  ParseOptions chameleon;
  // Stands for the including schema's target namespace, which a document without its own takes
  // over.
  chameleon.include_namespace = "urn:inc";
  auto adopted = parse_text(
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='e' type='T'/>"
      "<xs:complexType name='T'/></xs:schema>",
      chameleon);
  ASSERT_TRUE(adopted.id) << describe(adopted.error);
  const NameId inc = adopted.name("urn:inc");
  EXPECT_EQ(adopted.document().target_namespace, inc);
  // The adopted namespace goes into target_namespace while the declared one stays empty, so one
  // can still tell that the document did not state it.
  EXPECT_FALSE(adopted.document().declared_target_namespace);
  const ElementDecl* e =
      adopted.set->elements.get(adopted.set->globals[inc].elements.at(adopted.name("e")));
  ASSERT_TRUE(e);
  // Unprefixed references take the adopted namespace.
  EXPECT_EQ(type_name(e->type_ref)->namespace_id, inc);

  // A document that declares its own namespace must match the including one exactly; 'urn:a' is
  // neither replaced nor adopted.
  auto other =
      parse_text("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:a'/>",
                 chameleon);
  EXPECT_EQ(describe(other.error),
            "src-include: Included schema's targetNamespace 'urn:a' does not match including "
            "schema's targetNamespace 'urn:inc'");
}

TEST(ParseDriver, CollectedChildErrorsKeepTheParentUsable) {
  // The second minLength is refused when it is filed; the restriction keeps the first.
  auto parsed = parse_body(
      "<xs:simpleType name='s'><xs:restriction base='xs:string'><xs:minLength value='1'/>"
      "<xs:minLength value='2'/><xs:maxLength value='3'/></xs:restriction></xs:simpleType>");
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  // One error and no more: maxLength, which follows the refused facet, is still filed, as the
  // checks below confirm.
  ASSERT_EQ(parsed.set->pending_errors.size(), 1u);
  EXPECT_EQ(describe(parsed.set->pending_errors[0]),
            "st-props-correct: Facet 'minLength' must not appear more than once in a restriction");
  const SimpleTypeDef* s = only_named(parsed.set->simple_types);
  ASSERT_TRUE(s && s->facets.min_length && s->facets.max_length);
  EXPECT_EQ(s->facets.min_length->value, 1u);

  // A named group whose only compositor failed: the compositor's error ends the parse.
  auto group = parse_body("<xs:group name='g'><xs:sequence maxOccurs='2'/></xs:group>");
  // Here collecting does not save the document: without its compositor the group has nothing to
  // build on, so no id is given.
  EXPECT_FALSE(group.id);
  // The compositor's own error must be the one reported, and not the "must contain a compositor"
  // error that NamedGroupWithoutCompositor expects, which would hide the real cause.
  EXPECT_EQ(describe(group.error),
            "src-group: Compositor in top-level group definition cannot have minOccurs/maxOccurs");
}

}  // namespace
}  // namespace corvel
