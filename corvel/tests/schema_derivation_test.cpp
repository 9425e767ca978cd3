// The derivation phase: dependency order of types, attribute-group cycles, and the simple
// type rules.

#include <gtest/gtest.h>

#include "corvel/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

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
  for (const Case& c : cases) {
    SchemaBuilder sb;
    switch (c.shape) {
      case 0:
        named_restriction(sb, "A", sb.xs("string"));
        named_restriction(sb, "B", sb.xs("int"));
        break;
      case 1:
        named_restriction(sb, "A", sb.q("B"));
        named_restriction(sb, "B", sb.q("A"));
        break;
      case 2: {
        SimpleTypeDef u;
        u.variety = Variety::Union;
        u.member_refs = {sb.q("U")};
        sb.simple("U", std::move(u));
        break;
      }
      case 3:
        named_restriction(sb, "Outside", sb.q("A"));
        named_restriction(sb, "A", sb.q("B"));
        named_restriction(sb, "B", sb.q("A"));
        break;
    }
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

AttributeGroupKey attribute_group(SchemaBuilder& sb, std::string_view name, std::vector<QName> refs,
                                  std::optional<SourceRef> source) {
  AttributeGroupDef g;
  g.name = sb.name(name);
  g.attribute_group_refs = std::move(refs);
  g.source = source;
  AttributeGroupKey k = sb.set().attribute_groups.insert(std::move(g));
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
      attribute_group(sb, "B", {sb.q("A")}, SchemaBuilder::at(d, 5));
    }
    if (c.default_attributes) sb.set().documents[d].default_attributes = sb.q("A");
    // The nesting check would find the loop first under a small limit; keep it out of the way.
    sb.set().max_depth = 0;
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvel
