/*
 * Checks lookups of global and built-in names, and the questions asked of type derivation: whether
 * one type derives from another while some methods are blocked, and whether QName or NOTATION can
 * be reached from a type. Tests set up a schema set through SchemaBuilder and query it directly,
 * with no build step, so base and member links must already be keys. Cyclic types are made by
 * patching a stored definition after its creation, and the queries on them must still end. The
 * larger tests are tables whose row name is printed on failure.
 */
#include "corvel/schema/schema_lookup.hpp"

#include <gtest/gtest.h>

#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Sets of blocked methods for the derivation checks. A step made by a blocked method refuses the
// derivation; kNone lets each step pass.
constexpr DerivationSet kNone{};
constexpr DerivationSet kRestriction{DerivationSet::kRestriction};
constexpr DerivationSet kExtension{DerivationSet::kExtension};
constexpr DerivationSet kList{DerivationSet::kList};

TEST(GlobalLookup, FindsByExpandedNameOnly) {
  SchemaBuilder sb("urn:a");
  SimpleTypeKey t = sb.restriction("T", sb.builtin("string"));
  SchemaSet& set = sb.set();
  EXPECT_EQ(lookup_global_type(set, sb.ns(), sb.name("T")), TypeKey::simple(t));
  // The name is not found without its namespace, nor below as an element: types and elements are
  // looked up separately.
  EXPECT_FALSE(lookup_global_type(set, std::nullopt, sb.name("T")));
  EXPECT_FALSE(lookup_global_type(set, sb.ns(), sb.name("U")));
  EXPECT_FALSE(lookup_global_element(set, sb.ns(), sb.name("T")));

  SchemaSet bare;  // no globals at all
  EXPECT_FALSE(lookup_global_group(bare, std::nullopt, 0));
}

TEST(BuiltinLookup, OnlyTheSchemaNamespaceNamesBuiltIns) {
  SchemaBuilder sb("urn:a");
  SchemaSet& set = sb.set();
  const BuiltinTypes& b = builtin_types(set);
  EXPECT_EQ(lookup_builtin_type(set, sb.xs("anyType")), TypeKey::complex(b.any_type));
  EXPECT_EQ(lookup_builtin_type(set, sb.xs("anySimpleType")), TypeKey::simple(b.any_simple_type));
  // anyAtomicType has a key, which the derivation tests use, but it cannot be reached by name. The
  // XSD 1.1 type dateTimeStamp is refused as well.
  EXPECT_FALSE(lookup_builtin_type(set, sb.xs("anyAtomicType")));
  EXPECT_FALSE(lookup_builtin_type(set, QName{sb.ns(), sb.name("string")}));
  EXPECT_FALSE(lookup_builtin_type(set, QName{std::nullopt, sb.name("string")}));
  EXPECT_FALSE(lookup_builtin_type(set, sb.xs("dateTimeStamp")));
}

TEST(BuiltinBase, FollowsTheFixedTable) {
  SchemaBuilder sb;
  const BuiltinTypes& b = builtin_types(sb.set());
  struct Case {
    const char* type;
    const char* base;  // nullptr: none
  };
  // Rows give the direct base. The list type NMTOKENS goes straight to anySimpleType, as the
  // primitives string and QName do, and anySimpleType ends the chain with no value.
  const Case cases[] = {
      {"unsignedByte", "unsignedShort"},
      {"positiveInteger", "nonNegativeInteger"},
      {"ID", "NCName"},
      {"language", "token"},
      {"integer", "decimal"},
      {"string", "anySimpleType"},
      {"QName", "anySimpleType"},
      {"NMTOKENS", "anySimpleType"},
      {"anySimpleType", nullptr},
  };
  for (const Case& c : cases) {
    auto base = builtin_base_type(b, sb.builtin(c.type));
    if (c.base == nullptr) {
      EXPECT_FALSE(base) << c.type;
    } else {
      EXPECT_EQ(base, sb.builtin(c.base)) << c.type;
    }
  }
  EXPECT_EQ(builtin_base_type(b, b.day_time_duration), sb.builtin("duration"));
  EXPECT_EQ(builtin_base_type(b, b.untyped_atomic), b.any_atomic_type);
  EXPECT_FALSE(builtin_base_type(b, SimpleTypeKey{1000, 1}));  // not a built-in
}

TEST(Derivation, SimpleTypes) {
  SchemaBuilder sb;
  SimpleTypeKey str = sb.builtin("string");
  SimpleTypeKey i = sb.builtin("int");
  SimpleTypeKey code = sb.restriction("Code", sb.builtin("token"));
  SimpleTypeKey codes = sb.list_of("Codes", code);
  SimpleTypeKey u = sb.union_of("IntOrDate", {i, sb.builtin("date")});
  // Two types that are each other's base: every walk ends.
  SimpleTypeKey a = sb.restriction("A", str);
  SimpleTypeKey c = sb.restriction("C", a);
  // restriction() needs an existing key as base, so the cycle is closed by patching: C was made
  // from A, and A now points to C.
  sb.set().simple_types.get(a)->base_type = TypeKey::simple(c);
  SchemaSet& set = sb.set();
  const BuiltinTypes& b = builtin_types(set);

  struct Case {
    const char* name;
    SimpleTypeKey d, b;
    DerivationSet blocked;
    bool via, from;
  };
  // via honours the blocked set and accepts a union through its members; from does neither. Code
  // reaches string by restrictions, so blocking them makes via false and leaves from true. A type
  // derives from itself even then, as no step is taken. short has the base int, a member of
  // IntOrDate, so via is true and from false. Codes reaches anySimpleType by a list step, which
  // kList blocks.
  const Case cases[] = {
      {"itself", code, code, kRestriction, true, true},
      {"user type from string", code, str, kNone, true, true},
      {"restriction blocked", code, str, kRestriction, false, true},
      {"int from anyAtomicType", i, b.any_atomic_type, kNone, true, true},
      {"user atomic from anyAtomicType", code, b.any_atomic_type, kNone, true, true},
      {"list not from anyAtomicType", codes, b.any_atomic_type, kNone, false, false},
      {"anySimpleType not from anyAtomicType", b.any_simple_type, b.any_atomic_type, kNone, false,
       false},
      {"list from anySimpleType", codes, b.any_simple_type, kNone, true, true},
      {"list blocked", codes, b.any_simple_type, kList, false, true},
      {"short through a union's member", sb.builtin("short"), u, kNone, true, false},
      {"cycle ends", a, sb.builtin("decimal"), kNone, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(is_simple_type_derived_via(set, k.d, k.b, k.blocked), k.via) << k.name;
    EXPECT_EQ(is_simple_type_derived_from(set, k.d, k.b), k.from) << k.name;
  }
}

TEST(Derivation, AnyTypeAndComplexTypes) {
  SchemaBuilder sb;
  SchemaSet& set = sb.set();
  const BuiltinTypes& b = builtin_types(set);
  TypeKey any = TypeKey::complex(b.any_type);
  TypeKey str = TypeKey::simple(sb.builtin("string"));
  ComplexTypeKey base = sb.complex_on("Base", any, DerivationMethod::Restriction);
  ComplexTypeKey ext = sb.complex_on("Ext", TypeKey::complex(base), DerivationMethod::Extension);
  ComplexTypeKey with_text = sb.complex_on("Text", str, DerivationMethod::Extension);
  // A complex type whose base chain returns to itself.
  ComplexTypeKey loop = sb.complex_on("Loop", any, DerivationMethod::Restriction);
  // The type must exist before its key can serve as its own base, so the link is changed after
  // creation.
  set.complex_types.get(loop)->base_type = TypeKey::complex(loop);

  struct Case {
    const char* name;
    TypeKey d, b;
    DerivationSet blocked;
    bool expected;
  };
  // Blocking applies along the whole path: Ext extends Base, which restricts anyType, so blocking
  // restriction refuses Ext from anyType although its own step is an extension. Text reaches
  // anySimpleType in two steps, through string.
  const Case cases[] = {
      {"string from anyType", str, any, kNone, true},
      {"string from anyType, restriction blocked", str, any, kRestriction, false},
      {"extension from its base", TypeKey::complex(ext), TypeKey::complex(base), kNone, true},
      {"extension blocked", TypeKey::complex(ext), TypeKey::complex(base), kExtension, false},
      {"extension from anyType, restriction blocked", TypeKey::complex(ext), any, kRestriction,
       false},
      {"base from its extension", TypeKey::complex(base), TypeKey::complex(ext), kNone, false},
      {"simple content from string", TypeKey::complex(with_text), str, kNone, true},
      {"simple content from anySimpleType", TypeKey::complex(with_text),
       TypeKey::simple(b.any_simple_type), kNone, true},
      {"simple not from a complex type", str, TypeKey::complex(base), kNone, false},
      {"loop ends", TypeKey::complex(loop), TypeKey::complex(base), kNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_type_derived_from(set, c.d, c.b, c.blocked), c.expected) << c.name;
  }
}

TEST(QNameOrNotation, ThroughSimpleContentListsAndUnions) {
  SchemaBuilder sb;
  SchemaSet& set = sb.set();
  SimpleTypeKey qname = sb.builtin("QName");
  SimpleTypeKey my_qname = sb.restriction("MyQName", qname);
  SimpleTypeKey names = sb.list_of("Names", my_qname);
  SimpleTypeKey mixed = sb.union_of("Mixed", {sb.builtin("int"), sb.builtin("NOTATION")});
  ComplexTypeKey ext_q = sb.complex_on("ExtQ", TypeKey::simple(qname), DerivationMethod::Extension);
  // No simple_content_type: the base's applies.
  ComplexTypeKey over = sb.complex_on("Over", TypeKey::complex(ext_q), DerivationMethod::Extension);
  ComplexTypeKey self = sb.complex_on("Self", TypeKey::simple(qname), DerivationMethod::Extension);
  // Self starts on QName, but from here on its base is itself, so no simple type can be reached
  // and the answer is false.
  set.complex_types.get(self)->base_type = TypeKey::complex(self);

  struct Case {
    const char* name;
    TypeKey type;
    bool expected;
  };
  // A list is followed to its item type and then along that type's bases: Names, MyQName, QName.
  // For a union one matching member is enough, here NOTATION next to int.
  const Case cases[] = {
      {"QName", TypeKey::simple(qname), true},
      {"restriction of QName", TypeKey::simple(my_qname), true},
      {"list of it", TypeKey::simple(names), true},
      {"union with NOTATION", TypeKey::simple(mixed), true},
      {"string", TypeKey::simple(sb.builtin("string")), false},
      {"complex over a QName extension", TypeKey::complex(over), true},
      {"complex based on itself", TypeKey::complex(self), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_qname_or_notation_type(c.type, set), c.expected) << c.name;
}

TEST(Derivation, UnionListingItselfEnds) {
  SchemaBuilder sb;
  SimpleTypeKey u = sb.union_of("U", {sb.builtin("int")});
  sb.set().simple_types.get(u)->member_types.push_back(TypeKey::simple(u));
  // date does not derive from int, so the walk comes to the self-reference and must stop there
  // with false. short is settled by the int member.
  EXPECT_FALSE(is_simple_type_derived_via(sb.set(), sb.builtin("date"), u, kNone));
  EXPECT_TRUE(is_simple_type_derived_via(sb.set(), sb.builtin("short"), u, kNone));
}

}  // namespace
}  // namespace corvel
