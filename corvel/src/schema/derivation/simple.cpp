// Simple type derivation: the rules for atomic, list and union types, applicable facets and
// facet narrowing, checked for one simple type definition at a time.

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/derivation.hpp"
#include "schema/derivation/facets.hpp"

namespace corvel {
namespace {

// Puts the separator before a name only when the result already has text, so {"length", "pattern"}
// gives "length, pattern" and an empty list gives an empty string.
std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Looks in the simple or the complex table according to the kind of key. A key with no record
// still yields text, "(anonymous)", so error messages can be built without a null check.
std::string name_of(const SchemaSet& set, TypeKey k) {
  if (k.is_simple()) {
    const SimpleTypeDef* t = set.simple_types.get(k.simple_key());
    return t ? component_name(set, t->name, t->target_namespace) : "(anonymous)";
  }
  const ComplexTypeDef* t = set.complex_types.get(k.complex_key());
  return t ? component_name(set, t->name, t->target_namespace) : "(anonymous)";
}

// Returns null in three cases: no key, a complex key, or a simple key without a record. A non-null
// result therefore proves that k holds a value, which lets callers dereference the optional when
// they build the message.
const SimpleTypeDef* simple_record(const SchemaSet& set, const std::optional<TypeKey>& k) {
  return k && k->is_simple() ? set.simple_types.get(k->simple_key()) : nullptr;
}

// Checks one definition and stops at the first error found, so the order of the tests decides
// which message and code a user sees for a type that breaks several rules.
class SimpleCheck {
 public:
  SimpleCheck(SchemaSet& set, const SimpleTypeDef& def)
      : set_(set), def_(def), name_(component_name(set, def.name, def.target_namespace)) {}

  // An empty result means that no rule was broken.
  std::optional<SchemaError> run() {
    switch (def_.variety) {
      case Variety::Union:
        return check_union();
      case Variety::List:
        return check_list();
      case Variety::Atomic:
        return check_atomic();
    }
    return std::nullopt;
  }

 private:
  SchemaError error(std::string message, const char* code) const {
    return structural(set_, std::move(message), def_.source, code);
  }

  // The verb is placed between "cannot" and the type name, so it must read as a bare verb phrase,
  // such as "restrict". The test is skipped when the set has no primitive_base recorded.
  std::optional<SchemaError> check_any_atomic_type_base(SimpleTypeKey candidate, const char* code,
                                                        const char* verb) const {
    const BuiltinTypes& b = builtin_types(set_);
    if (b.primitive_base && *b.primitive_base == candidate) {
      return error("Simple type '" + name_ + "' cannot " + verb +
                       " xs:anyAtomicType (abstract per XSD 1.1 bug 11103)",
                   code);
    }
    return std::nullopt;
  }

  std::optional<SchemaError> check_union() {
    // A union has no single primitive, so AnySimpleType is passed and the variety decides which
    // facets apply.
    std::vector<std::string> bad = inapplicable_facets(applicability_facets(def_.facets),
                                                       Variety::Union, BuiltInType::AnySimpleType);
    if (!bad.empty()) {
      return error("Union type '" + name_ + "' has inapplicable facet(s): " + join(bad),
                   "cos-applicable-facets");
    }
    // This pass over all members runs before the one for complex and abstract members. If the
    // first member is complex and the second is final for union, the error names the second.
    // Absent, complex and unresolved members give a null record and are passed over here.
    for (const auto& m : def_.member_types) {
      const SimpleTypeDef* t = simple_record(set_, m);
      if (t && t->final.has(DerivationSet::kUnion)) {
        return error("Union type '" + name_ + "' cannot use '" + name_of(set_, *m) +
                         "' as member type because it is final for union",
                     "cos-st-restricts");
      }
    }
    for (const auto& m : def_.member_types) {
      // A member without a key is skipped. The two tests below dereference m, so this must come
      // first.
      if (!m) continue;
      if (m->is_complex()) {
        return error("Union type '" + name_ + "' has complex member type, which is not allowed",
                     "cos-union-memberTypes");
      }
      if (auto e = check_any_atomic_type_base(m->simple_key(), "cos-union-memberTypes",
                                              "use as union member type")) {
        return e;
      }
    }
    return check_list_union_facets(set_, def_);
  }

  std::optional<SchemaError> check_list() {
    std::vector<std::string> bad = inapplicable_facets(applicability_facets(def_.facets),
                                                       Variety::List, BuiltInType::AnySimpleType);
    if (!bad.empty()) {
      return error("List type '" + name_ + "' has inapplicable facet(s): " + join(bad),
                   "cos-applicable-facets");
    }
    // The final test needs the item's record and ignores a complex or unresolved item; the complex
    // case is reported further down.
    if (const SimpleTypeDef* item = simple_record(set_, def_.item_type);
        item && item->final.has(DerivationSet::kList)) {
      return error("List type '" + name_ + "' cannot use '" + name_of(set_, *def_.item_type) +
                       "' as item type because it is final for list",
                   "cos-st-restricts");
    }
    if (const SimpleTypeDef* base = simple_record(set_, def_.base_type);
        base && base->final.has(DerivationSet::kList)) {
      return error("List type '" + name_ + "' cannot derive from '" +
                       name_of(set_, *def_.base_type) + "' because it is final for list",
                   "cos-st-restricts");
    }
    if (def_.item_type) {
      // Must precede the calls to simple_key() below, which need a simple key.
      if (def_.item_type->is_complex()) {
        return error("List type '" + name_ + "' has complex item type, which is not allowed",
                     "cos-list-of-atomic");
      }
      if (auto e = check_any_atomic_type_base(def_.item_type->simple_key(), "cos-list-of-atomic",
                                              "use as list item type")) {
        return e;
      }
      // An item type of union variety is accepted as long as union_has_list_member finds no list
      // in it, while an item that is itself a list is rejected outright. An item key without a
      // record passes both tests.
      if (const SimpleTypeDef* item = set_.simple_types.get(def_.item_type->simple_key())) {
        if (item->variety == Variety::Union && union_has_list_member(set_, *item)) {
          return error("List type '" + name_ + "' has union item type containing list member",
                       "cos-list-of-atomic");
        }
        if (item->variety == Variety::List) {
          return error("List type '" + name_ + "' has list item type, which is not allowed",
                       "cos-list-of-atomic");
        }
      }
    }
    return check_list_union_facets(set_, def_);
  }

  // The built-in code of the nearest built-in ancestor, starting at the base; 255 for none.
  std::uint8_t primitive_builtin_code() const {
    // A missing or complex base gives 255, so check_atomic skips its applicability test and leaves
    // the complex base to its own error.
    if (!def_.base_type || !def_.base_type->is_simple()) return 255;
    auto c = nearest_builtin_code(set_, def_.base_type->simple_key(), true);
    return c ? code_of(*c) : 255;
  }

  // Facet applicability comes first, then the base type itself, then narrowing against the base's
  // facets, and last the facet values. The later steps rely on the base being present and simple,
  // which the middle ones establish.
  std::optional<SchemaError> check_atomic() {
    std::uint8_t c = primitive_builtin_code();
    if (c != 255) {
      BuiltInType code = static_cast<BuiltInType>(c);
      std::vector<std::string> bad =
          inapplicable_facets(applicability_facets(def_.facets), Variety::Atomic, code, false);
      // A whiteSpace mode other than Collapse is added to the list unless the code lies in 14 to
      // 23, both ends included. Code 14 with another mode passes, while code 24 with the same mode
      // is reported.
      if (def_.facets.white_space && def_.facets.white_space->mode != WhiteSpace::Collapse &&
          (c < 14 || c > 23)) {
        bad.emplace_back("whiteSpace");
      }
      // For code 52 the facet may be given only with the mode Required; any other mode is listed
      // as inapplicable.
      if (def_.facets.explicit_timezone &&
          def_.facets.explicit_timezone->mode != ExplicitTimezone::Required && c == 52) {
        bad.emplace_back("explicitTimezone");
      }
      if (!bad.empty()) {
        auto local = builtin_local_name(code);
        return error("Atomic type '" + name_ + "' has inapplicable facet(s) for primitive '" +
                         std::string(local ? *local : "<unnamed>") + "': " + join(bad),
                     "cos-applicable-facets");
      }
    }
    // Without a base there is nothing to narrow, and the remaining steps all read the key.
    if (!def_.base_type) return std::nullopt;
    TypeKey base = *def_.base_type;
    if (base.is_complex()) {
      return error("Simple type '" + name_ +
                       "': base type must be a simple type definition (cos-st-restricts.1.1)",
                   "cos-st-restricts");
    }
    if (auto e = check_any_atomic_type_base(base.simple_key(), "cos-st-restricts", "restrict")) {
      return e;
    }
    // Only a direct base is caught by this equality test; a type further down the chain has a
    // different key.
    if (base.simple_key() == builtin_types(set_).any_simple_type) {
      return error("Simple type '" + name_ +
                       "' cannot restrict xs:anySimpleType directly (cos-st-restricts.1.1: base "
                       "must be atomic or a built-in primitive)",
                   "cos-st-restricts");
    }
    if (const SimpleTypeDef* b = set_.simple_types.get(base.simple_key());
        b && b->final.has(DerivationSet::kRestriction)) {
      return error("Simple type '" + name_ + "' cannot restrict '" + name_of(set_, base) +
                       "' because base type is final for restriction",
                   "cos-st-restricts");
    }
    // When no base facets are returned, the narrowing test is skipped and only the facet values
    // are checked.
    if (auto b = restriction_base_facets(set_, base)) {
      const BuiltinTypes& builtins = builtin_types(set_);
      // The meaning of a QName or NOTATION literal depends on the prefix bindings where it is
      // written. For a base derived from either one, the base enumeration is cleared, so
      // check_facet_restriction gets none to compare with. One match is enough, hence the break.
      for (BuiltInType q : {BuiltInType::Notation, BuiltInType::QName}) {
        auto k = builtin_type_key(builtins, q);
        if (k && is_simple_type_derived_from(set_, base.simple_key(), *k)) {
          b->enumeration.reset();
          break;
        }
      }
      // The value 255 is only a marker for "no built-in ancestor" and must not be cast to
      // BuiltInType, so AnySimpleType stands in for it.
      BuiltInType code = c == 255 ? BuiltInType::AnySimpleType : static_cast<BuiltInType>(c);
      auto r = check_facet_restriction(def_.facets, *b, code);
      if (!r) return simple_restriction_error(set_, def_, r.error());
    }
    return check_facet_values_in_base(set_, def_, base);
  }

  // Both references are borrowed, so a checker must not outlive the set or the definition. The
  // entry function below meets this by using a temporary for one call.
  SchemaSet& set_;
  const SimpleTypeDef& def_;
  std::string name_;
};

}  // namespace

std::optional<SchemaError> check_simple_type_derivation(SchemaSet& set, const SimpleTypeDef& def) {
  return SimpleCheck(set, def).run();
}

}  // namespace corvel
