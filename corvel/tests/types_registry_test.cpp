// Built-in type codes, local names and the datatype registry.
#include <gtest/gtest.h>

#include "corvel/types/datatype.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {
namespace {

TEST(BuiltInTypes, LocalNamesRoundTripForEveryNamedCode) {
  // Codes below 10 have no local name. The code is printed as an int because a uint8_t would be
  // streamed as a character.
  for (std::uint8_t c = 0; c < 10; ++c) EXPECT_FALSE(builtin_local_name(BuiltInType(c))) << int(c);
  for (std::uint8_t c = 10; c < kBuiltinTypeCount; ++c) {
    const auto name = builtin_local_name(BuiltInType(c));
    ASSERT_TRUE(name) << int(c);
    // Going back from name to code also proves the names distinct: if two codes shared one, the
    // lookup could return only one of them and the other would fail here.
    EXPECT_EQ(builtin_from_local_name(*name), BuiltInType(c)) << *name;
  }
  EXPECT_EQ(*builtin_local_name(BuiltInType::AnyType), "anyType");
  EXPECT_EQ(*builtin_local_name(BuiltInType::Error), "error");
}

TEST(BuiltInTypes, LookupByNameIsExact) {
  // An unknown name gives the NoBuiltIn code, unlike the lookup from code to name, which can come
  // back empty. Letter case matters, so "anytype" is not found although "anyType" is a name.
  EXPECT_EQ(builtin_from_local_name(""), BuiltInType::NoBuiltIn);
  EXPECT_EQ(builtin_from_local_name("anytype"), BuiltInType::NoBuiltIn);
  EXPECT_EQ(builtin_from_local_name("NMTOKENS"), BuiltInType::NmTokens);
  EXPECT_EQ(builtin_from_local_name("gMonthDay"), BuiltInType::GMonthDay);
  EXPECT_EQ(builtin_from_local_name("nonNegativeInteger"), BuiltInType::NonNegativeInteger);
}

TEST(Registry, HoldsExactlyTheFortyEightDatatypes) {
  for (std::uint8_t c = 0; c < kBuiltinTypeCount; ++c) {
    const Datatype* dt = datatype_for(BuiltInType(c));
    // The range from 13 to 60, both ends included, makes 48 codes. Codes 10 to 12 have names but
    // no datatype, so having a name does not guarantee a registry entry and callers must expect a
    // null pointer.
    if (c >= 13 && c <= 60) {
      ASSERT_NE(dt, nullptr) << int(c);
      // Comparing the stored code and name with the index catches an entry registered in the wrong
      // place, which a null check alone would miss.
      EXPECT_EQ(dt->type_code(), BuiltInType(c));
      EXPECT_EQ(dt->name(), *builtin_local_name(BuiltInType(c)));
    } else {
      EXPECT_EQ(dt, nullptr) << int(c);
    }
  }
}

TEST(Registry, PrimitiveAndWhiteSpaceClassification) {
  // A derived type reports the primitive at the root of its derivation: unsignedByte gives Decimal
  // and dayTimeDuration gives Duration. List types such as NMTOKENS are classed under String.
  // White space is set per type and not by the primitive, since the String rows cover Preserve,
  // Replace and Collapse.
  struct Row {
    BuiltInType type;
    Primitive primitive;
    WhiteSpace white_space;
  } rows[] = {
      {BuiltInType::NmTokens, Primitive::String, WhiteSpace::Collapse},
      {BuiltInType::IdRefs, Primitive::String, WhiteSpace::Collapse},
      {BuiltInType::Integer, Primitive::Decimal, WhiteSpace::Collapse},
      {BuiltInType::UnsignedByte, Primitive::Decimal, WhiteSpace::Collapse},
      {BuiltInType::DateTimeStamp, Primitive::DateTime, WhiteSpace::Collapse},
      {BuiltInType::DayTimeDuration, Primitive::Duration, WhiteSpace::Collapse},
      {BuiltInType::String, Primitive::String, WhiteSpace::Preserve},
      {BuiltInType::UntypedAtomic, Primitive::String, WhiteSpace::Preserve},
      {BuiltInType::NormalizedString, Primitive::String, WhiteSpace::Replace},
  };
  for (const auto& r : rows) {
    const Datatype* dt = datatype_for(r.type);
    EXPECT_EQ(dt->primitive(), r.primitive) << dt->name();
    EXPECT_EQ(dt->white_space(), r.white_space) << dt->name();
  }
}

TEST(Registry, FacetApplicability) {
  // Applicability is a separate question from the mode a type uses: white_space() returns a mode
  // for a datatype even where the whiteSpace facet may not be set on it.
  EXPECT_FALSE(datatype_for(BuiltInType::Boolean)->facet_applicable("whiteSpace"));
  EXPECT_FALSE(datatype_for(BuiltInType::AnyUri)->facet_applicable("whiteSpace"));
  EXPECT_FALSE(datatype_for(BuiltInType::UntypedAtomic)->facet_applicable("length"));
  EXPECT_TRUE(datatype_for(BuiltInType::GDay)->facet_applicable("explicitTimezone"));
  EXPECT_FALSE(datatype_for(BuiltInType::Duration)->facet_applicable("explicitTimezone"));
  // Short accepts totalDigits as part of the decimal family, while Double has no such facet
  // although it is numeric too.
  EXPECT_TRUE(datatype_for(BuiltInType::Short)->facet_applicable("totalDigits"));
  EXPECT_FALSE(datatype_for(BuiltInType::Double)->facet_applicable("totalDigits"));
}

TEST(ValueErrors, DisplayTextsAndCodes) {
  // The message uses the spelling of the enumerators, "Decimal", and not the schema's local name
  // "decimal".
  EXPECT_EQ(to_string(ValueError::type_mismatch(BuiltInType::Decimal, BuiltInType::String)),
            "Type error: expected Decimal, got String");
  // The arguments are the facet's name, the fixed value and the value that tried to replace it, in
  // that order. The last two are both strings, so swapping them would still compile.
  EXPECT_EQ(to_string(FacetViolation::fixed_override("maxLength", "5", "6")),
            "fixed facet violation: cannot override fixed maxLength value '5' with '6'");
  // Derivation, conflict and fixed-override violations share one code, so only the display text
  // can tell them apart.
  EXPECT_EQ(facet_violation_code(FacetViolation::derivation("x")), "cos-st-restricts");
  EXPECT_EQ(facet_violation_code(FacetViolation::conflict("x")), "cos-st-restricts");
  EXPECT_EQ(facet_violation_code(FacetViolation::fixed_override("a", "b", "c")),
            "cos-st-restricts");
  EXPECT_EQ(facet_violation_code(FacetViolation::invalid_pattern("[", "missing ]")),
            "cvc-pattern-valid");
  EXPECT_EQ(facet_violation_code(FacetViolation::not_applicable("length", "boolean")),
            "cos-applicable-facets");
  // A value error that wraps a facet violation reports the code of that violation. An out-of-range
  // value carries none and gets the general datatype code.
  EXPECT_EQ(facet_violation_code(ValueError::facet_error(FacetViolation::enumeration("x"))),
            "cvc-enumeration-valid");
  EXPECT_EQ(facet_violation_code(ValueError::out_of_range("-1", "positiveInteger")),
            "cvc-datatype-valid");
}

}  // namespace
}  // namespace corvel
