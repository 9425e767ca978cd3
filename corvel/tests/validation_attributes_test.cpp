// Attributes: the attribute set of a start tag, the xsi attributes with their late checks,
// attribute assessment against attribute uses and wildcards, required and default attributes,
// and the IDs and IDREFs they carry.
#include <gtest/gtest.h>

#include "validation_cases.hpp"

namespace corvel::testing {
namespace {

// The leading blank lets this be appended directly after an attribute in a start tag. It must be
// defined before kT, which is built from it during the same file's start-up initialisation.
const std::string kXsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

// The content of r is a sequence, so instances must put every s before the first p. The two
// wildcards behave differently on purpose: w takes attributes from other namespaces and demands a
// global declaration for them, while lw takes any and validates only those it finds declared, such
// as glob. The req attribute has no type, so its rows turn on presence, not on value.
const std::string kAttributes = R"(
  <xs:attribute name='glob' type='xs:int'/>
  <xs:element name='s' type='xs:string'/>
  <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element ref='s' minOccurs='0' maxOccurs='unbounded'/>
      <xs:element name='p' minOccurs='0' maxOccurs='unbounded'><xs:complexType>
        <xs:attribute name='id' type='xs:ID'/><xs:attribute name='ref' type='xs:IDREF'/>
        <xs:attribute name='refs' type='xs:IDREFS'/>
      </xs:complexType></xs:element>
    </xs:sequence>
    <xs:attribute name='req' use='required'/>
    <xs:attribute name='n' type='xs:int'/>
    <xs:attribute name='fx' type='xs:decimal' fixed='1.5'/>
  </xs:complexType></xs:element>
  <xs:element name='w'><xs:complexType>
    <xs:anyAttribute namespace='##other' processContents='strict'/></xs:complexType></xs:element>
  <xs:element name='lw'><xs:complexType>
    <xs:anyAttribute processContents='lax'/></xs:complexType></xs:element>
)";

// One suite serves all the tables below, because each case carries its own schema text, version
// and target namespace. A further table needs only its own instantiation prefix, which must differ
// from those already used, and case names that are unique within the table.
class AttributeCases : public ::testing::TestWithParam<ValidationCase> {};

// The comparison itself is left to run_case, so a row is pure data and adding one needs no new
// test code.
TEST_P(AttributeCases, Validate) { run_case(GetParam()); }

// In these tables the root validity is 1 where no finding is expected, 2 where there are findings,
// and 255 where the document is not well-formed and the run stops. Each row passes its code
// explicitly, so the default of -1 is not used here.
ValidationCase row(const char* name, std::string instance, std::vector<std::string> expected,
                   int root_validity = -1, XsdVersion version = XsdVersion::V1_0) {
  // The members are filled by position: name, schema, instance, findings, validity, version and
  // target namespace. The empty last one fits kAttributes, whose declarations are in no namespace.
  // A member added in the middle of the struct would shift the values here and in the other two
  // helpers.
  return ValidationCase{
      name, kAttributes, std::move(instance), std::move(expected), root_validity, version, ""};
}

// Fixed values are compared as decimals, so 1.50 agrees with 1.5 and 2 does not. Byte 51 is the
// zero-based offset of b:n, the second of the two clashing attributes. Of the IDREFS "a b a", only
// b lacks an ID and is reported. A location reported as late counts as announced afterwards, so
// repeating it gives one finding, not two. Literals with a no-break space are split after \xA0
// because a C++ hex escape would swallow a following a as another digit.
INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeCases,
    ::testing::Values(
        row("all_present", "<r req='1' n='2' fx='1.50'/>", {}, 1),
        row("required_missing", "<r/>",
            {"[cvc-complex-type.4] Required attribute 'req' is missing (/r)"}, 2),
        row("undeclared", "<r req='1' x='1'/>",
            {"[cvc-complex-type.3.2.2] Attribute 'x' is not allowed for this element (/r)"}, 2),
        row("value_invalid", "<r req='1' n='two'/>",
            {"[cvc-datatype-valid] Invalid int value 'two': invalid digit found in string (/r)"},
            2),
        row("fixed_value_differs", "<r req='1' fx='2'/>",
            {"[cvc-attribute.4] Attribute 'fx' has fixed value '1.5' but got '2' (/r)"}, 2),
        // The reader refuses the tag before any attribute is assessed.
        row("duplicate_through_two_prefixes",
            "<r req='1' xmlns:a='urn:a' xmlns:b='urn:a' a:n='1' b:n='x'/>",
            {"RUN not well-formed (Namespaces in XML 1.0 §6.3, NSC: Attributes Unique) at byte 51: "
             "the attributes 'a:n' and 'b:n' have the same expanded name"},
            255),
        row("prefixed_name_is_another_attribute", "<r xmlns:d='urn:d' d:req='1'/>",
            {"[cvc-complex-type.3.2.2] Attribute 'req' is not allowed for this element (/r)",
             "[cvc-complex-type.4] Required attribute 'req' is missing (/r)"},
            2),
        row("xml_lang_on_simple_type", "<r req='1'><s xml:lang='de'/></r>",
            {"[cvc-complex-type.3.2.1] Attribute 'lang' is not allowed on a simple-typed element "
             "(/r/s)"},
            2),
        row("xsi_on_simple_type_still_checked", "<r req='1'" + kXsi + "><s xsi:nil='maybe'/></r>",
            {"[cvc-elt.3.1] Element 's' is not nillable but xsi:nil was specified (/r/s)",
             "[cvc-datatype-valid] Invalid boolean value 'maybe': Expected 'true', 'false', '1', "
             "or '0' (/r/s)"},
            2),
        // The pairs are hints: a last token without its partner is ignored, no finding.
        row("odd_schema_location_tokens", "<r req='1'" + kXsi + " xsi:schemaLocation='a b c'/>", {},
            1),
        row("schema_location_namespace_alone",
            "<r req='1'" + kXsi + " xsi:schemaLocation='urn:a'/>", {}, 1),
        row("schema_location_tab_and_line_feed",
            "<r req='1'" + kXsi + " xsi:schemaLocation='&#9;urn:a&#10;a.xsd&#13;urn:b b.xsd'/>", {},
            1),
        row("no_namespace_location_late",
            "<r req='1'" + kXsi + "><s xsi:noNamespaceSchemaLocation='x.xsd'/></r>",
            {"[sch-late-component] xsi:noNamespaceSchemaLocation announces a new schema document "
             "'x.xsd' for the absent namespace, but an item from the absent namespace has already "
             "been encountered earlier in the instance document (XSD 1.0 §4.3.2 Rule 4 "
             "'late-arriving components') (/r/s)"},
            2),
        row("no_namespace_location_blank_records_nothing",
            "<r req='1'" + kXsi + "><s xsi:noNamespaceSchemaLocation='  '/></r>", {}, 1),
        row("no_namespace_location_announced_on_root_then_again",
            "<r req='1'" + kXsi +
                " xsi:noNamespaceSchemaLocation='x.xsd'><s "
                "xsi:noNamespaceSchemaLocation=' x.xsd '/><s "
                "xsi:noNamespaceSchemaLocation='y.xsd'/></r>",
            {"[sch-late-component] xsi:noNamespaceSchemaLocation announces a new schema document "
             "'y.xsd' for the absent namespace, but an item from the absent namespace has already "
             "been encountered earlier in the instance document (XSD 1.0 §4.3.2 Rule 4 "
             "'late-arriving components') (/r/s)"},
            2),
        row("no_namespace_location_late_each_time_until_announced",
            "<r req='1'" + kXsi +
                "><s xsi:noNamespaceSchemaLocation='x.xsd'/><s "
                "xsi:noNamespaceSchemaLocation='x.xsd'/></r>",
            {"[sch-late-component] xsi:noNamespaceSchemaLocation announces a new schema document "
             "'x.xsd' for the absent namespace, but an item from the absent namespace has already "
             "been encountered earlier in the instance document (XSD 1.0 §4.3.2 Rule 4 "
             "'late-arriving components') (/r/s)"},
            2),
        row("wildcard_strict_global_declaration", "<w xmlns:o='urn:o' o:a='1'/>",
            {"[cvc-assess-attr.1.2] No global attribute declaration for 'a' (wildcard "
             "processContents=\"strict\") (/w)"},
            2),
        row("wildcard_rejects_own_namespace", "<w glob='1'/>",
            {"[cvc-complex-type.3.2.2] Attribute 'glob' is not allowed for this element (/w)"}, 2),
        row("lax_wildcard_validates_known_global", "<lw glob='x' other='y'/>",
            {"[cvc-datatype-valid] Invalid int value 'x': invalid digit found in string (/lw)"}, 2),
        row("duplicate_id", "<r req='1'><p id='a'/><p id='a'/></r>",
            {"[cvc-id.2] Duplicate ID value 'a' (/r/p)"}, 2),
        row("idrefs_each_item", "<r req='1'><p id='a' refs='a b a'/></r>",
            {"[cvc-id.1] IDREF 'b' does not match any ID in the document (/r/p)"}, 2),
        row("idrefs_no_break_space_inside_an_item",
            "<r req='1'><p id='a' refs='a\xC2\xA0"
            "a'/></r>",
            {"[cvc-datatype-valid] Invalid IDREF value 'a\xC2\xA0"
             "a': Invalid IDREF (must be "
             "NCName) (/r/p)"},
            2),
        row("idref_before_its_id", "<r req='1'><p ref='z'/><p id='z'/></r>", {}, 1)),
    case_name);

// Required and defaulted uses through a derivation chain, among optional uses that ask nothing
// of an absent attribute: each required use is missed once, the derived level's first, and a
// default stands in for an absent attribute in a unique constraint.
const std::string kDerived = R"(
  <xs:complexType name='Base'>
    <xs:attribute name='o1'/><xs:attribute name='b' use='required'/><xs:attribute name='o2'/>
  </xs:complexType>
  <xs:complexType name='Extended'><xs:complexContent><xs:extension base='Base'>
    <xs:attribute name='o3'/><xs:attribute name='e' use='required'/>
    <xs:attribute name='code' default='k1'/>
  </xs:extension></xs:complexContent></xs:complexType>
  <xs:complexType name='Restricted'><xs:complexContent><xs:restriction base='Base'>
    <xs:attribute name='o1' use='prohibited'/><xs:attribute name='b' use='required'/>
  </xs:restriction></xs:complexContent></xs:complexType>
  <xs:element name='r'><xs:complexType><xs:sequence>
    <xs:element name='x' type='Extended' minOccurs='0' maxOccurs='unbounded'/>
    <xs:element name='y' type='Restricted' minOccurs='0' maxOccurs='unbounded'/>
    <xs:element name='z' type='Base' minOccurs='0' maxOccurs='unbounded'/>
  </xs:sequence></xs:complexType>
  <xs:unique name='codes'><xs:selector xpath='x'/><xs:field xpath='@code'/></xs:unique>
  </xs:element>
)";

// Unlike row, this takes no version and makes the caller state the root validity, so every
// derivation case is checked for its result as well as its findings.
ValidationCase derived(const char* name, std::string instance, std::vector<std::string> expected,
                       int root_validity) {
  // Version and target namespace are left to the defaults of ValidationCase, which is possible
  // because they are the last two members.
  return ValidationCase{name, kDerived, std::move(instance), std::move(expected), root_validity};
}

// Paths carry no index, so /r/y can mean any y; in the restated case the first y lacks b and the
// second has it, which leaves one finding for y and one for z. The type of y names b again, yet
// its absence is reported once. An x without code counts as k1 in the unique constraint: two such
// x clash, while "a" next to a defaulted k1 does not. A new row with several x elements therefore
// needs distinct codes unless the clash is intended.
INSTANTIATE_TEST_SUITE_P(
    DerivedUses, AttributeCases,
    ::testing::Values(
        derived("all_given", "<r><x b='1' e='2' code='k'/><y b='1'/><z b='1'/></r>", {}, 1),
        derived("optional_ones_absent_alike", "<r><x b='1' e='2' o1='a'/><z b='1' o2='c'/></r>", {},
                1),
        derived("each_level_missed_once_in_order", "<r><x o3='a' code='k'/></r>",
                {"[cvc-complex-type.4] Required attribute 'e' is missing (/r/x)",
                 "[cvc-complex-type.4] Required attribute 'b' is missing (/r/x)"},
                2),
        derived("restated_use_missed_once", "<r><y/><y b='1'/><z/></r>",
                {"[cvc-complex-type.4] Required attribute 'b' is missing (/r/y)",
                 "[cvc-complex-type.4] Required attribute 'b' is missing (/r/z)"},
                2),
        derived("prohibited_use_refused", "<r><y b='1' o1='a'/></r>",
                {"[cvc-complex-type.3.2.2] Attribute 'o1' is prohibited (/r/y)"}, 2),
        // The defaulted code of each x is the same value.
        derived("default_counts_in_unique", "<r><x b='1' e='2'/><x b='1' e='2'/></r>",
                {"[cvc-identity-constraint.4.2.2] Unique constraint 'codes': duplicate key value "
                 "detected (/r/x)"},
                2),
        derived("given_value_hides_default", "<r><x b='1' e='2' code='a'/><x b='1' e='2'/></r>", {},
                1)),
    case_name);

// Late-arriving schema documents, in a schema with a target namespace.
const std::string kNested =
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='t:r' minOccurs='0'/>"
    "</xs:sequence></xs:complexType></xs:element>";
// Binds t to the target namespace used by late() and adds the xsi prefix. Placing it on the
// outermost element is enough, since nested elements inherit both bindings.
const std::string kT = " xmlns:t='urn:t'" + kXsi;

// The element r refers to itself as its only, optional child, so instances can nest to whatever
// depth a case needs to place a hint after the first element. Rows list only the findings; the
// version is a parameter because lateness is reported under 1.0 and not under 1.1.
ValidationCase late(const char* name, std::string instance, std::vector<std::string> expected,
                    XsdVersion version = XsdVersion::V1_0) {
  // The validity is given as -1, which is none of the codes used in the other tables. The last
  // member puts the schema in urn:t, the namespace that t is bound to in kT; if the two drifted
  // apart, the instances would no longer name the declared element.
  return ValidationCase{name,    kNested, std::move(instance), std::move(expected), -1,
                        version, "urn:t"};
}

// Fits only a hint for other.xsd in urn:t on the element directly below the root, since location,
// namespace and path are all part of the text. A case with another location or a deeper element
// has to spell out its own message, as the one with third.xsd does.
const std::string kLate =
    "[sch-late-component] xsi:schemaLocation announces a new schema document 'other.xsd' for "
    "namespace 'urn:t', but an item from that namespace has already been encountered earlier in "
    "the instance document (XSD 1.0 §4.3.2 Rule 4 'late-arriving components') (/r/r)";

// Two hints are the same when namespace and written location both agree. "urn: tother.xsd" and
// "urn:t other.xsd" would look alike if the parts were simply joined, yet the second is still
// late. In the longest list, other.xsd and third.xsd are new and t.xsd was announced on the root,
// while the repeated other.xsd adds nothing, so two findings remain. The differing xml:base values
// do not make t.xsd a new location; they cause only findings about the attribute itself, which the
// type does not allow.
INSTANTIATE_TEST_SUITE_P(
    LateDocuments, AttributeCases,
    ::testing::Values(late("announced_on_first_element_then_again",
                           "<t:r" + kT +
                               " xsi:schemaLocation='urn:t t.xsd'><t:r xsi:schemaLocation='urn:t "
                               "t.xsd'/></t:r>",
                           {}),
                      late("new_document_after_first_element",
                           "<t:r" + kT + "><t:r xsi:schemaLocation='urn:t other.xsd'/></t:r>",
                           {kLate}),
                      late("never_late_xsd11",
                           "<t:r" + kT + "><t:r xsi:schemaLocation='urn:t other.xsd'/></t:r>", {},
                           XsdVersion::V1_1),
                      late("other_namespace_not_late",
                           "<t:r" + kT + "><t:r xsi:schemaLocation='urn:u other.xsd'/></t:r>", {}),
                      // A hint counts as announced once it has been seen, even when it was late;
                      // namespace and location are compared as a pair.
                      late("late_once_then_announced",
                           "<t:r" + kT +
                               "><t:r xsi:schemaLocation='urn:t other.xsd urn:t other.xsd'><t:r "
                               "xsi:schemaLocation='urn:t other.xsd'/></t:r></t:r>",
                           {kLate}),
                      late("pair_compared_whole",
                           "<t:r" + kT +
                               " xsi:schemaLocation='urn: tother.xsd urn:u other.xsd'><t:r "
                               "xsi:schemaLocation='urn:t other.xsd'/></t:r>",
                           {kLate}),
                      late("location_of_another_namespace_not_announced",
                           "<t:r" + kT +
                               " xsi:schemaLocation='urn:u other.xsd'><t:r "
                               "xsi:schemaLocation='urn:t other.xsd urn:u other.xsd'/></t:r>",
                           {kLate}),
                      late("every_new_location_late",
                           "<t:r" + kT +
                               " xsi:schemaLocation='urn:t t.xsd'><t:r "
                               "xsi:schemaLocation='urn:t other.xsd urn:t t.xsd urn:t third.xsd "
                               "urn:t other.xsd'/></t:r>",
                           {kLate,
                            "[sch-late-component] xsi:schemaLocation announces a new schema "
                            "document 'third.xsd' for namespace 'urn:t', but an item from that "
                            "namespace has already been encountered earlier in the instance "
                            "document (XSD 1.0 §4.3.2 Rule 4 'late-arriving components') (/r/r)"}),
                      late("announced_below_an_xml_base",
                           "<t:r" + kT +
                               " xml:base='http://x/' xsi:schemaLocation='urn:t t.xsd'><t:r "
                               "xml:base='../y/' xsi:schemaLocation='urn:t t.xsd'/></t:r>",
                           {"[cvc-complex-type.3.2.2] Attribute 'base' is not allowed for this "
                            "element (/r)",
                            "[cvc-complex-type.3.2.2] Attribute 'base' is not allowed for this "
                            "element (/r/r)"})),
    case_name);

// The members follow the argument order of join_base_uri, reference first and base second. Both
// are strings, so swapping them would compile and only show up as wrong results.
struct JoinCase {
  const char* name;
  const char* reference;
  // Names a document, not a folder: what follows its last separator is dropped before the
  // reference is added.
  const char* base;
  const char* expected;
};

// Joining is done on the text alone. The reference replaces everything after the last separator of
// the base, so "dir/doc.xml" with "sub/s.xsd" gives "dir/sub/s.xsd". A reference that starts with
// a slash is returned unchanged, and an empty one gives back the whole base, document name
// included.
TEST(Attributes, JoinBaseUri) {
  // A backslash counts as a separator too: the base is cut after its last one and keeps its own
  // style, giving C:\dir\s.xsd. A base without a separator contributes nothing. Parent steps are
  // kept as written and not folded, so a result such as "dir/../s.xsd" may name the same file as a
  // shorter path without being equal to it as text.
  const JoinCase cases[] = {
      {"relative", "sub/s.xsd", "dir/doc.xml", "dir/sub/s.xsd"},
      {"absolute_path", "/abs.xsd", "dir/doc.xml", "/abs.xsd"},
      {"backslash_separator", "s.xsd", "C:\\dir\\doc.xml", "C:\\dir\\s.xsd"},
      {"base_without_folder", "s.xsd", "doc.xml", "s.xsd"},
      {"empty_reference", "", "dir/doc.xml", "dir/doc.xml"},
      {"parent_kept", "../s.xsd", "dir/doc.xml", "dir/../s.xsd"},
      {"empty_base", "s.xsd", "", "s.xsd"},
  };
  // A failed expectation does not end the loop, so one run reports every wrong row, and the
  // streamed name tells which row it was.
  for (const JoinCase& c : cases) {
    EXPECT_EQ(join_base_uri(c.reference, c.base), c.expected) << c.name;
  }
}

// The complete pairs of a hint list count and an unpaired last token does not, which the
// late-document check shows: a no-break space is no XML white space, so it splits nothing.
INSTANTIATE_TEST_SUITE_P(
    UnpairedHints, AttributeCases,
    ::testing::Values(late("pair_before_an_unpaired_token",
                           "<t:r" + kT + "><t:r xsi:schemaLocation='urn:t other.xsd urn:u'/></t:r>",
                           {kLate}),
                      late("schema_location_parts_at_xml_white_space_only",
                           "<t:r" + kT +
                               "><t:r xsi:schemaLocation='urn:t\xC2\xA0"
                               "other.xsd'/></t:r>",
                           {})),
    case_name);

}  // namespace
}  // namespace corvel::testing
