// Attribute values against their declarations: prohibited uses, qualified local attributes,
// fixed values compared in the value space of their type, ID lists, ENTITY values, and the
// capacity warnings of decimals and seconds.
#include <gtest/gtest.h>

#include "validation_cases.hpp"

namespace corvel::testing {
namespace {

// Carries one ValidationCase per run as the test parameter, so a new case needs just a new row in
// the list of values below.
class ValueCases : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValueCases, Validate) { run_case(GetParam()); }

// Type B gives a restriction two different attributes to prohibit: 'a' is a plain int, while 'b'
// also has the fixed value 3.
const std::string kBase =
    "<xs:complexType name='B'><xs:attribute name='a' type='xs:int'/>"
    "<xs:attribute name='b' type='xs:int' fixed='3'/></xs:complexType>";

// Puts the given attribute uses into type R, a restriction of B, and declares the root element r
// with that type. What uses leaves out is inherited from B, so a row names just the attribute it
// changes. The view is copied into a std::string because the chain of + needs one.
std::string restricted(std::string_view uses) {
  return kBase + "<xs:complexType name='R'><xs:complexContent><xs:restriction base='B'>" +
         std::string(uses) +
         "</xs:restriction></xs:complexContent></xs:complexType><xs:element name='r' type='R'/>";
}

// Spelled out in full because the rows depend on targetNamespace and attributeFormDefault. 'a'
// follows the qualified default and must be written t:a, while form='unqualified' on 'u' overrides
// that default and keeps it without a prefix.
const std::string kQualified =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
    "xmlns:t='urn:t' attributeFormDefault='qualified'><xs:element name='r'><xs:complexType>"
    "<xs:attribute name='a'/><xs:attribute name='u' form='unqualified'/></xs:complexType>"
    "</xs:element></xs:schema>";

// Each attribute compares its fixed value in another way. 'n' has no type, so the spaces in ' x '
// count; 'q' binds its prefix on its own declaration, so an instance may reach urn:p through
// another one; 'd' and 's' share the text 1.0 but differ in type.
const std::string kFixed =
    "<xs:element name='r'><xs:complexType><xs:attribute name='n' fixed=' x '/>"
    "<xs:attribute name='i' type='xs:int' fixed='1'/>"
    "<xs:attribute name='q' type='xs:QName' fixed='p:x' xmlns:p='urn:p'/>"
    "<xs:attribute name='d' type='xs:decimal' fixed='1.0'/>"
    "<xs:attribute name='s' type='xs:string' fixed='1.0'/></xs:complexType></xs:element>";

// One element holds the list of IDs and the IDREFS, so a single instance can both declare IDs and
// refer to them.
const std::string kIds =
    "<xs:simpleType name='L'><xs:list itemType='xs:ID'/></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:attribute name='l' type='L'/>"
    "<xs:attribute name='e' type='xs:ENTITY'/><xs:attribute name='rs' type='xs:IDREFS'/>"
    "</xs:complexType></xs:element>";

// The version defaults to XSD 1.0, so a row names one only to get 1.1. In the rows below,
// root_validity is 1 where no message is expected and 2 where there is at least one.
ValidationCase row(const char* name, std::string schema, std::string instance,
                   std::vector<std::string> expected, int root_validity,
                   XsdVersion version = XsdVersion::V1_0) {
  // The braces fill the fields by position, so this order has to follow the declaration of
  // ValidationCase.
  return ValidationCase{
      name, std::move(schema), std::move(instance), std::move(expected), root_validity, version,
      ""};
}

// Several rows work in pairs. '1.00' matches the fixed 1.0 as a decimal but not as a string; l='x
// x' is a duplicate ID under 1.0 and accepted under 1.1; swapping the prefixes of 'a' and 'u'
// turns a valid element into two errors. For i='z' both the type error and the fixed value error
// are expected. In the last row the two spaces of 'a  b' must separate just a and b, the IDs that
// l declares.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueCases,
    ::testing::Values(
        row("prohibited_by_restriction", restricted("<xs:attribute name='a' use='prohibited'/>"),
            "<r a='1'/>", {"[cvc-complex-type.3.2.2] Attribute 'a' is prohibited (/r)"}, 2),
        row("prohibited_with_fixed_accepted_xsd10",
            restricted("<xs:attribute name='b' use='prohibited' fixed='3'/>"), "<r b='3'/>", {}, 1),
        row("qualified_local_attributes", kQualified, "<t:r xmlns:t='urn:t' t:a='1' u='2'/>", {},
            1),
        row("qualified_local_attributes_swapped", kQualified,
            "<t:r xmlns:t='urn:t' a='1' t:u='2'/>",
            {"[cvc-complex-type.3.2.2] Attribute 'a' is not allowed for this element (/r)",
             "[cvc-complex-type.3.2.2] Attribute 'u' is not allowed for this element (/r)"},
            2),
        row("untyped_fixed_compares_bytes", xsd(kFixed), "<r n='x'/>",
            {"[cvc-attribute.4] Attribute 'n' has fixed value ' x ' but got 'x' (/r)"}, 2),
        row("invalid_value_and_fixed_value", xsd(kFixed), "<r i='z'/>",
            {"[cvc-datatype-valid] Invalid int value 'z': invalid digit found in string (/r)",
             "[cvc-attribute.4] Attribute 'i' has fixed value '1' but got 'z' (/r)"},
            2),
        row("fixed_qname_through_another_prefix", xsd(kFixed), "<r xmlns:o='urn:p' q='o:x'/>", {},
            1),
        row("fixed_decimal_in_value_space_string_by_text", xsd(kFixed), "<r d='1.00' s='1.00'/>",
            {"[cvc-attribute.4] Attribute 's' has fixed value '1.0' but got '1.00' (/r)"}, 2),
        row("id_list_repeats_token_xsd10", xsd(kIds), "<r l='x x'/>",
            {"[cvc-id.2] Duplicate ID value 'x' (/r)"}, 2),
        row("id_list_repeats_token_xsd11", xsd(kIds), "<r l='x x'/>", {}, 1, XsdVersion::V1_1),
        row("entity_never_reported", xsd(kIds), "<r e='foo'/>", {}, 1),
        row("idrefs_split_at_runs_of_spaces", xsd(kIds), "<r l='a b' rs='a  b'/>", {}, 1)),
    case_name);

// Values this implementation holds only in part are valid and noted once per attribute.
TEST(Values, CapacityWarnings) {
  const std::string d40 = "1234567890123456789012345678901234567890";
  struct Row {
    const char* name;
    std::string instance;
    std::vector<std::string> codes;
  };
  // The two rows for seconds sit on either side of the limit: 27 zeros and a 1 make 28 digits and
  // no warning, 28 zeros and a 1 make 29 and one warning. The final 1 keeps the last digit
  // significant. Three large decimals in one list still give a single code.
  const Row rows[] = {
      {"decimal_of_40_digits", "<r d='" + d40 + "'/>", {"xs-decimal-capacity"}},
      {"list_of_three_such_decimals",
       "<r l='" + d40 + " " + d40 + " " + d40 + "'/>",
       {"xs-decimal-capacity"}},
      {"seconds_with_29_fraction_digits",
       "<r t='2020-01-01T00:00:00." + std::string(28, '0') + "1'/>",
       {"xs-seconds-capacity"}},
      {"seconds_with_28_fraction_digits",
       "<r t='2020-01-01T00:00:00." + std::string(27, '0') + "1'/>",
       {}},
  };
  BuiltSchema s = build_schema(
      {xsd("<xs:simpleType name='DL'><xs:list itemType='xs:decimal'/></xs:simpleType>"
           "<xs:element name='r'><xs:complexType><xs:attribute name='d' type='xs:decimal'/>"
           "<xs:attribute name='l' type='DL'/><xs:attribute name='t' type='xs:dateTime'/>"
           "</xs:complexType></xs:element>")});
  // Stops here if the schema was not built, since each row below validates against it.
  ASSERT_TRUE(s.error.empty()) << s.error;
  for (const Row& r : rows) {
    RunOutcome run = validate(s, r.instance);
    // A capacity overrun must stay a warning: no diagnostic appears and the root remains valid.
    EXPECT_TRUE(run.diagnostics.empty()) << r.name;
    EXPECT_EQ(run.root_validity, 1) << r.name;
    std::vector<std::string> codes;
    for (const auto& w : run.warnings) codes.emplace_back(w.code);
    // Comparing whole vectors also catches a repeated or unexpected warning, not just a missing
    // one.
    EXPECT_EQ(codes, r.codes) << r.name;
  }
}

}  // namespace
}  // namespace corvel::testing
