// Elements: what governs them at their start (content model, declaration, xsi:type, xsi:nil,
// abstract), their text, their end, and their values (defaults, fixed values, QNames).
#include <gtest/gtest.h>

#include "corvel/schema/schema_lookup.hpp"
#include "validation_cases.hpp"

namespace corvel::testing {
namespace {

// Drives the validator with small instance documents and compares the exact diagnostic texts,
// their order and the validity of the root. The bulk is a table: each row pairs an instance with
// its expected outcome against one shared schema, and a parameterized test hands each row to
// run_case. Three further tests build schemas of their own with build_schema and call validate
// directly, where they read run errors and warnings, alter the built set, or stipulate what
// governs the root. In those tests the build error is asserted empty before anything is validated.
const std::string kXsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

// The three pieces are joined with nothing between them, so root_start has to stop right after the
// element name and rest has to bring its own space, '>' or '/>'. For example, "<b" and "
// xsi:type='D'/>" give <b, then kXsi with its leading space, then the attribute and the end of the
// tag. Without the declaration the xsi prefix would be unbound in the instance.
std::string with_xsi(std::string_view root_start, std::string_view rest) {
  // Inserts the xsi declaration after the root's name: "<name" + xsi + rest.
  return std::string(root_start) + kXsi + std::string(rest);
}

// The rows share these declarations, so changing one can move several rows. The string holds only
// the content of a schema, without an xs:schema element. g and dx name no type and so have
// xs:anyType, which is mixed; dx may therefore carry a default, which xsi:type='B' with its
// element-only content then makes invalid. D extends B, so it can stand in for B on b but not on
// bb, which blocks extension; O does not derive from B. fx is a decimal, so 1.0 meets its fixed 1,
// while mx is mixed and compares text, so ' ab' misses 'ab'.
const std::string kElements = R"(
  <xs:element name='g'/>
  <xs:element name='s' type='xs:string'/>
  <xs:element name='e'><xs:complexType/></xs:element>
  <xs:element name='n' nillable='true'><xs:complexType><xs:sequence>
    <xs:element ref='g' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>
  <xs:element name='ne' nillable='true'><xs:complexType/></xs:element>
  <xs:element name='ns' type='xs:string' nillable='true'/>
  <xs:element name='nf' type='xs:string' nillable='true' fixed='v'/>
  <xs:element name='req'><xs:complexType><xs:sequence><xs:element ref='g'/></xs:sequence>
    </xs:complexType></xs:element>
  <xs:element name='nreq' nillable='true'><xs:complexType><xs:sequence><xs:element ref='g'/>
    </xs:sequence></xs:complexType></xs:element>
  <xs:complexType name='B'><xs:sequence><xs:element ref='g' minOccurs='0'/></xs:sequence>
    </xs:complexType>
  <xs:complexType name='D'><xs:complexContent><xs:extension base='B'/></xs:complexContent>
    </xs:complexType>
  <xs:complexType name='O'><xs:sequence/></xs:complexType>
  <xs:element name='b' type='B'/>
  <xs:element name='bb' type='B' block='extension'/>
  <xs:complexType name='A' abstract='true'/>
  <xs:element name='abs' type='A' abstract='true'/>
  <xs:element name='lx'><xs:complexType><xs:sequence>
    <xs:any processContents='lax' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>
    </xs:complexType></xs:element>
  <xs:element name='st'><xs:complexType><xs:sequence>
    <xs:any processContents='strict' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>
    </xs:complexType></xs:element>
  <xs:element name='sk'><xs:complexType><xs:sequence>
    <xs:any processContents='skip' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>
    </xs:complexType></xs:element>
  <xs:element name='d' type='xs:int' default='5'/>
  <xs:element name='fx' type='xs:decimal' fixed='1'/>
  <xs:element name='mx' fixed='ab'><xs:complexType mixed='true'><xs:sequence>
    <xs:element ref='g' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>
  <xs:element name='dx' default='v'/>
  <xs:element name='qn' type='xs:QName'/>
  <xs:element name='rep'><xs:complexType><xs:sequence>
    <xs:element name='p' maxOccurs='unbounded'><xs:complexType><xs:sequence>
      <xs:element ref='g' maxOccurs='2'/><xs:element ref='s' minOccurs='0'/></xs:sequence>
    </xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element>
)";

class ElementCases : public ::testing::TestWithParam<ValidationCase> {};

// googletest makes a separate test of each row in the suite below, so one failing row does not
// hide the others. The suffix of each test name comes from case_name; googletest wants these
// suffixes unique within the suite and made of letters, digits and underscores.
TEST_P(ElementCases, Validate) { run_case(GetParam()); }

// Ties a row to kElements, so a row needs only its instance and outcome. An empty expected list
// means that no diagnostic may appear. The default root_validity of -1 can equal no real result,
// because RunOutcome keeps the validity in an unsigned byte; the rows below all give 1 or 2
// instead. Only a row that depends on XSD 1.1 has to pass the version.
ValidationCase row(const char* name, std::string instance, std::vector<std::string> expected,
                   int root_validity = -1, XsdVersion version = XsdVersion::V1_0) {
  return ValidationCase{name,    kElements, std::move(instance), std::move(expected), root_validity,
                        version, ""};
}

// The number after the texts is the root's validity, 1 for valid and 2 for invalid. A diagnostic
// further down need not lower it: in lax_child_errors_stay_with_it the text in e is reported, yet
// lx keeps 1, whereas the undeclared child of the strict st makes it 2. In
// refusals_remembered_per_state, p takes g once or twice and then an optional s. The first p thus
// refuses both u elements and the third g, while the second refuses u at its start and still takes
// g, g and s. Each refused u yields two texts, as it is also undeclared.
INSTANTIATE_TEST_SUITE_P(
    Elements, ElementCases,
    ::testing::Values(
        // --- element start ---
        row("child_of_simple_content", "<s><g/></s>",
            {"[cvc-complex-type.2.4] Element 'g' is not allowed at this position in the content "
             "model (/s)"},
            2),
        row("undeclared_child_of_empty_content", "<e><u><g/></u></e>",
            {"[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/e)",
             "[cvc-elt.1] Element 'u' is not declared (/e/u)"},
            2),
        // A name is quoted as input is: 64 bytes, then "…".
        row("long_undeclared_name_quoted_in_part", "<e><" + std::string(70, 'u') + "/></e>",
            {"[cvc-complex-type.2.4] Element '" + std::string(64, 'u') +
                 "…' is not allowed at this position in the content model (/e)",
             "[cvc-elt.1] Element '" + std::string(64, 'u') + "…' is not declared (/e/" +
                 std::string(70, 'u') + ")"},
            2),
        // A refused child leaves the model where it was, also when the refusal is remembered
        // from an earlier one: the same wrong child at the start, between and after steps.
        row("refused_children_leave_the_model_where_it_was", "<req><u/><u/><g/></req>",
            {"[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/req)",
             "[cvc-elt.1] Element 'u' is not declared (/req/u)",
             "[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/req)",
             "[cvc-elt.1] Element 'u' is not declared (/req/u)"},
            2),
        row("refusals_remembered_per_state",
            "<rep><p><g/><u/><g/><u/><g/></p><p><u/><g/><g/><s>x</s></p></rep>",
            {"[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-elt.1] Element 'u' is not declared (/rep/p/u)",
             "[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-elt.1] Element 'u' is not declared (/rep/p/u)",
             "[cvc-complex-type.2.4] Element 'g' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-complex-type.2.4] Element 'u' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-elt.1] Element 'u' is not declared (/rep/p/u)"},
            2),
        row("children_of_a_nilled_element", with_xsi("<n", " xsi:nil='true'><g/><g/></n>"),
            {"[cvc-elt.3.2.1] Element 'n' is nilled (xsi:nil='true') but has child element "
             "content (/n)",
             "[cvc-elt.3.2.1] Element 'n' is nilled (xsi:nil='true') but has child element "
             "content (/n)"},
            2),
        row("nil_false_is_not_nilled", with_xsi("<n", " xsi:nil='false'><g/></n>"), {}, 1),
        row("nil_with_spaces_is_not_nilled", with_xsi("<n", " xsi:nil=' true'><g/></n>"), {}, 1),
        row("nil_one_is_nilled", with_xsi("<n", " xsi:nil='1'/>"), {}, 1),
        row("nil_on_a_declaration_not_nillable", with_xsi("<s", " xsi:nil='false'/>"),
            {"[cvc-elt.3.1] Element 's' is not nillable but xsi:nil was specified (/s)"}, 2),
        row("nilled_with_fixed_value", with_xsi("<nf", " xsi:nil='true'/>"),
            {"[cvc-elt.3.2.2] Element 'nf' has xsi:nil=\"true\" but its declaration has a fixed "
             "value (/nf)"},
            2),
        row("xsi_type_derived", with_xsi("<b", " xsi:type='D'/>"), {}, 1),
        row("xsi_type_not_derived", with_xsi("<b", " xsi:type='O'/>"),
            {"[cvc-elt.4.2] xsi:type 'O' does not derive from the declared type (/b)"}, 2),
        row("xsi_type_blocked", with_xsi("<bb", " xsi:type='D'/>"),
            {"[cvc-elt.4.3] xsi:type 'D' is not validly substitutable for the declared type "
             "(blocked by 'block' attribute) (/bb)"},
            2),
        row("xsi_type_unknown", with_xsi("<b", " xsi:type='Nope'/>"),
            {"[cvc-elt.4.1] Type 'Nope' specified in xsi:type is not declared (/b)"}, 2),
        row("xsi_type_unknown_reported_once_xsd11", with_xsi("<b", " xsi:type='Nope'/>"),
            {"[cvc-elt.4.1] Type 'Nope' specified in xsi:type is not declared (/b)"}, 2,
            XsdVersion::V1_1),
        row("xsi_type_around_xml_white_space", with_xsi("<b", " xsi:type='&#9;D&#10;'/>"), {}, 1),
        row("xsi_type_no_break_space_is_part_of_the_name",
            with_xsi("<b",
                     " xsi:type='\xC2\xA0"
                     "D'/>"),
            {"[cvc-elt.4.1] Invalid xsi:type value '\xC2\xA0"
             "D': Invalid QName syntax: '\xC2\xA0"
             "D' (/b)",
             "[cvc-datatype-valid] Invalid QName value '\xC2\xA0"
             "D': Invalid local name "
             "'\xC2\xA0"
             "D' (must be NCName) (/b)"},
            2),
        // The value is inserted as it is: its "{}" takes none of the later parts of the text.
        row("xsi_type_with_template_marker", with_xsi("<b", " xsi:type='{}'/>"),
            {"[cvc-elt.4.1] Invalid xsi:type value '{}': Invalid QName syntax: '{}' (/b)",
             "[cvc-datatype-valid] Invalid QName value '{}': Invalid local name '{}' (must be "
             "NCName) (/b)"},
            2),
        row("xsi_type_undeclared_prefix", with_xsi("<b", " xsi:type='p:D'/>"),
            {"[cvc-elt.4.1] Undeclared prefix 'p' in xsi:type value 'p:D' (/b)"}, 2),
        row("abstract_declaration_and_type", "<abs/>",
            {"[cvc-elt.2] Element 'abs' is abstract and cannot appear in instances (/abs)",
             "[cvc-type.2] Type 'A' is abstract and cannot be used to validate an element (/abs)"},
            2),
        row("undeclared_root", "<zz/>", {"[cvc-elt.1] Element 'zz' is not declared (/zz)"}, 2),
        row("undeclared_root_with_xsi_type", with_xsi("<zz", " xsi:type='B'><g/></zz>"), {}, 1),
        row("skipped_children_to_any_depth",
            with_xsi("<sk", "><x xsi:type='Nope' a='1'><y xsi:nil='true'><z/></y></x></sk>"), {},
            1),
        row("skipped_children_keep_checking_xsi_values",
            with_xsi("<sk", "><x xsi:nil='maybe'/></sk>"),
            {"[cvc-datatype-valid] Invalid boolean value 'maybe': Expected 'true', 'false', '1', "
             "or "
             "'0' (/sk/x)"},
            1),
        // --- text and end ---
        row("text_in_element_only", "<n>a b</n>",
            {"[cvc-complex-type.2.3] Element 'n' has element-only content but non-whitespace "
             "text was found (/n)"},
            2),
        row("text_in_nilled_empty_element", with_xsi("<ne", " xsi:nil='true'>x</ne>"),
            {"[cvc-complex-type.2.1] Element 'ne' has empty content type but text was found (/ne)",
             "[cvc-elt.3.2.1] Element 'ne' is nilled but has non-empty content (/ne)"},
            2),
        row("white_space_in_nilled_empty_element", with_xsi("<ne", " xsi:nil='true'> </ne>"),
            {"[cvc-complex-type.2.1] Element 'ne' has empty content type but text was found "
             "(/ne)"},
            2),
        row("white_space_in_nilled_simple_element", with_xsi("<ns", " xsi:nil='true'> </ns>"),
            {"[cvc-elt.3.2.1] Element 'ns' is nilled but has non-empty content (/ns)"}, 2),
        row("white_space_in_nilled_element_only", with_xsi("<n", " xsi:nil='true'> </n>"), {}, 1),
        row("content_ends_early", "<req/>",
            {"[cvc-complex-type.2.4] Element 'req' content model is incomplete: expected more "
             "child elements (/req)"},
            2),
        row("nilled_content_may_end_early", with_xsi("<nreq", " xsi:nil='true'/>"), {}, 1),
        row("lax_child_errors_stay_with_it", "<lx><u><e>x</e></u></lx>",
            {"[cvc-complex-type.2.1] Element 'e' has empty content type but text was found "
             "(/lx/u/e)"},
            1),
        row("strict_child_errors_reach_the_parent", "<st><u/></st>",
            {"[cvc-elt.1] Element 'u' is not declared (/st/u)"}, 2),
        // --- values ---
        row("default_of_an_empty_element", "<d/>", {}, 1),
        row("white_space_is_not_empty", "<d> </d>",
            {"[cvc-datatype-valid] Invalid int value ' ': cannot parse integer from empty string "
             "(/d)"},
            2),
        row("fixed_value_taken_when_empty", "<fx/>", {}, 1),
        row("fixed_value_equal_in_value", "<fx>1.0</fx>", {}, 1),
        row("fixed_value_differs", "<fx>2</fx>",
            {"[cvc-elt.5.2.2] Element 'fx' has fixed value '1' but actual value is '2' (/fx)"}, 2),
        row("mixed_fixed_same_text", "<mx>ab</mx>", {}, 1),
        row("mixed_fixed_other_text", "<mx> ab</mx>",
            {"[cvc-elt.5.2.2.2] Element 'mx' has fixed value 'ab' but actual value is ' ab' "
             "(/mx)"},
            2),
        row("mixed_fixed_with_child", "<mx><g/></mx>",
            {"[cvc-elt.5.2.2.1] Element 'mx' has fixed value 'ab' but contains element children "
             "(/mx)"},
            2),
        row("mixed_fixed_empty", "<mx/>", {}, 1),
        row("empty_under_element_only_xsi_type", with_xsi("<dx", " xsi:type='B'/>"),
            {"[cvc-elt.5.1.1] Element 'dx' is empty and takes its default value 'v', which is not "
             "a valid default for its xsi:type: a type whose content is neither simple nor mixed "
             "(/dx)"},
            2),
        row("qname_with_undeclared_prefix", "<qn>p:x</qn>",
            {"[cvc-datatype-valid.1.2.1] Element 'qn' has QName value 'p:x' with undeclared prefix "
             "'p' (/qn)"},
            2),
        row("qname_with_xml_prefix", "<qn>xml:lang</qn>", {}, 1),
        row("qname_without_prefix", "<qn>x</qn>", {}, 1),
        // The same model over and over, as an invoice's lines run it: each parent is stepped
        // from its own states, and a step refused once is refused again.
        row("repeated_model_steps_each_parent_anew",
            "<rep><p><g/><g/><s/></p><p><g/><g/><g/></p><p><g/><s/></p><p><s/><g/></p>"
            "<p><g/><g/><g/></p></rep>",
            {"[cvc-complex-type.2.4] Element 'g' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-complex-type.2.4] Element 's' is not allowed at this position in the content "
             "model (/rep/p)",
             "[cvc-complex-type.2.4] Element 'g' is not allowed at this position in the content "
             "model (/rep/p)"},
            2)),
    case_name);

// Covers the two moments at which a content model can run into the limit on counter
// configurations: while it is stepped through children, and while it is prepared before any
// instance is read. Both end the assessment with a single diagnostic, but with different codes.
TEST(Elements, ContentModelsOverTheirLimits) {
  // Each of the three nested sequences may repeat up to 1000 times, and every level, like a
  // itself, is optional. The counts can therefore advance without any element being read, and
  // their combinations run up to 1000 * 1000 * 1000, far beyond the 262144 allowed.
  const std::string loops =
      "<xs:sequence minOccurs='0' maxOccurs='1000'><xs:sequence minOccurs='0' "
      "maxOccurs='1000'><xs:sequence minOccurs='0' maxOccurs='1000'><xs:element name='a' "
      "minOccurs='0'/></xs:sequence></xs:sequence></xs:sequence>";
  // The position of the loops makes the difference. In lim a required x stands before them, so the
  // model can be prepared and the loops are reached only once x is read. In unprepared they stand
  // at the very start, so preparation already meets them. Both sit in one schema, which shows that
  // one unavailable model does not keep the other element from being assessed.
  BuiltSchema s = build_schema(
      {xsd("<xs:element name='lim'><xs:complexType><xs:sequence><xs:element name='x'/>" + loops +
           "</xs:sequence></xs:complexType></xs:element>"
           "<xs:element name='unprepared'><xs:complexType>" +
           loops + "</xs:complexType></xs:element>")});
  // A model that cannot be prepared is not a build error, so this has to hold even for unprepared.
  // The assertion must stop the test on failure, because build_schema then leaves set null and
  // validate dereferences it.
  ASSERT_TRUE(s.error.empty()) << s.error;
  // The count is one more than the maximum, so the work stops at the first configuration too many.
  // Both messages below embed this text.
  const std::string limit =
      "content-model execution limit exceeded: 262145 active counter configurations > 262144 "
      "allowed";
  RunOutcome at_step = validate(s, "<lim><x/><a/></lim>");
  // Comparing the whole list also proves that nothing is reported after the abort. The type is
  // shown as (anonymous) because the complex type is written inline, and the path is that of the
  // parent whose model is stepped, not of a child.
  EXPECT_EQ(at_step.texts(),
            (std::vector<std::string>{"[validation-resource-limit] Content model of element 'lim' "
                                      "(type (anonymous)) exceeded an execution limit — " +
                                      limit + "; assessment aborted (/lim)"}));
  // The limit also surfaces as a failure of the run, not just as a diagnostic. The assertion has
  // to come before the next line dereferences the optional.
  ASSERT_TRUE(at_step.run_error);
  EXPECT_TRUE(at_step.run_error->starts_with("end_validation failed: [validation-resource-limit]"));
  // The instance is empty and every particle is optional, so its content alone would be no reason
  // for an error; only the missing model is.
  RunOutcome at_start = validate(s, "<unprepared/>");
  // Unlike the text for lim, this one ends without a path and names the complex type instead of
  // the element.
  EXPECT_EQ(at_start.texts(),
            (std::vector<std::string>{"[validation-preparation-failed] Content model of complex "
                                      "type (anonymous) is unavailable: " +
                                      limit + "; assessment aborted"}));
}

// A constraint whose XPath cannot be compiled must not fail the instance, and it must not repeat
// its warning for each element that carries it.
TEST(Elements, IdentityConstraintThatDoesNotCompileWarnsOnce) {
  // The unique constraint belongs to k, which may repeat, so one instance can open its scope
  // several times. The selector is a plain 'i' here, so the schema builds normally.
  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='k' maxOccurs='unbounded'><xs:complexType><xs:sequence>
        <xs:element name='i' minOccurs='0' maxOccurs='unbounded'/></xs:sequence></xs:complexType>
        <xs:unique name='u'><xs:selector xpath='i'/><xs:field xpath='.'/></xs:unique>
      </xs:element></xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  // Replaces the selector after the build, so the bad XPath is first met during validation. The
  // assignment has to reach the stored definition, which requires the iteration to yield def as a
  // reference although the binding is plain auto; on a copy the selector would remain 'i' and the
  // expected warning would not come.
  for (auto [key, def] : s.set->identity_constraints) def.selector.xpath = "i[1]";
  // Two k elements open the scope of u twice, and each holds two i children, so a warning per
  // scope or per selected element would show up as a count above one.
  RunOutcome r = validate(s, "<r><k><i/><i/></k><k><i/><i/></k></r>");
  // The i elements have no declared type and so are xs:anyType, whose complex content a field of
  // '.' may not select. An empty list therefore also shows that the constraint was not applied.
  EXPECT_TRUE(r.diagnostics.empty());
  // Asserted rather than expected, since the next lines index the first warning.
  ASSERT_EQ(r.warnings.size(), 1u);
  // Positions count from zero: in "i[1]" the bracket is at 1.
  EXPECT_EQ(r.warnings[0].message,
            "Identity constraint 'u': XPath compilation failed: identity XPath lex error at "
            "position 1: predicates `[...]` are not allowed in identity-constraint XPath");
  EXPECT_EQ(r.warnings[0].code, "cvc-identity-constraint");
}

// The root assessed against a stipulated type or declaration, or laxly.
TEST(Elements, ValidationRootStipulations) {
  // T is a type without a global element of its own, and its child a is local to it. Only e can be
  // found as a global element, which is what the lax rows depend on.
  BuiltSchema s =
      build_schema({xsd("<xs:complexType name='T'><xs:sequence><xs:element name='a' type='xs:int'/>"
                        "</xs:sequence></xs:complexType><xs:element name='e' type='xs:int'/>")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  ValidationRoot type{ValidationRoot::Kind::Type, {}, {}};
  // The schema has no target namespace, hence nullopt. The name is interned in the set's own table
  // so that it can match the declarations there, and the result is dereferenced unchecked, so T
  // must stay declared above.
  type.type = *lookup_global_type(*s.set, std::nullopt, intern(s.set->name_table, "T"));
  ValidationRoot element{ValidationRoot::Kind::Element, {}, {}};
  element.element = *lookup_global_element(*s.set, std::nullopt, intern(s.set->name_table, "e"));
  const ValidationRoot lax{ValidationRoot::Kind::Lax, {}, {}};
  // Holds the stipulated root by value, so type and element must be completely filled in before
  // the rows are created.
  struct Row {
    const char* name;
    ValidationRoot root;
    const char* instance;
    std::vector<std::string> expected;
    int root_validity;
  };
  // With a type stipulated, the undeclared name anything draws no error, but T still governs its
  // children, so <a>x</a> fails as an int. With an element stipulated, r is faulted for its
  // differing name. A lax root gives 0 for the undeclared zz, without a diagnostic, whereas a
  // declared root is fully checked and can end at 2.
  const Row rows[] = {
      {"type_whatever_the_name", type, "<anything><a>1</a></anything>", {}, 1},
      {"type_governs_the_children",
       type,
       "<anything><a>x</a></anything>",
       {"[cvc-datatype-valid] Invalid int value 'x': invalid digit found in string "
        "(/anything/a)"},
       2},
      {"element_of_its_name", element, "<e>1</e>", {}, 1},
      {"element_of_another_name",
       element,
       "<r>1</r>",
       {"[cvc-elt.1] Element 'r' does not have the name of the element declaration stipulated "
        "for the validation root (/r)"},
       2},
      {"lax_undeclared_root", lax, "<zz><e>1</e></zz>", {}, 0},
      {"lax_declared_root",
       lax,
       "<e>x</e>",
       {"[cvc-datatype-valid] Invalid int value 'x': invalid digit found in string (/e)"},
       2},
  };
  for (const Row& r : rows) {
    // validate creates a fresh validator on each call, so the rows share only the built schema.
    // The options equal the default and are spelled out only to reach the root parameter behind
    // them.
    RunOutcome run = validate(s, r.instance, kOfficialOptions, r.root);
    EXPECT_EQ(run.texts(), r.expected) << r.name;
    // If the reader fails, validate leaves the validity at 255, which matches none of the rows.
    // The row name is printed because all rows run inside one test.
    EXPECT_EQ(run.root_validity, r.root_validity) << r.name;
  }
}

}  // namespace
}  // namespace corvel::testing
