// The set-up of a schema set: xs:anyType, the built-in simple-type definitions with their
// registry, the anonymous list of xs:anyURI and the four xsi attribute declarations.

#include <array>
#include <string_view>

#include "base/failure.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/types/simple_value.hpp"

namespace corvel {
namespace {

// Fills a new SchemaSet in an order where each step can use keys made by earlier ones: xs:anyType,
// the simple types in the order of kCreationOrder, the item types of the lists, the URI list, and
// last the xsi attributes typed by those keys. A local BuiltinTypes gathers the keys and is moved
// into the set at the end. Its methods keep the registry in both directions, from code or name to
// key and from key back to code.
std::string_view local_name_of(std::uint8_t code) {
  auto name = builtin_local_name(static_cast<BuiltInType>(code));
  if (!name) base::fail("BuiltInType always has a local name");
  return *name;
}

// The built-in definition index (0-50) to its code.
constexpr std::array<std::uint8_t, 51> kDefinitionCodes = {
    11, 12, 13, 14, 24, 25, 26, 27, 41, 42, 43, 44, 45, 46, 47, 48, 49,
    53, 54, 55, 56, 57, 15, 16, 17, 18, 58, 19, 20, 21, 22, 59, 23, 60,
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 50, 51, 52, 61,
};

// The indexes in the order the set creates them; dateTimeStamp (49) and error (50) are never
// created. The first 45 are registered by code and name.
constexpr std::array<std::uint8_t, 49> kCreationOrder = {
    0,  3,  22, 23, 24, 25, 27, 28, 29, 30, 32, 4, 5, 6,  7,  34, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 8, 9, 10, 11, 12, 13,
    14, 15, 16, 17, 18, 19, 20, 21, 26, 31, 33, 1, 2, 47, 48,
};
// The last four entries of kCreationOrder (1, 2, 47 and 48) lie past this limit: they get a code
// for their key but cannot be found through by_code or by_name. Reordering the table therefore
// changes which types are registered.
constexpr std::size_t kRegistered = 45;

// The definition of one built-in: its name in the XML Schema namespace, its variety and its
// built-in facets (whiteSpace, minLength of the list types, fractionDigits and the bounds of
// the integer types).
SimpleTypeDef builtin_definition(NameTable& names, std::uint8_t index) {
  std::uint8_t code = kDefinitionCodes[index];
  SimpleTypeDef def;
  def.name = intern(names, local_name_of(code));
  def.target_namespace = well_known(WellKnownName::XsdNamespace);
  // Indexes 26, 31 and 33 map to codes 58, 59 and 60, the three built-in lists. Their item types
  // are set later by create_schema_set, which holds the keys.
  if (index == 26 || index == 31 || index == 33) {
    def.variety = Variety::List;
  } else if (index == 50) {
    def.variety = Variety::Union;
  }
  def.facets = builtin_facets(static_cast<BuiltInType>(code));
  return def;
}

// xs:anyType: mixed content of any elements and any attributes, both lax.
ComplexTypeDef any_type_definition(NameTable& names) {
  WildcardDecl any;
  any.process_contents = ProcessContents::Lax;
  // The wildcard is copied into the particle, so the same object can serve below as the attribute
  // wildcard.
  Particle wildcard{any, 0, MaxOccurs::unbounded(), std::nullopt};
  ModelGroupTerm sequence;
  sequence.compositor = Compositor::Sequence;
  sequence.particles.push_back(std::move(wildcard));
  ComplexContent content;
  content.mixed = true;
  content.particle = Particle{std::move(sequence), 1, MaxOccurs::of(1), std::nullopt};

  ComplexTypeDef def;
  def.name = intern(names, "anyType");
  def.target_namespace = well_known(WellKnownName::XsdNamespace);
  def.attribute_wildcard = any;
  def.content = std::move(content);
  def.mixed = true;
  def.derivation_method = DerivationMethod::Restriction;
  return def;
}

// Stores the type as an arena key, so it must already be inserted, and enters the declaration in
// the globals of the xsi namespace, where lookups by name can find it.
AttributeKey add_xsi_attribute(SchemaSet& set, WellKnownName name, SimpleTypeKey type) {
  AttributeDecl decl;
  decl.name = well_known(name);
  decl.target_namespace = well_known(WellKnownName::XsiNamespace);
  decl.type = TypeKey::simple(type);
  AttributeKey key = set.attributes.insert(std::move(decl));
  set.globals[well_known(WellKnownName::XsiNamespace)].attributes[well_known(name)] = key;
  return key;
}

}  // namespace

// The entry is found by slot index and counts only if its version equals the key's. If a slot
// recorded with version 1 is asked for with version 2, the answer is none and not the code of the
// earlier occupant.
std::optional<BuiltInType> BuiltinTypes::code_of_key(SimpleTypeKey key) const {
  if (key.is_null() || key.index >= codes.size()) return std::nullopt;
  const CodeEntry& e = codes[key.index];
  if (!e.builtin || e.version != key.version) return std::nullopt;
  return static_cast<BuiltInType>(e.code);
}

void BuiltinTypes::set_code(SimpleTypeKey key, BuiltInType code) {
  // Without this test a null key would be taken for a slot number, and the vector would be resized
  // to reach it.
  if (key.index == SimpleTypeKey::kNullIndex) return;
  // Widened before adding 1, so that the sum cannot wrap in 32 bits.
  if (key.index >= codes.size()) codes.resize(std::size_t{key.index} + 1);
  CodeEntry& e = codes[key.index];
  // A key older than the recorded one changes nothing; an equal or newer version replaces the
  // entry.
  if (e.builtin && e.version > key.version) return;
  e = CodeEntry{true, code_of(code), key.version};
}

// Updates all three tables together, so that a registered type is found by code, by name and by
// key.
void BuiltinTypes::register_type(BuiltInType code, NameId local_name, SimpleTypeKey key) {
  by_code.set(code_of(code), key);
  set_code(key, code);
  by_name[local_name] = key;
}

std::unique_ptr<SchemaSet> create_schema_set() {
  auto set = std::make_unique<SchemaSet>();
  BuiltinTypes b;
  b.any_type = set->complex_types.insert(any_type_definition(set->name_table));

  for (std::size_t i = 0; i < kCreationOrder.size(); ++i) {
    std::uint8_t index = kCreationOrder[i];
    std::uint8_t code = kDefinitionCodes[index];
    SimpleTypeDef def = builtin_definition(set->name_table, index);
    NameId name = *def.name;
    SimpleTypeKey key = set->simple_types.insert(std::move(def));
    // Recorded for each type created, unlike by_code. The lines after the loop read from here
    // because AnyAtomicType, UntypedAtomic and the two duration types are not registered.
    b.created[code] = key;
    if (i < kRegistered) {
      b.register_type(static_cast<BuiltInType>(code), name, key);
    } else {
      b.set_code(key, static_cast<BuiltInType>(code));
    }
  }
  b.any_simple_type = b.created[code_of(BuiltInType::AnySimpleType)];
  b.any_atomic_type = b.created[code_of(BuiltInType::AnyAtomicType)];
  b.untyped_atomic = b.created[code_of(BuiltInType::UntypedAtomic)];
  b.year_month_duration = b.created[code_of(BuiltInType::YearMonthDuration)];
  b.day_time_duration = b.created[code_of(BuiltInType::DayTimeDuration)];

  // Item types of the built-in lists.
  const std::pair<BuiltInType, BuiltInType> lists[] = {
      {BuiltInType::NmTokens, BuiltInType::NmToken},
      {BuiltInType::IdRefs, BuiltInType::IdRef},
      {BuiltInType::Entities, BuiltInType::Entity}};
  // Done after the loop, so both the list and its item exist however kCreationOrder is arranged.
  for (auto [list, item] : lists) {
    clear_value_caches(*set);
    set->simple_types.get(b.created[code_of(list)])->item_type =
        TypeKey::simple(b.created[code_of(item)]);
  }

  // This list has no name and is given no code, so code_of_key answers none for it. It serves as
  // the type of xsi:schemaLocation.
  SimpleTypeDef uri_list;
  uri_list.target_namespace = well_known(WellKnownName::XsdNamespace);
  uri_list.variety = Variety::List;
  uri_list.item_type = TypeKey::simple(b.created[code_of(BuiltInType::AnyUri)]);
  b.schema_location_type = set->simple_types.insert(std::move(uri_list));

  b.xsi_type = add_xsi_attribute(*set, WellKnownName::Type, b.created[code_of(BuiltInType::QName)]);
  b.xsi_nil = add_xsi_attribute(*set, WellKnownName::Nil, b.created[code_of(BuiltInType::Boolean)]);
  b.xsi_schema_location =
      add_xsi_attribute(*set, WellKnownName::SchemaLocation, b.schema_location_type);
  b.xsi_no_namespace_schema_location = add_xsi_attribute(
      *set, WellKnownName::NoNamespaceSchemaLocation, b.created[code_of(BuiltInType::AnyUri)]);

  // Until this move the set's own builtin_types is still in its default state, which is why the
  // steps above take their keys from b.
  set->builtin_types = std::move(b);
  set->max_depth = 128;
  set->xsd_version = XsdVersion::V1_0;
  return set;
}

}  // namespace corvel
