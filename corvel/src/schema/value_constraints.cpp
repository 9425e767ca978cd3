// Value constraints: default and fixed values must be valid for their types, attribute uses
// must agree with the fixed values of the declarations they reference, and under XML Schema
// 1.0 ID-typed declarations carry none.

#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"
#include "pipeline/phases.hpp"
#include "schema/datatype_services.hpp"
#include "schema/derivation/constraints.hpp"

namespace corvel {
namespace {

// Checks default and fixed values across a schema set in three passes: ID-typed attributes,
// attributes in general, and elements. Each pass walks the declarations, or the attribute uses of
// complex types, picks the value in force and its type, and returns at the first violation, so a
// failing schema yields one error per pass. Attribute uses are read together with a list of
// resolved types and references that runs parallel to them by index. A Constraint only points at
// text owned by the declaration, so it must not outlive that declaration or a change to its value.
struct Constraint {
  const std::string* text = nullptr;
  const char* kind = "default";
};

// A default hides a fixed value when both are present; with neither, the result is empty and
// callers skip the declaration. The arguments must be the stored members themselves, because the
// returned pointer refers into them.
std::optional<Constraint> constraint_of(const std::optional<std::string>& def,
                                        const std::optional<std::string>& fixed) {
  if (def) return Constraint{&*def, "default"};
  if (fixed) return Constraint{&*fixed, "fixed"};
  return std::nullopt;
}

std::string name_or_anonymous(const SchemaSet& set, std::optional<NameId> n) {
  return n ? schema_name_string(set, *n) : std::string("(anonymous)");
}

// Validity of a value constraint: QName values resolve through the bindings recorded for the
// constraint's source.
bool valid_constraint(SchemaSet& set, const std::string& text, TypeKey type,
                      const std::optional<SourceRef>& source) {
  // A source that names nothing finds no recorded bindings.
  ValueConstraintSource key = source ? ValueConstraintSource{source->document, source->offset}
                                     : ValueConstraintSource{~DocumentId{0}, ~std::uint64_t{0}};
  return check_value_constraint(set, key, text, type);
}

// An unknown type, a complex type or a missing ID key all give false, so callers need not test for
// them first.
bool derived_from_id(const SchemaSet& set, std::optional<TypeKey> type,
                     std::optional<SimpleTypeKey> id) {
  return id && type && type->is_simple() &&
         is_simple_type_derived_from(set, type->simple_key(), *id);
}

// Index i is the position of the use in attribute_uses. The resolved list may be shorter than
// that, so an index past its end counts as a use without a reference and gives null.
const AttributeDecl* referenced(const SchemaSet& set, const std::vector<AttributeUseType>& types,
                                std::size_t i) {
  if (i >= types.size() || !types[i].ref) return nullptr;
  return set.attributes.get(*types[i].ref);
}

// The use's own name, else the referenced declaration's.
std::string use_name(const SchemaSet& set, const AttributeUse& u, const AttributeDecl* r) {
  if (u.name) return schema_name_string(set, *u.name);
  if (r && r->name) return schema_name_string(set, *r->name);
  return "(anonymous)";
}

// The type resolved for the use itself wins over the type of the referenced declaration. The
// result is empty when neither is known.
std::optional<TypeKey> use_type(const std::vector<AttributeUseType>& types, std::size_t i,
                                const AttributeDecl* r) {
  if (i < types.size() && types[i].type) return types[i].type;
  return r ? r->type : std::nullopt;
}

// Fixed values of a use and of the declaration it references, compared under the
// declaration's type.
bool fixed_values_equal(SchemaSet& set, const std::string& u,
                        const std::optional<SourceRef>& use_source, const AttributeDecl& r) {
  // Precondition: the declaration has a fixed value, since it is dereferenced without a test. The
  // caller checks this before calling.
  const std::string& f = *r.fixed_value;
  auto collapsed_equal = [&] {
    return normalize_white_space(u, WhiteSpace::Collapse) ==
           normalize_white_space(f, WhiteSpace::Collapse);
  };
  // Without a type there is no value space to compare in, so the texts are compared after
  // whitespace collapsing: " a  b " equals "a b".
  if (!r.type) return collapsed_equal();
  // Each text goes in with the bindings of its own source, because the use and the declaration can
  // sit in different documents where the same prefix means different namespaces. An empty result
  // falls through to the ordinary comparison below.
  if (auto pair =
          qname_constraints_equal(u, value_constraint_namespaces(set, use_source), f,
                                  value_constraint_namespaces(set, r.source), r.type, set)) {
    const auto& [a, b] = *pair;
    if (is_xsd11(set)) return constraint_values_equal(a, b);
    // Under 1.0, identity is accepted only between values of the same built-in and the same type
    // key; in every other case values_equal decides.
    if (a.builtin == b.builtin && a.type_key == b.type_key && values_identical(a, b)) return true;
    return values_equal(a, b);
  }
  // Equal texts match without being validated here. Whether the text is valid for its type is
  // tested later by check_attribute_value_constraints.
  if (u == f) return true;
  auto a = validate_simple_value(u, *r.type, set);
  auto b = validate_simple_value(f, *r.type, set);
  // If either text fails validation there is no pair of values to compare, so the collapsed texts
  // decide.
  if (!a || !b) return collapsed_equal();
  return is_xsd11(set) ? constraint_values_equal_lexical(a->value, u, b->value, f)
                       : values_equal_for_constraint(a->value, u, b->value, f);
}

}  // namespace

PhaseStatus check_id_value_constraints(SchemaSet& set) {
  // The ban applies to 1.0 only, so a 1.1 set passes untouched.
  if (is_xsd11(set)) return {};
  auto id = builtin_type_key(builtin_types(set), BuiltInType::Id);
  if (!id) return {};
  auto fail = [&](const std::string& name, const char* kind, const std::optional<SourceRef>& at) {
    return base::Err(structural(set,
                                "Attribute '" + name +
                                    "' has type xs:ID (or derived) and must not "
                                    "have a " +
                                    kind + " value constraint",
                                at, "cos-attribute-decl"));
  };
  for (auto [k, a] : set.attributes) {
    auto c = constraint_of(a.default_value, a.fixed_value);
    if (c && derived_from_id(set, a.type, id)) {
      return PhaseStatus(fail(name_or_anonymous(set, a.name), c->kind, a.source));
    }
  }
  for (auto [k, t] : set.complex_types) {
    for (std::size_t i = 0; i < t.attribute_uses.size(); ++i) {
      const AttributeUse& u = t.attribute_uses[i];
      if (u.use == AttributeUseKind::Prohibited) continue;
      const AttributeDecl* r = referenced(set, t.attribute_use_types, i);
      // A constraint inherited from the referenced declaration counts as much as one written on
      // the use.
      bool has = u.default_value || u.fixed_value || (r && (r->default_value || r->fixed_value));
      if (!has) continue;
      auto type = use_type(t.attribute_use_types, i, r);
      if (!derived_from_id(set, type, id)) continue;
      // The whole || expression is the condition of the ?:, so "fixed" is reported only when
      // neither the use nor the declaration has a default.
      const char* kind = u.default_value || (r && r->default_value) ? "default" : "fixed";
      // A use without a position of its own is reported at the complex type that holds it.
      return PhaseStatus(fail(use_name(set, u, r), kind, u.source ? u.source : t.source));
    }
  }
  return {};
}

PhaseStatus check_attribute_value_constraints(SchemaSet& set) {
  auto invalid = [&](const std::string& name, const char* kind, const std::string& text,
                     const std::optional<SourceRef>& at) {
    return PhaseStatus(base::Err(structural(set,
                                            "Attribute '" + name + "' " + kind + " value '" + text +
                                                "' is not valid for its declared type",
                                            at, "a-props-correct")));
  };
  for (auto [k, a] : set.attributes) {
    if (!a.source) continue;
    std::string name = name_or_anonymous(set, a.name);
    // This is tested before looking for a value, so an attribute with a complex type is rejected
    // even when it has no default or fixed value.
    if (a.type && a.type->is_complex()) {
      return base::Err(structural(set,
                                  "Attribute '" + name +
                                      "' references a complex type; the type definition of an "
                                      "attribute must be a simple type",
                                  a.source, "a-props-correct"));
    }
    auto c = constraint_of(a.default_value, a.fixed_value);
    if (c && a.type && !valid_constraint(set, *c->text, *a.type, a.source)) {
      return invalid(name, c->kind, *c->text, a.source);
    }
  }
  for (auto [k, t] : set.complex_types) {
    for (std::size_t i = 0; i < t.attribute_uses.size(); ++i) {
      const AttributeUse& u = t.attribute_uses[i];
      if (u.use == AttributeUseKind::Prohibited) continue;
      const AttributeDecl* r = referenced(set, t.attribute_use_types, i);
      auto at = u.source ? u.source : t.source;
      std::string r_name = r ? name_or_anonymous(set, r->name) : "";
      // Two fixed values must agree as values of the declaration's type, not necessarily as text.
      // This runs before the validity test, so a mismatch is the error reported when both apply.
      if (u.fixed_value && r && r->fixed_value &&
          !fixed_values_equal(set, *u.fixed_value, u.source, *r)) {
        return base::Err(structural(set,
                                    "Attribute use 'fixed' value '" + *u.fixed_value + "' on '" +
                                        r_name +
                                        "' does not match the referenced attribute declaration's "
                                        "'fixed' value '" +
                                        *r->fixed_value + "'",
                                    at, "au-props-correct"));
      }
      // A default on the use conflicts with a fixed declaration whatever the texts are: default
      // "5" against fixed "5" is still rejected.
      if (r && u.default_value && r->fixed_value) {
        return base::Err(structural(set,
                                    "Attribute use cannot specify 'default' for '" + r_name +
                                        "' because the referenced attribute declaration has "
                                        "'fixed'",
                                    at, "au-props-correct"));
      }
      // The value in force is the first present of: the use's fixed, the use's default, the
      // declaration's fixed, the declaration's default. The source travels with the text, so
      // prefixes resolve where the value was written. For example, a use with no value that
      // references a declaration with default "7" checks "7" with the declaration's bindings,
      // while an error is still reported at the use.
      const std::string* text = nullptr;
      bool fixed = false;
      std::optional<SourceRef> text_source;
      if (u.fixed_value) {
        text = &*u.fixed_value, fixed = true, text_source = u.source;
      } else if (u.default_value) {
        text = &*u.default_value, text_source = u.source;
      } else if (r && r->fixed_value) {
        text = &*r->fixed_value, fixed = true, text_source = r->source;
      } else if (r && r->default_value) {
        text = &*r->default_value, text_source = r->source;
      }
      if (!text) continue;
      auto type = use_type(t.attribute_use_types, i, r);
      // Without a simple type there is nothing to validate the text against, so the use is passed
      // over.
      if (!type || type->is_complex()) continue;
      if (!valid_constraint(set, *text, *type, text_source)) {
        return invalid(use_name(set, u, r), fixed ? "fixed" : "default", *text, at);
      }
    }
  }
  return {};
}

PhaseStatus check_element_value_constraints(SchemaSet& set) {
  std::optional<SimpleTypeKey> id = builtin_type_key(builtin_types(set), BuiltInType::Id);
  const ComplexTypeKey any = builtin_types(set).any_type;
  for (auto [k, e] : set.elements) {
    auto c = constraint_of(e.default_value, e.fixed_value);
    // Elements that resolve to another declaration are skipped here, as are those with no value or
    // no known type.
    if (!c || e.resolved_ref || !e.type) continue;
    std::string name = element_local_name(e, set);
    std::optional<TypeKey> check = e.type;
    if (e.type->is_complex()) {
      // Any text is accepted for the built-in any type, so no validation is attempted.
      if (e.type->complex_key() == any) continue;
      const ComplexTypeDef* t = set.complex_types.get(e.type->complex_key());
      if (!t) continue;
      // With simple content, check keeps the complex type itself, and the value is validated
      // against that.
      if (!std::holds_alternative<SimpleContent>(t->content)) {
        const auto* cc = std::get_if<ComplexContent>(&t->content);
        // Mixedness can be recorded on the type or on its complex content; either one is enough.
        bool mixed = t->mixed || (cc && cc->mixed.value_or(false));
        if (!mixed) {
          return base::Err(structural(set,
                                      "Element '" + name + "' has '" + c->kind +
                                          "' value but its type is a complex type with "
                                          "non-mixed, non-simple content",
                                      e.source, "src-element"));
        }
        // A mixed type's value is read as its first simple base, when there is one.
        check.reset();
        std::optional<TypeKey> cur = t->base_type;
        // Climbs the base types until one is simple. If mixed type M extends complex B, whose base
        // is simple S, step 0 moves from B to S and step 1 stores S in check. The limit of 50
        // steps ends the walk even if the base types form a loop.
        for (int step = 0; step < 50 && cur; ++step) {
          if (cur->is_simple()) {
            check = cur;
            break;
          }
          const ComplexTypeDef* b = set.complex_types.get(cur->complex_key());
          if (!b) break;
          cur = b->base_type;
        }
        // With no simple type among the bases examined, the mixed element's value is accepted as
        // it stands.
        if (!check) continue;
      }
    } else if (!is_xsd11(set) && derived_from_id(set, e.type, id)) {
      // The 1.0 ban on ID values for elements is enforced here, since check_id_value_constraints
      // looks only at attributes.
      return base::Err(structural(set,
                                  "Element '" + name +
                                      "' has type xs:ID (or derived) and must "
                                      "not have a " +
                                      c->kind + " value constraint",
                                  e.source, "e-props-correct.4"));
    }
    // check always holds a type at this point: it starts as the element's type, and the mixed
    // branch that clears it continues the loop unless a simple base refilled it.
    if (!valid_constraint(set, *c->text, *check, e.source)) {
      return base::Err(structural(set,
                                  "Element '" + name + "' " + c->kind + " value '" + *c->text +
                                      "' is not valid for its declared type",
                                  e.source, "e-props-correct.2"));
    }
  }
  return {};
}

}  // namespace corvel
