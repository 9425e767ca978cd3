// Identity constraints over the element stream: unique, key and keyref with element and
// attribute fields, values compared in their value space, and constraints scoped to their
// element.
#include <gtest/gtest.h>

#include "validation_cases.hpp"

namespace corvel::testing {
namespace {

// Checks which nodes an identity constraint selects, how their values are compared and where a
// violation is reported. All rows run through one parameterized test, in three suites: one against
// the shared schema below, one where each row brings its own schema, and one for base64 values. In
// the shared schema the key k and the keyref kr are scoped to r, uq is scoped to each g, and pair
// on p combines two attributes into one value. The expected path is part of each text, so the rows
// also fix at which element a violation is noticed.
const std::string kIdentity = R"(
  <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='a' minOccurs='0' maxOccurs='unbounded'><xs:complexType>
        <xs:simpleContent><xs:extension base='xs:decimal'>
          <xs:attribute name='c' type='xs:string'/></xs:extension></xs:simpleContent>
      </xs:complexType></xs:element>
      <xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>
        <xs:attribute name='to' type='xs:decimal'/></xs:complexType></xs:element>
      <xs:element name='g' minOccurs='0' maxOccurs='unbounded'><xs:complexType><xs:sequence>
        <xs:element name='u' minOccurs='0' maxOccurs='unbounded' type='xs:string'/>
        </xs:sequence></xs:complexType>
        <xs:unique name='uq'><xs:selector xpath='u'/><xs:field xpath='.'/></xs:unique>
      </xs:element>
    </xs:sequence></xs:complexType>
    <xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='.'/></xs:key>
    <xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@to'/></xs:keyref>
  </xs:element>
  <xs:element name='p'><xs:complexType><xs:sequence>
      <xs:element name='a' minOccurs='0' maxOccurs='unbounded'><xs:complexType>
        <xs:attribute name='x' type='xs:int'/><xs:attribute name='y' type='xs:string'/>
      </xs:complexType></xs:element>
    </xs:sequence></xs:complexType>
    <xs:unique name='pair'><xs:selector xpath='.//a'/><xs:field xpath='@x'/><xs:field xpath='@y'/>
    </xs:unique>
  </xs:element>
)";

// Serves the three suites Identity, Matching and Octets, which differ only in where their rows get
// the schema. googletest puts the suite prefix before the test name, so the prefixes must differ,
// while row names need to be unique only within their suite.
class IdentityCases : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(IdentityCases, Validate) { run_case(GetParam()); }

// Binds a row to kIdentity and XSD 1.0. It can share its name with the helper of the element tests
// because both live in unnamed namespaces of separate source files.
ValidationCase row(const char* name, std::string instance, std::vector<std::string> expected,
                   int root_validity = -1) {
  return ValidationCase{
      name, kIdentity, std::move(instance), std::move(expected), root_validity, XsdVersion::V1_0,
      ""};
}

// Values are compared by type, not by spelling: 1 and 1.0 are one decimal key, and the reference
// 1.00 finds the key 01. In unique_two_fields, x='1' and x='01' are the same int and y is 'a' in
// both, so the pair repeats, while the third element differs in y. If y is absent, a unique
// constraint does not compare the pair at all. A duplicate is reported at the selected element,
// but a keyref without a match at r, the element that carries the constraint. The empty a is not a
// valid decimal, so it also counts as a missing key field.
INSTANTIATE_TEST_SUITE_P(
    Identity, IdentityCases,
    ::testing::Values(
        row("keys_distinct_and_referenced", "<r><a>1</a><a>2</a><ref to='2'/></r>", {}, 1),
        row("key_duplicate_in_value_space", "<r><a>1</a><a>1.0</a></r>",
            {"[cvc-identity-constraint.4.2.2] Key constraint 'k': duplicate key value detected "
             "(/r/a)"},
            2),
        row("key_field_missing", "<r><a/></r>",
            {"[cvc-datatype-valid] Invalid decimal value '': Invalid xs:decimal lexical form: '' "
             "(/r/a)",
             "[cvc-identity-constraint.4.2.1] Key constraint 'k': not all fields have values "
             "(/r/a)"},
            2),
        row("keyref_without_key", "<r><a>1</a><ref to='3'/></r>",
            {"[cvc-identity-constraint.4.3] Keyref constraint 'kr': no matching key value found in "
             "referenced constraint 'k' (/r)"},
            2),
        row("keyref_compares_values", "<r><a>01</a><ref to='1.00'/></r>", {}, 1),
        row("unique_scoped_to_each_g", "<r><g><u>x</u></g><g><u>x</u></g></r>", {}, 1),
        row("unique_duplicate_in_one_g", "<r><g><u>x</u><u>y</u><u>x</u></g></r>",
            {"[cvc-identity-constraint.4.2.2] Unique constraint 'uq': duplicate key value detected "
             "(/r/g/u)"},
            2),
        row("unique_absent_field_not_compared", "<p><a x='1'/><a x='1'/></p>", {}, 1),
        row("unique_two_fields", "<p><a x='1' y='a'/><a x='01' y='a'/><a x='1' y='b'/></p>",
            {"[cvc-identity-constraint.4.2.2] Unique constraint 'pair': duplicate key value "
             "detected (/p/a)"},
            2)),
    case_name);

// Selection and field matching over nested elements, each row with its own constraint on
// elements of the recursive type X.
const std::string kX =
    "<xs:complexType name='X'><xs:sequence>"
    "<xs:element name='x' type='X' minOccurs='0' maxOccurs='9'/>"
    "<xs:element name='v' type='xs:decimal' minOccurs='0' maxOccurs='9'/></xs:sequence>"
    "<xs:attribute name='a' type='xs:string'/><xs:attribute name='b' type='xs:string'/>"
    "</xs:complexType>";

// A root r of x children carrying `constraint`.
std::string over_x(std::string_view constraint) {
  // The constraint goes in after the complex type closes, because XML Schema requires identity
  // constraints to follow the type inside an element declaration. Its text is inserted as it
  // stands and must be a complete xs:unique, xs:key or xs:keyref element. X refers to itself, so x
  // elements can nest to any depth, and within each one the x children must precede the v
  // children.
  return kX +
         "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='x' type='X' "
         "maxOccurs='9'/></xs:sequence></xs:complexType>" +
         std::string(constraint) + "</xs:element>";
}

// Takes a whole schema per row, for constraints that cannot share one root element. It passes -1
// as the root validity, a value no result can have, so these rows state their outcome through the
// diagnostics alone.
ValidationCase own(const char* name, std::string schema, std::string instance,
                   std::vector<std::string> expected) {
  return ValidationCase{
      name, std::move(schema), std::move(instance), std::move(expected), -1, XsdVersion::V1_0, ""};
}

// In descendants_at_any_depth, the outer and the innermost x both have a='1'. The duplicate is
// reported at /r/x, the outer one, since an element's value is entered when it ends and the inner
// elements end first. Two incomplete keys (1, absent) give two missing-field texts and one
// duplicate, whereas the same data under xs:unique gives nothing. A field must match at most one
// node, so two v children, or both attributes of '@a|@b', are errors. The default 7 of an empty i
// collides with a written 7.
INSTANTIATE_TEST_SUITE_P(
    Matching, IdentityCases,
    ::testing::Values(
        own("self_selector_reads_its_element",
            kX + "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='x' "
                 "type='X' maxOccurs='9'><xs:key name='k'><xs:selector xpath='.'/><xs:field "
                 "xpath='@a'/></xs:key></xs:element></xs:sequence></xs:complexType></xs:element>",
            "<r><x a='1'/><x/></r>",
            {"[cvc-identity-constraint.4.2.1] Key constraint 'k': not all fields have values "
             "(/r/x)"}),
        own("descendants_at_any_depth",
            over_x("<xs:unique name='u'><xs:selector xpath='.//x'/><xs:field xpath='@a'/>"
                   "</xs:unique>"),
            "<r><x a='1'><x a='2'><x a='1'/></x></x></r>",
            {"[cvc-identity-constraint.4.2.2] Unique constraint 'u': duplicate key value "
             "detected (/r/x)"}),
        own("field_matched_by_two_children",
            over_x("<xs:key name='k'><xs:selector xpath='x'/><xs:field xpath='v'/></xs:key>"),
            "<r><x><v>1</v><v>2</v></x></r>",
            {"[cvc-identity-constraint.4.2.1] Identity constraint 'k': field 1 matches more than "
             "one node (/r/x/v)"}),
        own("field_matched_by_two_attributes",
            over_x("<xs:key name='k'><xs:selector xpath='x'/><xs:field xpath='@a|@b'/></xs:key>"),
            "<r><x a='1' b='2'/></r>",
            {"[cvc-identity-constraint.4.2.1] Identity constraint 'k': field 1 matches more than "
             "one node (/r/x)"}),
        own("incomplete_keys_agreeing_are_duplicates",
            over_x("<xs:key name='k'><xs:selector xpath='x'/><xs:field xpath='@a'/><xs:field "
                   "xpath='@b'/></xs:key>"),
            "<r><x a='1'/><x a='1'/></r>",
            {"[cvc-identity-constraint.4.2.1] Key constraint 'k': not all fields have values "
             "(/r/x)",
             "[cvc-identity-constraint.4.2.1] Key constraint 'k': not all fields have values "
             "(/r/x)",
             "[cvc-identity-constraint.4.2.2] Key constraint 'k': duplicate key value detected "
             "(/r/x)"}),
        own("incomplete_unique_never_duplicate",
            over_x("<xs:unique name='k'><xs:selector xpath='x'/><xs:field xpath='@a'/><xs:field "
                   "xpath='@b'/></xs:unique>"),
            "<r><x a='1'/><x a='1'/></r>", {}),
        own("decimal_and_integer_values_equal",
            "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='d' "
            "type='xs:decimal'/><xs:element name='i' type='xs:integer'/></xs:sequence>"
            "</xs:complexType><xs:unique name='u'><xs:selector xpath='d|i'/><xs:field "
            "xpath='.'/></xs:unique></xs:element>",
            "<r><d>1.0</d><i>1</i></r>",
            {"[cvc-identity-constraint.4.2.2] Unique constraint 'u': duplicate key value "
             "detected (/r/i)"}),
        own("default_value_seen_by_field",
            "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='i' "
            "type='xs:integer' default='7' maxOccurs='3'/></xs:sequence></xs:complexType>"
            "<xs:unique name='u'><xs:selector xpath='i'/><xs:field xpath='.'/></xs:unique>"
            "</xs:element>",
            "<r><i/><i>7</i></r>",
            {"[cvc-identity-constraint.4.2.2] Unique constraint 'u': duplicate key value "
             "detected (/r/i)"}),
        own("field_on_complex_content",
            over_x("<xs:unique name='u'><xs:selector xpath='x'/><xs:field xpath='.'/>"
                   "</xs:unique>"),
            "<r><x/></r>",
            {"[cvc-identity-constraint.4] Identity constraint 'u': field matched an element with "
             "complex content type (element-only or mixed); typed field values must be "
             "simple-typed (/r/x)"})),
    case_name);

// Base64 content compares by its octets where a constraint reads it, though elsewhere its
// octets are only counted: a field over a wrapped and an unwrapped form of one value, and a
// fixed value met by another lexical form of it.
const std::string kOctets = R"(
  <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='b' minOccurs='0' maxOccurs='unbounded' type='xs:base64Binary'/>
      <xs:element name='f' minOccurs='0' maxOccurs='unbounded' type='xs:base64Binary'
                  fixed='AQIDBA=='/>
      <xs:element name='g' minOccurs='0' maxOccurs='unbounded'><xs:complexType><xs:sequence>
        <xs:element name='u' minOccurs='0' maxOccurs='unbounded' type='xs:base64Binary'/>
        </xs:sequence></xs:complexType>
        <xs:unique name='uq'><xs:selector xpath='u'/><xs:field xpath='.'/></xs:unique>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
)";

// Binds a row to kOctets. Here root_validity has no default, so each row must state it.
ValidationCase octets(const char* name, std::string instance, std::vector<std::string> expected,
                      int root_validity) {
  return ValidationCase{
      name, kOctets, std::move(instance), std::move(expected), root_validity, XsdVersion::V1_0, ""};
}

// White space inside or around the base64 text does not change the value, so the wrapped and the
// padded u are duplicates within one g. The b elements lie outside any constraint and may repeat a
// value, but their symbols are still checked. In 'AQID\nB%==' the percent sign is character 37,
// and its offset 6 counts from zero with the line feed included: four symbols, the line feed, B,
// then the sign. The fixed value of f is likewise met by any spacing of the same octets, and a
// mismatch quotes both texts.
INSTANTIATE_TEST_SUITE_P(
    Octets, IdentityCases,
    ::testing::Values(
        octets("unique_sees_wrapped_form_as_same_octets",
               "<r><g><u>AQID\nBA==</u><u> AQIDBA== </u></g></r>",
               {"[cvc-identity-constraint.4.2.2] Unique constraint 'uq': duplicate key value "
                "detected (/r/g/u)"},
               2),
        octets("unique_distinct_octets", "<r><g><u>AQIDBA==</u><u>AQIDBQ==</u></g></r>", {}, 1),
        octets("outside_scope_same_octets_allowed", "<r><b>AQIDBA==</b><b>AQID BA==</b></r>", {},
               1),
        octets("outside_scope_bad_symbol_reported", "<r><b>AQID\nB%==</b></r>",
               {"[cvc-datatype-valid] Invalid base64Binary value 'AQID\nB%==': Invalid symbol 37, "
                "offset 6. (/r/b)"},
               2),
        octets("fixed_met_by_other_form", "<r><f>AQ ID\n BA ==</f></r>", {}, 1),
        octets("fixed_missed_by_other_octets", "<r><f>AQIDBQ==</f></r>",
               {"[cvc-elt.5.2.2] Element 'f' has fixed value 'AQIDBA==' but actual value is "
                "'AQIDBQ==' (/r/f)"},
               2)),
    case_name);

}  // namespace
}  // namespace corvel::testing
