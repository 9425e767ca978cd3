// The derivation phase: dependency order of types, attribute-group cycles, and the simple
// type rules.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Folds the build result into "ok" or the full error text. The tests in the second namespace block
// below use it too, since both blocks belong to the same unnamed namespace.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

// The base is given by name and not by key, so it may refer to a type that is added later. The
// cyclic shapes depend on this, because their first type names one that does not exist yet.
SimpleTypeKey named_restriction(SchemaBuilder& sb, std::string_view name, QName base) {
  SimpleTypeDef d;
  d.base_ref = base;
  return sb.simple(name, std::move(d));
}

TEST(TypeDependencies, CyclesAreReportedWithTheirKeys) {
  struct Case {
    const char* name;
    int shape;
    const char* expected;
  };
  // User types take the slots after the 49 built-ins and the list of anyURI.
  const Case cases[] = {
      {"restrictions of built-ins", 0, "ok"},
      {"each other's base", 1,
       "Schema structural error: Circular type dependency detected: "
       "Simple(SimpleTypeKey(50v1)) -> Simple(SimpleTypeKey(51v1)) -> "
       "Simple(SimpleTypeKey(50v1)) (constraint: ct-props-correct.3)"},
      {"union of itself", 2,
       "Schema structural error: Circular type dependency detected: "
       "Simple(SimpleTypeKey(50v1)) -> Simple(SimpleTypeKey(50v1)) (constraint: "
       "ct-props-correct.3)"},
      {"behind a cycle", 3,
       "Schema structural error: Circular type dependency detected: "
       "Simple(SimpleTypeKey(51v1)) -> Simple(SimpleTypeKey(52v1)) -> "
       "Simple(SimpleTypeKey(51v1)) (constraint: ct-props-correct.3)"},
  };
  // The expected texts contain slot numbers, which follow the order of insertion into a new
  // builder: the first user type gets 50, the next 51. Reordering the calls in a shape, or adding
  // another type to it, changes the messages.
  for (const Case& c : cases) {
    SchemaBuilder sb;
    switch (c.shape) {
      case 0:
        named_restriction(sb, "A", sb.xs("string"));
        named_restriction(sb, "B", sb.xs("int"));
        break;
      case 1:
        // A takes slot 50 and B slot 51, so the chain reads 50, 51, 50. The first key is repeated
        // at the end to show where the loop closes.
        named_restriction(sb, "A", sb.q("B"));
        named_restriction(sb, "B", sb.q("A"));
        break;
      case 2: {
        SimpleTypeDef u;
        u.variety = Variety::Union;
        // The loop runs through a member type and not through a base, so member references must
        // count as dependencies too. With a single type the chain is just 50 to 50.
        u.member_refs = {sb.q("U")};
        sb.simple("U", std::move(u));
        break;
      }
      case 3:
        // Outside takes slot 50 and leads into the loop without being part of it. The message must
        // name only 51 and 52, so the path that led to the loop has to be cut off before
        // reporting.
        named_restriction(sb, "Outside", sb.q("A"));
        named_restriction(sb, "A", sb.q("B"));
        named_restriction(sb, "B", sb.q("A"));
        break;
    }
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

// Stores the group and then registers it by name. The references may name groups that are added
// later, or the group itself.
AttributeGroupKey attribute_group(SchemaBuilder& sb, std::string_view name, std::vector<QName> refs,
                                  std::optional<SourceRef> source) {
  AttributeGroupDef g;
  g.name = sb.name(name);
  g.attribute_group_refs = std::move(refs);
  g.source = source;
  AttributeGroupKey k = sb.set().attribute_groups.insert(std::move(g));
  // Insertion alone yields a key that no reference by name can find. The `std::nullopt` entry
  // holds the names without a target namespace, matching the document, which is created without
  // one.
  sb.set().globals[std::nullopt].attribute_groups[sb.name(name)] = k;
  return k;
}

TEST(AttributeGroupCycles, ByVersionAndDefaultAttributes) {
  struct Case {
    const char* name;
    XsdVersion version;
    bool self;
    bool default_attributes;
    const char* expected;
  };
  // The same A and B pair is used with both versions. It is an error in 1.0, while 1.1 accepts the
  // loop until `defaultAttributes` leads into it, and then the message says so.
  const Case cases[] = {
      {"1.0 pair", XsdVersion::V1_0, false, false,
       "Schema structural error at g.xsd:1:1: Circular attribute group reference detected "
       "(constraint: src-attribute_group)"},
      {"1.0 self", XsdVersion::V1_0, true, false,
       "Schema structural error at g.xsd:1:1: Circular attribute group reference detected "
       "(constraint: src-attribute_group)"},
      {"1.1 without defaultAttributes", XsdVersion::V1_1, false, false, "ok"},
      {"1.1 with defaultAttributes", XsdVersion::V1_1, false, true,
       "Schema structural error at g.xsd:1:1: Circular attribute group reference detected via "
       "defaultAttributes (constraint: src-attribute_group)"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    sb.set().xsd_version = c.version;
    DocumentId d = sb.document("g.xsd", std::nullopt, "<a/>\n<b/>");
    if (c.self) {
      attribute_group(sb, "A", {sb.q("A")}, SchemaBuilder::at(d, 0));
    } else {
      attribute_group(sb, "A", {sb.q("B")}, SchemaBuilder::at(d, 0));
      // Offset 5 is the start of the second line, after the four characters of "<a/>" and the
      // newline. B therefore sits at 2:1, and the expected 1:1 shows that the error is placed at
      // A.
      attribute_group(sb, "B", {sb.q("A")}, SchemaBuilder::at(d, 5));
    }
    // The attribute belongs to the document and not to a type, so the loop is reached although
    // this schema defines no complex type.
    if (c.default_attributes) sb.set().documents[d].default_attributes = sb.q("A");
    // The nesting check would find the loop first under a small limit; keep it out of the way.
    sb.set().max_depth = 0;
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// `facets` goes on the tested type "T" and `base_facets` on its base "B". The latter is read only
// when `base` is "B", and a null pointer in either leaves the facets empty.
struct FacetCase {
  const char* name;
  const char* base;  // a built-in, or "B" for the user base built by `base_facets`
  void (*facets)(SchemaBuilder&, FacetSet&);
  void (*base_facets)(SchemaBuilder&, FacetSet&);
  const char* expected;
};

// Keeps the bound as text. Rows can therefore give one number in two spellings, such as "10" and
// "10.0", and test that the build compares values.
BoundFacet bound(const char* text, bool fixed = false) { return BoundFacet{text, fixed, {}}; }
// Fills the list of values and the set of texts from the same input. The two must stay in step,
// since a value present in only one of them would describe two different enumerations.
EnumerationFacet enumeration(std::initializer_list<const char*> values) {
  EnumerationFacet e;
  for (const char* v : values) {
    EnumerationValue ev;
    ev.text = v;
    e.values.push_back(ev);
    e.texts.insert(v);
  }
  return e;
}

// Builds a restriction "T" of either a built-in or the user type "B". "B" is itself a restriction
// of xs:decimal, so bounds and enumerations on the two levels can be compared as numbers.
std::string run_facet_case(const FacetCase& c, XsdVersion version = XsdVersion::V1_0) {
  SchemaBuilder sb;
  sb.set().xsd_version = version;
  QName base = sb.xs(c.base);
  // The string_view makes this a comparison of characters; `==` on two `const char*` would compare
  // addresses. The name computed above as a built-in is replaced inside the branch.
  if (std::string_view(c.base) == "B") {
    SimpleTypeDef b;
    b.base_ref = sb.xs("decimal");
    if (c.base_facets) c.base_facets(sb, b.facets);
    sb.simple("B", std::move(b));
    base = sb.q("B");
  }
  SimpleTypeDef t;
  t.base_ref = base;
  if (c.facets) c.facets(sb, t.facets);
  sb.simple("T", std::move(t));
  return build_error(sb.set());
}

// Holds the part of the message shared by the rows of `LengthStepsAndWhiteSpace`, which list only
// what follows it. It names 'T', so the type under test must keep that name.
constexpr const char* kInvalid =
    "Schema structural error: Simple type 'T' has invalid restriction: ";

TEST(SimpleTypeRules, FacetApplicabilityAndNarrowing) {
  // The rows with base "B" set a facet on both levels. Equality is by value, so "10" repeats a
  // base maximum of "10.0", and "1.00" keeps a fixed "1". An inclusive 10 under an exclusive 10 is
  // refused although the numbers match, because it would admit 10 itself, which the base excludes.
  const FacetCase cases[] = {
      {"length on token", "token",
       [](SchemaBuilder&, FacetSet& f) {
         f.length = LengthFacet{3, false, {}};
       },
       nullptr, "ok"},
      {"totalDigits on integer", "integer",
       [](SchemaBuilder&, FacetSet& f) {
         f.total_digits = DigitsFacet{5, false, {}};
       },
       nullptr, "ok"},
      {"whiteSpace preserve on boolean", "boolean",
       [](SchemaBuilder&, FacetSet& f) {
         f.white_space = WhiteSpaceFacet{WhiteSpace::Preserve, false, {}};
       },
       nullptr,
       "Schema structural error: Atomic type 'T' has inapplicable facet(s) for primitive "
       "'boolean': whiteSpace (constraint: cos-applicable-facets)"},
      {"length on anySimpleType", "anySimpleType",
       [](SchemaBuilder&, FacetSet& f) {
         // The type also restricts xs:anySimpleType directly, which the next row shows to be an
         // error by itself. With a facet present the applicability error is the one reported, so
         // that check has to come first.
         f.length = LengthFacet{3, false, {}};
       },
       nullptr,
       "Schema structural error: Atomic type 'T' has inapplicable facet(s) for primitive "
       "'anySimpleType': length (constraint: cos-applicable-facets)"},
      {"anySimpleType directly", "anySimpleType", nullptr, nullptr,
       "Schema structural error: Simple type 'T' cannot restrict xs:anySimpleType directly "
       "(cos-st-restricts.1.1: base must be atomic or a built-in primitive) (constraint: "
       "cos-st-restricts)"},
      {"maxInclusive above the base's", "B",
       [](SchemaBuilder&, FacetSet& f) { f.max_inclusive = bound("100"); },
       [](SchemaBuilder&, FacetSet& f) { f.max_inclusive = bound("50"); },
       "Schema structural error: Simple type 'T' has invalid restriction: derivation restriction "
       "violation: maxInclusive '100' is greater than the base's maxInclusive '50' (maxInclusive "
       "valid restriction) (constraint: cos-st-restricts)"},
      {"same maxExclusive", "B", [](SchemaBuilder&, FacetSet& f) { f.max_exclusive = bound("10"); },
       [](SchemaBuilder&, FacetSet& f) { f.max_exclusive = bound("10.0"); }, "ok"},
      {"maxInclusive at the base's maxExclusive", "B",
       [](SchemaBuilder&, FacetSet& f) { f.max_inclusive = bound("10"); },
       [](SchemaBuilder&, FacetSet& f) { f.max_exclusive = bound("10"); },
       "Schema structural error: Simple type 'T' has invalid restriction: derivation restriction "
       "violation: maxInclusive '10' is equal to the base's maxExclusive '10' (maxInclusive valid "
       "restriction) (constraint: cos-st-restricts)"},
      {"fixed base bound changed", "B",
       [](SchemaBuilder&, FacetSet& f) { f.min_inclusive = bound("2"); },
       [](SchemaBuilder&, FacetSet& f) { f.min_inclusive = bound("1", true); },
       "Schema structural error: Simple type 'T' has invalid restriction: fixed facet violation: "
       "cannot override fixed minInclusive value '1' with '2' (constraint: cos-st-restricts)"},
      {"fixed base bound kept by value", "B",
       [](SchemaBuilder&, FacetSet& f) { f.min_inclusive = bound("1.00"); },
       [](SchemaBuilder&, FacetSet& f) { f.min_inclusive = bound("1", true); }, "ok"},
      {"enumeration equal by value", "B",
       [](SchemaBuilder&, FacetSet& f) { f.enumeration = enumeration({"+1"}); },
       [](SchemaBuilder&, FacetSet& f) {
         // No text equals "+1", yet as a decimal it is the 1 of the base's list. Looking up the
         // text alone would reject it.
         f.enumeration = enumeration({"1", "3"});
       },
       "ok"},
      {"enumeration value the base lacks", "B",
       [](SchemaBuilder&, FacetSet& f) { f.enumeration = enumeration({"2"}); },
       [](SchemaBuilder&, FacetSet& f) {
         f.enumeration = enumeration({"1", "3"});
       },
       "Schema structural error: Simple type 'T' has invalid restriction: derivation restriction "
       "violation: enumeration value '2' is not in base enumeration (constraint: "
       "cos-st-restricts)"},
      {"own bounds contradict", "decimal",
       [](SchemaBuilder&, FacetSet& f) {
         // The base has no bounds here, so the conflict lies wholly within one step: a minimum of
         // 5 and a maximum of 4 leave no value.
         f.min_inclusive = bound("5");
         f.max_inclusive = bound("4");
       },
       nullptr,
       "Schema structural error: Simple type 'T' has invalid restriction: conflicting facets: "
       "minInclusive '5' is greater than maxInclusive '4' (constraint: cos-st-restricts)"},
      {"enumeration outside the value space", "int",
       [](SchemaBuilder&, FacetSet& f) {
         // The valid 7 comes first, so the check must go on past a good value and name the one
         // that fails.
         f.enumeration = enumeration({"7", "abc"});
       },
       nullptr,
       "Schema structural error: Enumeration value 'abc' in type 'T' is not in the value space "
       "of the base type (constraint: enumeration-valid-restriction)"},
      {"bound outside the value space", "int",
       [](SchemaBuilder&, FacetSet& f) { f.min_inclusive = bound("abc"); }, nullptr,
       "Schema structural error: minInclusive value 'abc' in type 'T' is not in the value space "
       "of the base type (constraint: minInclusive-valid-restriction)"},
      {"anyURI with a caret", "anyURI",
       [](SchemaBuilder&, FacetSet& f) { f.enumeration = enumeration({"a^b"}); }, nullptr,
       "Schema structural error: Enumeration value 'a^b' in type 'T' is not a valid xs:anyURI "
       "(XSD 1.0 / RFC 2396 lexical rules) (constraint: enumeration-valid-restriction)"},
  };
  // No version is passed, so every row runs under 1.0. The anyURI row depends on that, since its
  // message cites the 1.0 lexical rules.
  for (const FacetCase& c : cases) EXPECT_EQ(run_facet_case(c), c.expected) << c.name;
}

TEST(SimpleTypeRules, LengthStepsAndWhiteSpace) {
  // These rows hold ready-made facet sets and not functions, since none of them needs the builder.
  // `base` goes on "B" and `derived` on "T".
  struct Case {
    const char* name;
    FacetSet base, derived;
    const char* expected;  // after kInvalid, "" for ok
  };
  FacetSet min3, min2, length5_min3, collapse_fixed, collapse, replace;
  min3.min_length = LengthFacet{3, false, {}};
  min2.min_length = LengthFacet{2, false, {}};
  length5_min3.length = LengthFacet{5, false, {}};
  // Length 5 and minLength 3 do not contradict each other as numbers. Whether they may stand
  // together depends on the base: accepted when it already has minLength 3, refused when it has 2.
  length5_min3.min_length = LengthFacet{3, false, {}};
  // Going from this to `replace` breaks two rules, as it changes a fixed facet and also loosens
  // it. The expected message is the one about the fixed facet. The `collapse` set, which is not
  // fixed, brings out the other.
  collapse_fixed.white_space = WhiteSpaceFacet{WhiteSpace::Collapse, true, {}};
  collapse.white_space = WhiteSpaceFacet{WhiteSpace::Collapse, false, {}};
  replace.white_space = WhiteSpaceFacet{WhiteSpace::Replace, false, {}};
  const Case cases[] = {
      {"length with the base's minLength", min3, length5_min3, ""},
      {"length with another minLength", min2, length5_min3,
       "conflicting facets: length and minLength cannot both appear in the same restriction step"},
      {"fixed whiteSpace", collapse_fixed, replace,
       "fixed facet violation: cannot override fixed whiteSpace value 'Collapse' with 'Replace'"},
      {"looser whiteSpace", collapse, replace,
       "derivation restriction violation: whiteSpace Replace is less restrictive than base "
       "Collapse"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    SimpleTypeDef b;
    // xs:string accepts length facets and preserves whitespace, so "B" is free to tighten it to
    // collapse before "T" tries to loosen it again.
    b.base_ref = sb.xs("string");
    b.facets = c.base;
    sb.simple("B", std::move(b));
    SimpleTypeDef t;
    t.base_ref = sb.q("B");
    t.facets = c.derived;
    sb.simple("T", std::move(t));
    // An empty entry stands for success. Otherwise the full message is the shared prefix, the
    // row's text and the constraint name, which is the same for all failing rows.
    std::string expected =
        *c.expected ? std::string(kInvalid) + c.expected + " (constraint: cos-st-restricts)" : "ok";
    EXPECT_EQ(build_error(sb.set()), expected) << c.name;
  }
}

TEST(SimpleTypeRules, ListsAndUnions) {
  struct Case {
    const char* name;
    int shape;
    const char* expected;
  };
  const Case cases[] = {
      {"union: final member before complex member", 0,
       "Schema structural error: Union type 'U' cannot use 'F' as member type because it is "
       "final for union (constraint: cos-st-restricts)"},
      {"list of a union with a list member", 1,
       "Schema structural error: List type 'L' has union item type containing list member "
       "(constraint: cos-list-of-atomic)"},
      {"restriction of a list final for restriction", 2, "ok"},
      {"restriction of a list final for list", 3,
       "Schema structural error: List type 'R' cannot derive from 'L' because it is final for "
       "list (constraint: cos-st-restricts)"},
      {"bounds on a list", 4,
       "Schema structural error: List type 'L' has inapplicable facet(s): minInclusive "
       "(constraint: cos-applicable-facets)"},
  };
  // Each shape ends with the type that the message names, and uses its own builder, so names such
  // as "U" and "L" can be reused between shapes.
  for (const Case& c : cases) {
    SchemaBuilder sb;
    switch (c.shape) {
      case 0: {
        SimpleTypeDef f;
        f.base_ref = sb.xs("int");
        f.final.bits = DerivationSet::kUnion;
        sb.simple("F", std::move(f));
        ComplexTypeDef ct;
        sb.complex("C", std::move(ct));
        SimpleTypeDef u;
        u.variety = Variety::Union;
        // Both members are unusable: F is final for union and C is a complex type. F is listed
        // first and is the one reported, so swapping the two would change which error the case
        // exercises.
        u.member_refs = {sb.q("F"), sb.q("C")};
        sb.simple("U", std::move(u));
        break;
      }
      case 1: {
        SimpleTypeDef inner;
        inner.variety = Variety::List;
        inner.item_ref = sb.xs("int");
        sb.simple("Ints", std::move(inner));
        SimpleTypeDef u;
        u.variety = Variety::Union;
        // The list member stands second, behind a harmless string, so the check must look at all
        // members. It is also one level down: L's item type is a union, and only inside that union
        // is the list found.
        u.member_refs = {sb.xs("string"), sb.q("Ints")};
        sb.simple("U", std::move(u));
        SimpleTypeDef l;
        l.variety = Variety::List;
        l.item_ref = sb.q("U");
        sb.simple("L", std::move(l));
        break;
      }
      case 2:
      case 3: {
        SimpleTypeDef l;
        l.variety = Variety::List;
        l.item_ref = sb.xs("int");
        // Shapes 2 and 3 build the same two types and differ only in this bit, so the difference
        // in their expected results rests on it alone.
        l.final.bits = c.shape == 2 ? DerivationSet::kRestriction : DerivationSet::kList;
        sb.simple("L", std::move(l));
        // R gives only a base and no variety of its own. The message still calls it a list type,
        // so the variety must be taken over from L before the rule is applied.
        SimpleTypeDef r;
        r.base_ref = sb.q("L");
        sb.simple("R", std::move(r));
        break;
      }
      case 4: {
        SimpleTypeDef l;
        l.variety = Variety::List;
        l.item_ref = sb.xs("int");
        // The text "1" would be a valid bound for the item type xs:int. The facet belongs to the
        // list, though, and lists have no order to bound, so it is refused as inapplicable
        // whatever its value.
        l.facets.min_inclusive = bound("1");
        sb.simple("L", std::move(l));
        break;
      }
    }
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvel
