/*
 * Answers two kinds of question about a schema set without changing it: which component a name
 * stands for, and whether one type derives from another when some derivation steps are blocked.
 * Name lookups pick the namespace's tables and then the local name, giving none if either is
 * missing. For derivation, is_type_derived_from follows complex bases with walk_complex and hands
 * over to derived_via at the first simple one. Built-in types without a recorded base get theirs
 * from a table of codes. Base chains and nested types may be circular, so the walks stop at a
 * repeated key or at a fixed bound.
 */
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"

namespace corvel {
namespace {

// None is a key of its own here, for components without a namespace. The pointer leads into
// set.globals and is null when nothing is filed under ns.
const NamespaceGlobals* globals_of(const SchemaSet& set, std::optional<NameId> ns) {
  if (set.globals.empty()) return nullptr;
  auto it = set.globals.find(ns);
  return it == set.globals.end() ? nullptr : &it->second;
}

template <class Map>
auto find_in(const Map& map, NameId local) -> std::optional<typename Map::mapped_type> {
  auto it = map.find(local);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The built-in base code of each code 0-61; 0 for none, 255 for "primitive".
constexpr std::uint8_t kPrimitive = 255;
// Following the entries walks up the hierarchy: 13 gives 12, 12 gives 11, and 11 gives 0, where
// the chain ends.
constexpr std::array<std::uint8_t, 62> kBuiltinBase = [] {
  std::array<std::uint8_t, 62> t{};
  t[12] = 11;
  t[13] = 12;
  t[15] = 14;
  t[16] = 15;
  t[17] = t[18] = t[19] = 16;
  t[20] = 19;
  t[21] = t[22] = t[23] = 20;
  t[28] = 25;
  t[29] = t[31] = t[35] = 28;
  t[30] = 29;
  t[32] = 31;
  t[33] = 32;
  t[34] = 33;
  t[36] = t[40] = 35;
  t[37] = 36;
  t[38] = 37;
  t[39] = 38;
  t[50] = t[51] = 41;
  t[52] = 42;
  // The base of these codes depends on the BuiltinTypes in use, so the table holds a marker that
  // builtin_base_type resolves at run time.
  for (int c : {14, 24, 25, 26, 27, 41, 42, 43, 44, 45, 46, 47, 48, 49, 53, 54, 55, 56, 57}) {
    t[c] = kPrimitive;
  }
  t[58] = t[59] = t[60] = t[61] = 11;
  return t;
}();

bool is_key(SimpleTypeKey k, BuiltInType code, const BuiltinTypes& b) {
  auto c = b.code_of_key(k);
  return c && *c == code;
}

// Whether a simple type's own derivation step is blocked, by its variety.
bool simple_step_blocked(const SimpleTypeDef& t, DerivationSet blocked) {
  switch (t.variety) {
    case Variety::Atomic:
      return blocked.has(DerivationSet::kRestriction);
    case Variety::List:
      return blocked.has(DerivationSet::kList);
    case Variety::Union:
      return blocked.has(DerivationSet::kUnion);
  }
  return false;
}

// Every method other than Extension counts as a restriction.
bool complex_step_blocked(const ComplexTypeDef& t, DerivationSet blocked) {
  return t.derivation_method == DerivationMethod::Extension
             ? blocked.has(DerivationSet::kExtension)
             : blocked.has(DerivationSet::kRestriction);
}

// Other bits are masked out so that blocked.empty() in is_type_derived_from means that none of
// these four steps is blocked.
DerivationSet relevant(DerivationSet blocked) {
  return DerivationSet{static_cast<std::uint8_t>(
      blocked.bits & (DerivationSet::kExtension | DerivationSet::kRestriction |
                      DerivationSet::kList | DerivationSet::kUnion))};
}

// False whenever primitive_base is set, even for the any atomic type itself; the base chain then
// answers for it like for other types.
bool is_any_atomic(const SchemaSet& set, SimpleTypeKey k) {
  const BuiltinTypes& b = builtin_types(set);
  return !b.primitive_base && is_key(k, BuiltInType::AnyAtomicType, b);
}

// Unions are searched member by member; the depth keeps a union that lists itself from
// recursing without end before the dependency check has rejected it.
constexpr int kUnionDepth = 64;

// Tries three ways in turn: the special case of the any atomic type, the base chain of d, and the
// members of b if b is a union. Equal keys succeed whatever is blocked.
bool derived_via(const SchemaSet& set, SimpleTypeKey d, SimpleTypeKey b, DerivationSet blocked,
                 int depth) {
  if (d == b) return true;
  const BuiltinTypes& builtins = builtin_types(set);
  // Without a primitive_base the built-in chain goes from a primitive straight to the any simple
  // type and would not meet b, so the variety of d decides instead.
  if (is_any_atomic(set, b)) {
    if (blocked.has(DerivationSet::kRestriction) ||
        is_key(d, BuiltInType::AnySimpleType, builtins)) {
      return false;
    }
    const SimpleTypeDef* t = set.simple_types.get(d);
    return t && t->variety == Variety::Atomic;
  }
  std::unordered_set<SimpleTypeKey> visited;
  SimpleTypeKey cur = d;
  bool restriction_blocked = blocked.has(DerivationSet::kRestriction);
  while (visited.insert(cur).second) {
    const SimpleTypeDef* t = set.simple_types.get(cur);
    // Leaves the loop instead of returning, because b may still be a union with a member that
    // accepts d.
    if (!t || simple_step_blocked(*t, blocked)) break;
    std::optional<SimpleTypeKey> next;
    if (t->base_type) {
      // A complex base leaves next empty and so ends the chain.
      if (t->base_type->is_simple()) next = t->base_type->simple_key();
    } else if (!restriction_blocked) {
      // The implied step of a built-in type counts as a restriction and is not taken when
      // restriction is blocked.
      next = builtin_base_type(builtins, cur);
    }
    if (!next) break;
    if (*next == b) return true;
    cur = *next;
  }
  const SimpleTypeDef* base = set.simple_types.get(b);
  // Facets narrow a union, so deriving from a member shows derivation from the union only when it
  // has none.
  if (base && base->variety == Variety::Union && facet_set_is_empty(base->facets) &&
      depth < kUnionDepth) {
    for (const auto& m : base->member_types) {
      // Each call starts with a fresh visited set, so only the depth ends a circular union: one
      // that lists only itself is entered again up to depth 64 and then gives false.
      if (m && m->is_simple() && derived_via(set, d, m->simple_key(), blocked, depth + 1)) {
        return true;
      }
    }
  }
  return false;
}

// Follows the complex base chain from d; the first simple (or absent) base, or none when a
// step is blocked, the chain repeats or a key does not resolve. `reached` tells whether
// `target` was met on the way.
struct ComplexWalk {
  // Blocked is the default and also covers a repeated chain and an unresolved key, so an empty
  // result reads as failure.
  enum class End { Blocked, Simple, NoBase, Reached } end = End::Blocked;
  // Set only when end is Simple; callers check that before reading it.
  std::optional<SimpleTypeKey> simple_base;
};

ComplexWalk walk_complex(const SchemaSet& set, ComplexTypeKey d,
                         std::optional<ComplexTypeKey> target, DerivationSet blocked) {
  std::unordered_set<ComplexTypeKey> visited;
  ComplexTypeKey cur = d;
  while (visited.insert(cur).second) {
    const ComplexTypeDef* t = set.complex_types.get(cur);
    // The step out of cur is tested before its base is compared, so a blocked extension fails even
    // when its direct base is the target.
    if (!t || complex_step_blocked(*t, blocked)) return {};
    if (!t->base_type) return {ComplexWalk::End::NoBase, std::nullopt};
    if (t->base_type->is_simple()) return {ComplexWalk::End::Simple, t->base_type->simple_key()};
    cur = t->base_type->complex_key();
    // Compared only after a step, so the caller has to deal with d being the target itself.
    if (target && cur == *target) return {ComplexWalk::End::Reached, std::nullopt};
  }
  return {};
}

}  // namespace

// Searches only the registered components. Built-in names need lookup_builtin_type, which callers
// try when this gives none.
std::optional<TypeKey> lookup_global_type(const SchemaSet& set, std::optional<NameId> ns,
                                          NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->types, local) : std::nullopt;
}

std::optional<ElementKey> lookup_global_element(const SchemaSet& set, std::optional<NameId> ns,
                                                NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->elements, local) : std::nullopt;
}

std::optional<AttributeKey> lookup_global_attribute(const SchemaSet& set, std::optional<NameId> ns,
                                                    NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->attributes, local) : std::nullopt;
}

std::optional<AttributeGroupKey> lookup_global_attribute_group(const SchemaSet& set,
                                                               std::optional<NameId> ns,
                                                               NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->attribute_groups, local) : std::nullopt;
}

std::optional<ModelGroupKey> lookup_global_group(const SchemaSet& set, std::optional<NameId> ns,
                                                 NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->model_groups, local) : std::nullopt;
}

std::optional<NotationKey> lookup_global_notation(const SchemaSet& set, std::optional<NameId> ns,
                                                  NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->notations, local) : std::nullopt;
}

std::optional<IdentityConstraintKey> lookup_global_identity_constraint(const SchemaSet& set,
                                                                       std::optional<NameId> ns,
                                                                       NameId local) {
  const NamespaceGlobals* g = globals_of(set, ns);
  return g ? find_in(g->identity_constraints, local) : std::nullopt;
}

std::optional<TypeKey> lookup_builtin_type(const SchemaSet& set, const QName& name) {
  if (name.namespace_id != well_known(WellKnownName::XsdNamespace)) return std::nullopt;
  const BuiltinTypes& b = builtin_types(set);
  constexpr std::string_view kAnyType = "anyType";
  // The any type is complex while by_name yields simple keys, so it has to be answered before that
  // map is searched.
  auto any = find_name(set.name_table, kAnyType, hash_name(set.name_table, kAnyType));
  if (any && *any == name.local) return TypeKey::complex(b.any_type);
  auto it = b.by_name.find(name.local);
  if (it == b.by_name.end()) return std::nullopt;
  return TypeKey::simple(it->second);
}

// The code index is asked first; the four types below have fields of their own to fall back on.
std::optional<SimpleTypeKey> builtin_type_key(const BuiltinTypes& b, BuiltInType code) {
  if (auto key = b.by_code.find(code_of(code))) return key;
  if (code == BuiltInType::AnyAtomicType) return b.any_atomic_type;
  if (code == BuiltInType::UntypedAtomic) return b.untyped_atomic;
  if (code == BuiltInType::YearMonthDuration) return b.year_month_duration;
  if (code == BuiltInType::DayTimeDuration) return b.day_time_duration;
  return std::nullopt;
}

// Gives the implied base of a built-in type, or none for a key without a code and for a code that
// the table gives no base.
std::optional<SimpleTypeKey> builtin_base_type(const BuiltinTypes& b, SimpleTypeKey key) {
  auto code = b.code_of_key(key);
  if (!code) return std::nullopt;
  std::uint8_t c = code_of(*code);
  // The size test must come first, since a code of 62 or more would read past the table.
  if (c >= kBuiltinBase.size() || kBuiltinBase[c] == 0) return std::nullopt;
  if (kBuiltinBase[c] == kPrimitive) {
    // A set primitive_base becomes the parent of every primitive; otherwise they hang directly
    // below the any simple type.
    if (b.primitive_base) return b.primitive_base;
    return builtin_type_key(b, BuiltInType::AnySimpleType);
  }
  return builtin_type_key(b, static_cast<BuiltInType>(kBuiltinBase[c]));
}

bool is_simple_type_derived_via(const SchemaSet& set, SimpleTypeKey derived, SimpleTypeKey base,
                                DerivationSet blocked) {
  return derived_via(set, derived, base, blocked, 0);
}

// Splits by the kind of b, then of d. Equal types succeed before blocked is looked at.
bool is_type_derived_from(const SchemaSet& set, TypeKey d, TypeKey b, DerivationSet blocked) {
  if (d == b) return true;
  blocked = relevant(blocked);
  const BuiltinTypes& builtins = builtin_types(set);
  if (b.is_complex()) {
    bool to_any = b.complex_key() == builtins.any_type;
    // With nothing blocked, everything derives from the any type, and no key needs to be resolved.
    if (to_any && blocked.empty()) return true;
    if (d.is_simple()) {
      // The any type is the only complex type a simple type can derive from.
      if (!to_any) return false;
      std::unordered_set<SimpleTypeKey> visited;
      SimpleTypeKey cur = d.simple_key();
      while (visited.insert(cur).second) {
        const SimpleTypeDef* t = set.simple_types.get(cur);
        if (!t || simple_step_blocked(*t, blocked)) return false;
        // The top of the simple chain is reached. The remaining step to the any type counts as a
        // restriction, so blocking restriction fails here even if each list or union step passed.
        if (!t->base_type || t->base_type->is_complex()) {
          return !blocked.has(DerivationSet::kRestriction);
        }
        cur = t->base_type->simple_key();
      }
      return false;
    }
    ComplexWalk w = walk_complex(set, d.complex_key(), b.complex_key(), blocked);
    switch (w.end) {
      case ComplexWalk::End::Reached:
        return true;
      case ComplexWalk::End::Simple:
      case ComplexWalk::End::NoBase:
        // The chain ended without a blocked step and without meeting b, so only the any type can
        // still be its ancestor.
        return to_any;
      case ComplexWalk::End::Blocked:
        return false;
    }
    return false;
  }
  if (d.is_simple()) return derived_via(set, d.simple_key(), b.simple_key(), blocked, 0);
  // No complex target is given, as b is simple: the complex steps are checked down to the first
  // simple base, and derived_via continues from there with the same blocked set.
  ComplexWalk w = walk_complex(set, d.complex_key(), std::nullopt, blocked);
  if (w.end != ComplexWalk::End::Simple) return false;
  if (*w.simple_base == b.simple_key()) return true;
  return derived_via(set, *w.simple_base, b.simple_key(), blocked, 0);
}

// Looks at the base chain alone. Nothing can be blocked, and unlike in derived_via, being a member
// of a union b does not count.
bool is_simple_type_derived_from(const SchemaSet& set, SimpleTypeKey d, SimpleTypeKey b) {
  if (d == b) return true;
  const BuiltinTypes& builtins = builtin_types(set);
  auto dc = builtins.code_of_key(d);
  bool any_atomic = is_any_atomic(set, b);
  if (dc && builtins.code_of_key(b)) {
    // When both types are built in, the code range decides: 12 is outside, 13 and 57 are inside.
    if (any_atomic) return code_of(*dc) >= 13 && code_of(*dc) <= 57;
  } else if (any_atomic) {
    if (is_key(d, BuiltInType::AnySimpleType, builtins)) return false;
    // Only a d without a built-in code gets here, since is_any_atomic implies that b has one; its
    // variety then decides.
    const SimpleTypeDef* t = set.simple_types.get(d);
    return t && t->variety == Variety::Atomic;
  }
  std::unordered_set<SimpleTypeKey> visited;
  SimpleTypeKey cur = d;
  while (visited.insert(cur).second) {
    const SimpleTypeDef* t = set.simple_types.get(cur);
    if (!t) return false;
    std::optional<SimpleTypeKey> next;
    if (t->base_type) {
      if (!t->base_type->is_simple()) return false;
      next = t->base_type->simple_key();
    } else {
      // A type without a recorded base may still be built in, with a base known from the code
      // table.
      next = builtin_base_type(builtins, cur);
    }
    if (!next) return false;
    if (*next == b) return true;
    cur = *next;
  }
  return false;
}

// True also for a list or union that contains such a type at some level, and for a complex type
// with such simple content. The depth is shared by all these steps, so circular types end in
// false.
bool is_qname_or_notation_type(TypeKey type, const SchemaSet& set, std::uint32_t depth) {
  if (depth > 64) return false;
  if (type.is_complex()) {
    const ComplexTypeDef* t = set.complex_types.get(type.complex_key());
    if (!t) return false;
    // The simple content type is the more direct answer; the base is followed only when there is
    // none.
    std::optional<TypeKey> next = t->simple_content_type ? t->simple_content_type : t->base_type;
    // A type that names itself as its next step ends here at once instead of using up the depth.
    if (!next || *next == type) return false;
    return is_qname_or_notation_type(*next, set, depth + 1);
  }
  const SimpleTypeDef* t = set.simple_types.get(type.simple_key());
  if (!t) return false;
  switch (t->variety) {
    case Variety::Atomic: {
      const BuiltinTypes& b = builtin_types(set);
      SimpleTypeKey cur = type.simple_key();
      // The first built-in type on the way up decides. A restriction of QName has no code, so the
      // walk moves to its base, finds QName and gives true. The step limit ends a circular chain.
      for (int step = 0; step < 100; ++step) {
        if (auto code = b.code_of_key(cur))
          return *code == BuiltInType::QName || *code == BuiltInType::Notation;
        const SimpleTypeDef* c = set.simple_types.get(cur);
        if (!c || !c->base_type || !c->base_type->is_simple()) return false;
        cur = c->base_type->simple_key();
      }
      return false;
    }
    case Variety::List:
      return t->item_type && is_qname_or_notation_type(*t->item_type, set, depth + 1);
    case Variety::Union:
      // One matching member is enough; members that are not resolved are passed over.
      for (const auto& m : t->member_types) {
        if (m && is_qname_or_notation_type(*m, set, depth + 1)) return true;
      }
      return false;
  }
  return false;
}

}  // namespace corvel
