/*
 * Checks the storage under a schema set: arenas addressed by versioned keys, the built-in types
 * and xsi attributes a new set holds, the value caches, and the naming and locating of components.
 * A key pairs a slot index with a version, and the arenas, the table from key to built-in code and
 * the caches compare both, so a key left from a removed entry finds nothing. The tests of
 * built-ins start from create_schema_set, before any document is read; those that need extra types
 * or names go through SchemaBuilder. Each test makes its own objects, so their order does not
 * matter.
 */
#include "corvel/arenas/schema_set.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvel/schema/schema_lookup.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

// A key finds a value only while its version equals the slot's. Here "a" gets {0, 1}; after its
// removal "c" takes over index 0 as {0, 3}, so the old key must not reach the new value although
// the index is in use again.
TEST(Arena, KeysGoStaleWhenTheirSlotIsFreedOrReused) {
  Arena<std::string, SimpleTypeKey> arena;
  SimpleTypeKey a = arena.insert("a");
  SimpleTypeKey b = arena.insert("b");
  EXPECT_EQ(a, (SimpleTypeKey{0, 1}));
  EXPECT_EQ(*arena.get(b), "b");

  EXPECT_TRUE(arena.remove(a));
  // Removing twice is harmless: the second call reports false and the size stays 1, for "b".
  EXPECT_FALSE(arena.remove(a));
  EXPECT_EQ(arena.get(a), nullptr);
  EXPECT_EQ(arena.size(), 1u);

  SimpleTypeKey c = arena.insert("c");  // reuses slot 0 with a new odd version
  EXPECT_EQ(c, (SimpleTypeKey{0, 3}));
  EXPECT_EQ(arena.get(a), nullptr);
  EXPECT_EQ(*arena.get(c), "c");

  EXPECT_EQ(arena.get(SimpleTypeKey{7, 1}), nullptr);  // beyond the arena
  EXPECT_EQ(arena.get(SimpleTypeKey{1, 2}), nullptr);  // other version
  EXPECT_EQ(arena.get(SimpleTypeKey{}), nullptr);      // null key
}

TEST(Arena, IteratesLiveSlotsInIndexOrder) {
  Arena<int, ElementKey> arena;
  ElementKey k0 = arena.insert(10);
  ElementKey k1 = arena.insert(11);
  arena.insert(12);
  arena.remove(k1);
  std::string seen;
  // The loop yields a key with each value, not a bare value. Slot 1 was removed and is skipped,
  // while the value 12 keeps index 2: live slots are not moved together.
  for (auto [key, value] : arena) seen += debug_string(key) + "=" + std::to_string(value) + " ";
  EXPECT_EQ(seen, "ElementKey(0v1)=10 ElementKey(2v1)=12 ");
  EXPECT_EQ(arena.keys().front(), k0);
  EXPECT_EQ(debug_string(TypeKey::simple(SimpleTypeKey{57, 1})), "Simple(SimpleTypeKey(57v1))");
  EXPECT_EQ(debug_string(ModelGroupKey{}), "ModelGroupKey(null)");
}

// The set the official checks start from, before any document is parsed.
TEST(CreateSchemaSet, HoldsTheBuiltInsAndTheXsiAttributes) {
  auto set = create_schema_set();
  const BuiltinTypes& b = builtin_types(*set);
  EXPECT_TRUE(set->documents.empty());
  EXPECT_EQ(set->max_depth, 128u);
  EXPECT_EQ(set->xsd_version, XsdVersion::V1_0);
  EXPECT_EQ(set->simple_types.size(), 50u);  // 49 built-ins and the list of anyURI
  EXPECT_EQ(set->complex_types.size(), 1u);
  // These 45 and the four types known by code only, tested below, make up the 49 built-ins counted
  // above.
  EXPECT_EQ(b.by_code.size(), 45u);
  EXPECT_EQ(b.by_name.size(), 45u);

  const ComplexTypeDef* any = set->complex_types.get(b.any_type);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(schema_name_string(*set, *any->name), "anyType");
  EXPECT_TRUE(any->mixed);
  EXPECT_TRUE(any->attribute_wildcard.has_value());

  // Lists of the built-ins carry their item types; the anonymous list of anyURI too.
  struct ListCase {
    const char* list;
    const char* item;
  };
  for (ListCase c : {ListCase{"NMTOKENS", "NMTOKEN"}, ListCase{"IDREFS", "IDREF"},
                     ListCase{"ENTITIES", "ENTITY"}}) {
    const SimpleTypeDef* list = set->simple_types.get(
        lookup_builtin_type(
            *set, QName{well_known(WellKnownName::XsdNamespace), intern(set->name_table, c.list)})
            ->simple_key());
    // ASSERT rather than EXPECT, because the next lines dereference the pointer.
    ASSERT_NE(list, nullptr) << c.list;
    EXPECT_EQ(list->variety, Variety::List) << c.list;
    auto item = lookup_builtin_type(
        *set, QName{well_known(WellKnownName::XsdNamespace), intern(set->name_table, c.item)});
    EXPECT_EQ(list->item_type, item) << c.list;
  }
  const SimpleTypeDef* uris = set->simple_types.get(b.schema_location_type);
  ASSERT_NE(uris, nullptr);
  // The type has no name, so it is reached through the key kept in schema_location_type and not by
  // a lookup.
  EXPECT_FALSE(uris->name.has_value());
  EXPECT_EQ(uris->variety, Variety::List);
  EXPECT_EQ(*uris->item_type,
            TypeKey::simple(*builtin_type_key(b, static_cast<BuiltInType>(55))));  // anyURI

  // The four xsi attributes are the instance namespace's globals.
  struct XsiCase {
    WellKnownName name;
    AttributeKey key;
    std::optional<TypeKey> type;
  };
  const XsiCase xsi[] = {
      {WellKnownName::Type, b.xsi_type,
       TypeKey::simple(*builtin_type_key(b, static_cast<BuiltInType>(56)))},
      {WellKnownName::Nil, b.xsi_nil,
       TypeKey::simple(*builtin_type_key(b, static_cast<BuiltInType>(24)))},
      {WellKnownName::SchemaLocation, b.xsi_schema_location,
       TypeKey::simple(b.schema_location_type)},
      {WellKnownName::NoNamespaceSchemaLocation, b.xsi_no_namespace_schema_location,
       TypeKey::simple(*builtin_type_key(b, static_cast<BuiltInType>(55)))},
  };
  // Each row is checked in both directions: the name must lead to the recorded key, and that key
  // to a declaration of the expected type.
  for (const XsiCase& c : xsi) {
    std::string name(well_known_text(c.name));
    EXPECT_EQ(
        lookup_global_attribute(*set, well_known(WellKnownName::XsiNamespace), well_known(c.name)),
        c.key)
        << name;
    const AttributeDecl* decl = set->attributes.get(c.key);
    ASSERT_NE(decl, nullptr) << name;
    EXPECT_EQ(decl->type, c.type) << name;
    // Made without a document, these attributes have no source position; locate gives no result
    // for such an absent reference.
    EXPECT_FALSE(decl->source.has_value()) << name;
  }
}

// These four map from code to key and back, yet by_code lacks their codes and a lookup by
// qualified name fails. A schema that names one of them therefore does not find it as a built-in.
TEST(CreateSchemaSet, FourBuiltInsAreKnownByCodeOnly) {
  auto set = create_schema_set();
  const BuiltinTypes& b = builtin_types(*set);
  struct Case {
    const char* name;
    std::uint8_t code;
    SimpleTypeKey key;
  };
  for (Case c :
       {Case{"anyAtomicType", 12, b.any_atomic_type}, Case{"untypedAtomic", 13, b.untyped_atomic},
        Case{"yearMonthDuration", 50, b.year_month_duration},
        Case{"dayTimeDuration", 51, b.day_time_duration}}) {
    EXPECT_FALSE(c.key.is_null()) << c.name;
    EXPECT_EQ(b.code_of_key(c.key), static_cast<BuiltInType>(c.code)) << c.name;
    EXPECT_EQ(builtin_type_key(b, static_cast<BuiltInType>(c.code)), c.key) << c.name;
    EXPECT_EQ(b.by_code.count(c.code), 0u) << c.name;
    EXPECT_FALSE(lookup_builtin_type(
        *set, QName{well_known(WellKnownName::XsdNamespace), intern(set->name_table, c.name)}))
        << c.name;
  }
  // dateTimeStamp and error are never created.
  EXPECT_FALSE(builtin_type_key(b, static_cast<BuiltInType>(52)));
  EXPECT_FALSE(builtin_type_key(b, static_cast<BuiltInType>(61)));
}

// The code table is indexed by the key's index and remembers the version it was set for. An entry
// set at version 5 neither answers to version 3 nor is overwritten by it.
TEST(BuiltinTypes, CodeOfKeyHonoursVersions) {
  BuiltinTypes b;
  b.set_code(SimpleTypeKey{3, 5}, static_cast<BuiltInType>(14));
  EXPECT_EQ(b.code_of_key(SimpleTypeKey{3, 5}), static_cast<BuiltInType>(14));
  EXPECT_FALSE(b.code_of_key(SimpleTypeKey{3, 3}));               // stale key
  b.set_code(SimpleTypeKey{3, 3}, static_cast<BuiltInType>(15));  // older version: kept
  EXPECT_EQ(b.code_of_key(SimpleTypeKey{3, 5}), static_cast<BuiltInType>(14));
  b.set_code(SimpleTypeKey{}, static_cast<BuiltInType>(15));  // null key: ignored
  // Index 3 needs four entries (0 to 3); the ignored null key has not made the table grow.
  EXPECT_EQ(b.codes.size(), 4u);
}

// A minimal cached value whose number tells which store call won.
struct Payload {
  int n;
};

TEST(ValueCaches, EmptiedWhenATypeIsAdded) {
  testing::SchemaBuilder sb;
  SchemaSet& set = sb.set();
  SimpleTypeKey str = sb.builtin("string");
  set.facet_cache.store(str, std::make_shared<const FacetSet>());
  EXPECT_NE(set.facet_cache.find(str), nullptr);
  // Two versions on is the next key the same slot would hand out, as 1 is followed by 3 in the
  // arena test.
  EXPECT_EQ(set.facet_cache.find(SimpleTypeKey{str.index, str.version + 2}), nullptr);

  sb.restriction("T", str);
  // The test clears the caches explicitly after adding T; the entry for str goes too, although str
  // itself did not change.
  clear_value_caches(set);
  EXPECT_EQ(set.facet_cache.find(str), nullptr);
  EXPECT_EQ(set.facet_cache.size(), 0u);
}

// The cache keeps one entry per index. Version 3 survives a store for version 1 and gives way to
// version 5, so a late result for a stale key cannot push out a current one, and the size stays 1.
TEST(ValueCaches, NewerVersionIsNotReplacedByAnOlderOne) {
  ValueCache<Payload> cache;
  cache.store(SimpleTypeKey{2, 3}, std::make_shared<const Payload>(Payload{1}));
  cache.store(SimpleTypeKey{2, 1}, std::make_shared<const Payload>(Payload{2}));
  EXPECT_EQ(cache.find(SimpleTypeKey{2, 3})->n, 1);
  cache.store(SimpleTypeKey{2, 5}, std::make_shared<const Payload>(Payload{3}));
  EXPECT_EQ(cache.find(SimpleTypeKey{2, 5})->n, 3);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(SchemaNames, ComponentNamesAndLocations) {
  testing::SchemaBuilder sb("urn:t");
  SchemaSet& set = sb.set();
  EXPECT_EQ(component_name(set, std::nullopt, sb.ns()), "(anonymous)");
  EXPECT_EQ(component_name(set, sb.name("T"), sb.ns()), "{urn:t}T");
  EXPECT_EQ(component_name(set, sb.name("T"), std::nullopt), "T");

  set.line_tables.push(make_line_index("a.xsd", "<a>\n  <b/>\n</a>"));
  // Offset 6 is the "<" of <b/>. The second line starts at offset 4, after the three characters of
  // <a> and the newline, so the column is 6 - 4 + 1 = 3.
  EXPECT_EQ(to_string(*locate(set, SourceRef{0, 6, 0})), "a.xsd:2:3");
  EXPECT_FALSE(locate(set, SourceRef{1, 6, 0}));  // no such document
  EXPECT_FALSE(locate(set, std::nullopt));
}

// The result is never below the caller's own bound. A depth of 200 gives 416, which is 2 * 200 +
// 16 and exceeds 100; a depth of 10 stays under 100, so the bound wins. Doubling SIZE_MAX / 2 + 1
// would wrap to 0, and the result must then be SIZE_MAX instead of a small number.
TEST(WalkBound, LargerOfOwnBoundAndScaledMaxDepth) {
  SchemaSet set;
  struct Case {
    std::size_t max_depth, bound, expected;
  };
  for (Case c : {Case{0, 100, 100}, Case{10, 100, 100}, Case{200, 100, 416},
                 Case{SIZE_MAX / 2 + 1, 50, SIZE_MAX}, Case{SIZE_MAX, 50, SIZE_MAX}}) {
    set.max_depth = c.max_depth;
    EXPECT_EQ(walk_bound(set, c.bound), c.expected) << c.max_depth;
  }
}

}  // namespace
}  // namespace corvel
