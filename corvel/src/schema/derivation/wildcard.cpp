// Attribute wildcards: compiled from their declarations, intersected through attribute groups,
// united along extensions, admission of a name and the subset rule; and the attribute rules
// of a restriction.

#include "schema/derivation/wildcard.hpp"

#include <algorithm>

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/constraints.hpp"

namespace corvel {
namespace {

using NC = NamespaceConstraint::Kind;

// Set difference, a minus b: {A, B} without {B, C} is {A}. The absent namespace is an ordinary
// element, held as an empty optional, and takes part like any other.
NamespaceSet without(const NamespaceSet& a, const NamespaceSet& b) {
  NamespaceSet out;
  for (const auto& n : a) {
    if (!b.count(n)) out.insert(n);
  }
  return out;
}

// Walks the smaller set and probes the larger one; the result is the same whichever argument comes
// first.
NamespaceSet both(const NamespaceSet& a, const NamespaceSet& b) {
  const NamespaceSet& small = a.size() <= b.size() ? a : b;
  const NamespaceSet& large = a.size() <= b.size() ? b : a;
  NamespaceSet out;
  for (const auto& n : small) {
    if (large.count(n)) out.insert(n);
  }
  return out;
}

NamespaceSet either(const NamespaceSet& a, const NamespaceSet& b) {
  NamespaceSet out = a;
  out.insert(b.begin(), b.end());
  return out;
}

NamespaceConstraint any() { return {NC::Any, {}}; }
NamespaceConstraint enumeration(NamespaceSet s) { return {NC::Enumeration, std::move(s)}; }
NamespaceConstraint negation(NamespaceSet s) { return {NC::Not, std::move(s)}; }

// An empty ns means a name in no namespace, and it is looked up in the set like any other value.
// An empty enumeration therefore admits nothing, and an empty negation admits everything.
bool constraint_admits(const NamespaceConstraint& c, std::optional<NameId> ns) {
  switch (c.kind) {
    case NC::Any:
      return true;
    case NC::Enumeration:
      return c.namespaces.count(ns) > 0;
    case NC::Not:
      return c.namespaces.count(ns) == 0;
  }
  return false;
}

// Compares the kind alone, so it suits the keyword entries, which carry no name that matters here.
bool has_keyword(const std::vector<DisallowedName>& list, DisallowedName::Kind k) {
  return std::any_of(list.begin(), list.end(),
                     [&](const DisallowedName& d) { return d.kind == k; });
}

// An empty result for a plain Name means "in no namespace". The keyword kinds also give an empty
// result, so callers must deal with those before asking.
std::optional<NameId> name_namespace(const DisallowedName& d) {
  if (d.kind == DisallowedName::Kind::QualifiedName) return d.namespace_id;
  return std::nullopt;
}

// Handles one direction only, so a union calls it twice with the wildcards swapped and the same
// out, which is kept free of duplicates. A name stays disallowed only if the other wildcard lists
// it too or its namespace constraint rejects it. If one side bars x in namespace A and the other
// enumerates only B, the entry stays; if the other enumerates A without barring x, it goes. A
// keyword stays only when both sides have it.
void keep_disallowed_in_union(const Wildcard& from, const Wildcard& other,
                              std::vector<DisallowedName>& out) {
  for (const DisallowedName& d : from.disallowed_names) {
    bool keep;
    if (d.kind == DisallowedName::Kind::Defined || d.kind == DisallowedName::Kind::DefinedSibling) {
      keep = has_keyword(other.disallowed_names, d.kind);
    } else {
      keep = std::find(other.disallowed_names.begin(), other.disallowed_names.end(), d) !=
                 other.disallowed_names.end() ||
             !constraint_admits(other.namespace_constraint, name_namespace(d));
    }
    if (keep && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
}

SchemaError cycle_error() {
  return schema_error::Structural{
      "attribute group reference cycle exceeded max depth while computing effective attribute "
      "wildcard (§3.6.2.2)",
      std::nullopt, "derivation-ok-restriction"};
}

// Folds from the left with own first. Since an intersection takes process_contents from its left
// operand, own supplies it when present, otherwise the first wildcard in the list does. With
// neither, the result is empty, meaning no wildcard.
std::optional<Wildcard> intersect_wildcard_list(const std::optional<Wildcard>& own,
                                                const std::vector<Wildcard>& list) {
  std::optional<Wildcard> acc = own;
  for (const Wildcard& w : list) acc = acc ? attribute_wildcard_intersection(*acc, w) : w;
  return acc;
}

// Appends at most one wildcard for the group, already intersected with those of its nested groups.
// Redirects and nesting draw on the same depth budget, so a cycle through either one ends in an
// error instead of endless recursion.
PhaseStatus collect_group_wildcards(const SchemaSet& set, AttributeGroupKey key,
                                    std::vector<Wildcard>& out, std::size_t depth) {
  std::size_t bound = walk_bound(set, 20);
  if (depth > bound) return base::Err(cycle_error());
  const AttributeGroupDef* g = set.attribute_groups.get(key);
  // Follows redirects to the final definition and counts every hop, because redirects can also
  // form a loop.
  while (g && g->redirect) {
    if (++depth > bound) return base::Err(cycle_error());
    g = set.attribute_groups.get(*g->redirect);
  }
  // An unresolved group adds no wildcard and is not an error here.
  if (!g) return {};
  if (++depth > bound) return base::Err(cycle_error());
  std::optional<Wildcard> own;
  // The declaration is read against the group's own target namespace, not that of the type or
  // group that refers to it.
  if (g->attribute_wildcard)
    own = wildcard_from_declaration(*g->attribute_wildcard, g->target_namespace);
  // A separate list keeps the nested results apart from those of sibling groups already in out, so
  // this group is reduced to a single wildcard first.
  std::vector<Wildcard> nested;
  for (AttributeGroupKey k : g->attribute_groups) {
    if (auto s = collect_group_wildcards(set, k, nested, depth + 1); !s) return s;
  }
  if (auto w = intersect_wildcard_list(own, nested)) out.push_back(std::move(*w));
  return {};
}

// Appends the group's own uses before those of nested groups. Duplicates and prohibited uses stay
// in, so callers must filter them. Unlike the wildcard walk, passing the depth bound ends this
// branch silently and keeps what was gathered.
void attribute_group_chain(const SchemaSet& set, AttributeGroupKey key,
                           std::vector<EffectiveAttribute>& out, std::size_t depth) {
  std::size_t bound = walk_bound(set, 20);
  if (depth > bound) return;
  const AttributeGroupDef* g = set.attribute_groups.get(key);
  while (g && g->redirect) {
    if (++depth > bound) return;
    g = set.attribute_groups.get(*g->redirect);
  }
  if (!g) return;
  for (std::size_t i = 0; i < g->attribute_uses.size(); ++i) {
    // The two vectors run in parallel by index, but the type vector may be shorter. A use beyond
    // its end is resolved with a null entry.
    const AttributeUseType* entry =
        i < g->attribute_use_types.size() ? &g->attribute_use_types[i] : nullptr;
    if (auto a = effective_attribute_use(set, g->attribute_uses[i], entry))
      out.push_back(std::move(*a));
  }
  for (AttributeGroupKey k : g->attribute_groups) attribute_group_chain(set, k, out, depth + 1);
}

bool has_name(const std::vector<EffectiveAttribute>& list, const EffectiveAttribute& a) {
  return std::any_of(list.begin(), list.end(),
                     [&](const EffectiveAttribute& x) { return x.same_name(a); });
}

// Returns the first match as a pointer into list, so it is valid only while that vector is left
// unchanged.
const EffectiveAttribute* find_name(const std::vector<EffectiveAttribute>& list,
                                    const EffectiveAttribute& a) {
  for (const auto& x : list) {
    if (x.same_name(a)) return &x;
  }
  return nullptr;
}

}  // namespace

bool namespace_set_contains(const NamespaceSet& set, std::optional<NameId> ns) {
  return set.count(ns) > 0;
}

// Has three outcomes. The outer optional is empty when the constraint is not a negation. Otherwise
// the inner one holds the first real namespace, or is empty when the set names none. Not {A,
// absent} gives A, and Not {absent} gives an inner empty value.
std::optional<std::optional<NameId>> negated_namespace(const Wildcard& w) {
  if (w.namespace_constraint.kind != NC::Not) return std::nullopt;
  for (const auto& n : w.namespace_constraint.namespaces) {
    if (n) return n;
  }
  return std::optional<NameId>();
}

// Works in two stages: the namespace choice becomes one of three constraint kinds, then the
// notNamespace exclusions are taken out of it. An empty tns stands for a schema without a target
// namespace.
Wildcard wildcard_from_declaration(const WildcardDecl& d, std::optional<NameId> tns) {
  Wildcard w;
  using WK = WildcardNamespaces::Kind;
  switch (d.namespace_constraint.kind) {
    case WK::Any:
      w.namespace_constraint = any();
      break;
    case WK::Other:
      // "Other" shuts out names in no namespace as well as the target namespace: with target A it
      // becomes Not {A, absent}, without a target Not {absent}.
      w.namespace_constraint =
          negation(tns ? NamespaceSet{tns, std::nullopt} : NamespaceSet{std::nullopt});
      break;
    case WK::TargetNamespace:
      // Without a target namespace this is the set {absent}, the same result as for Local.
      w.namespace_constraint = enumeration({tns});
      break;
    case WK::Local:
      w.namespace_constraint = enumeration({std::nullopt});
      break;
    case WK::List: {
      NamespaceSet s;
      for (const NamespaceToken& t : d.namespace_constraint.list) s.insert(token_namespace(t, tns));
      w.namespace_constraint = enumeration(std::move(s));
      break;
    }
  }
  NamespaceSet excluded;
  for (const NamespaceToken& t : d.not_namespace) excluded.insert(token_namespace(t, tns));
  // The guard keeps an unrestricted wildcard as kind Any. Turning it into a negation of nothing
  // would admit the same names, but the subset test looks at the kind and would treat it
  // differently.
  if (!excluded.empty()) {
    NamespaceConstraint& c = w.namespace_constraint;
    switch (c.kind) {
      case NC::Any:
        c = negation(std::move(excluded));
        break;
      case NC::Enumeration:
        // Can leave the set empty: {A} with A excluded becomes an enumeration that admits nothing,
        // though the wildcard itself still exists.
        c.namespaces = without(c.namespaces, excluded);
        break;
      case NC::Not:
        c.namespaces = either(c.namespaces, excluded);
        break;
    }
  }
  w.disallowed_names = d.not_qname;
  w.process_contents = d.process_contents;
  return w;
}

// The namespaces and disallowed names do not depend on argument order, apart from the order of the
// list, but process_contents comes from a. Callers must pass the wildcard whose setting should win
// first.
Wildcard attribute_wildcard_intersection(const Wildcard& a, const Wildcard& b) {
  Wildcard w;
  const auto& x = a.namespace_constraint;
  const auto& y = b.namespace_constraint;
  if (x.kind == NC::Any) {
    w.namespace_constraint = y;
  } else if (y.kind == NC::Any) {
    w.namespace_constraint = x;
  } else if (x.kind == NC::Enumeration && y.kind == NC::Enumeration) {
    w.namespace_constraint = enumeration(both(x.namespaces, y.namespaces));
  } else if (x.kind == NC::Enumeration) {
    // Removing the negated names from the enumerated ones leaves what both admit: {A, B} with Not
    // {B} gives {A}.
    w.namespace_constraint = enumeration(without(x.namespaces, y.namespaces));
  } else if (y.kind == NC::Enumeration) {
    w.namespace_constraint = enumeration(without(y.namespaces, x.namespaces));
  } else {
    // A name must escape both negations, so the excluded sets add up: Not {A} with Not {B} gives
    // Not {A, B}.
    w.namespace_constraint = negation(either(x.namespaces, y.namespaces));
  }
  // A name barred by either side is barred in the result; the loop adds b's entries without
  // repeating shared ones.
  w.disallowed_names = a.disallowed_names;
  for (const DisallowedName& d : b.disallowed_names) {
    if (std::find(w.disallowed_names.begin(), w.disallowed_names.end(), d) ==
        w.disallowed_names.end()) {
      w.disallowed_names.push_back(d);
    }
  }
  w.process_contents = a.process_contents;
  return w;
}

// Admits what either side admits. As with the intersection, process_contents is taken from a, so
// the argument order matters.
Wildcard attribute_wildcard_union(const Wildcard& a, const Wildcard& b) {
  Wildcard w;
  const auto& x = a.namespace_constraint;
  const auto& y = b.namespace_constraint;
  // A negation with nothing left to exclude is turned into Any, so later tests on the kind
  // recognise it as unrestricted.
  auto not_or_any = [](NamespaceSet s) { return s.empty() ? any() : negation(std::move(s)); };
  if (x.kind == NC::Any || y.kind == NC::Any) {
    w.namespace_constraint = any();
  } else if (x.kind == NC::Enumeration && y.kind == NC::Enumeration) {
    w.namespace_constraint = enumeration(either(x.namespaces, y.namespaces));
  } else if (x.kind == NC::Enumeration) {
    // The enumerated names are no longer excluded: {A} with Not {A, B} gives Not {B}, and {A} with
    // Not {A} gives Any.
    w.namespace_constraint = not_or_any(without(y.namespaces, x.namespaces));
  } else if (y.kind == NC::Enumeration) {
    w.namespace_constraint = not_or_any(without(x.namespaces, y.namespaces));
  } else {
    // Only a namespace excluded by both sides stays excluded. Not {A, absent} with Not {B, absent}
    // gives Not {absent}, while Not {A} with Not {B} gives Any.
    w.namespace_constraint = not_or_any(both(x.namespaces, y.namespaces));
  }
  keep_disallowed_in_union(a, b, w.disallowed_names);
  keep_disallowed_in_union(b, a, w.disallowed_names);
  w.process_contents = a.process_contents;
  return w;
}

// Combines a declaration with the wildcards of the referenced groups. An empty optional inside a
// successful result means there is no wildcard; the error case is a group walk that went past its
// bound.
base::Result<std::optional<Wildcard>, SchemaError> complete_attribute_wildcard(
    const SchemaSet& set, const std::optional<WildcardDecl>& declaration, std::optional<NameId> tns,
    const std::vector<AttributeGroupKey>& groups) {
  std::optional<Wildcard> own;
  if (declaration) own = wildcard_from_declaration(*declaration, tns);
  std::vector<Wildcard> list;
  for (AttributeGroupKey g : groups) {
    // Every top-level reference starts again at depth 0, so many sibling groups do not use up one
    // another's budget.
    if (auto s = collect_group_wildcards(set, g, list, 0); !s) return base::Err(s.error());
  }
  return intersect_wildcard_list(own, list);
}

// Builds the type's own wildcard and, for an extension, unites it with that of the base,
// recursively. Going past the depth bound ends the walk with no wildcard instead of an error.
std::optional<Wildcard> effective_attribute_wildcard(const SchemaSet& set, ComplexTypeKey key,
                                                     std::uint32_t depth) {
  if (depth > walk_bound(set, 100)) return std::nullopt;
  const ComplexTypeDef* t = set.complex_types.get(key);
  if (!t) return std::nullopt;
  std::optional<WildcardDecl> declared = t->attribute_wildcard;
  // The wildcard may be stored on the type or inside its content; the one on the type takes
  // precedence.
  if (!declared) {
    if (const auto* s = std::get_if<SimpleContent>(&t->content)) declared = s->attribute_wildcard;
    if (const auto* c = std::get_if<ComplexContent>(&t->content)) declared = c->attribute_wildcard;
  }
  auto complete =
      complete_attribute_wildcard(set, declared, t->target_namespace, t->attribute_groups);
  std::optional<Wildcard> own = complete ? *complete : std::nullopt;
  // Only an extension inherits; a restriction has just the wildcard it states. The key comparison
  // stops a type that names itself as base, and the depth bound ends longer cycles.
  if (t->derivation_method == DerivationMethod::Extension && t->base_type &&
      t->base_type->is_complex() && t->base_type->complex_key() != key) {
    auto inherited = effective_attribute_wildcard(set, t->base_type->complex_key(), depth + 1);
    if (!own) return inherited;
    if (!inherited) return own;
    // The type's own wildcard goes first so that its process_contents is the one kept.
    return attribute_wildcard_union(*own, *inherited);
  }
  return own;
}

// The namespace must be admitted first; after that, any matching exclusion rejects the name.
bool attribute_wildcard_allows(const SchemaSet& set, const Wildcard& w, std::optional<NameId> ns,
                               NameId local) {
  if (!constraint_admits(w.namespace_constraint, ns)) return false;
  for (const DisallowedName& d : w.disallowed_names) {
    switch (d.kind) {
      case DisallowedName::Kind::QualifiedName:
        // A qualified entry cannot match a name in no namespace, so ns is tested before it is
        // dereferenced.
        if (ns && *ns == d.namespace_id && local == d.local) return false;
        break;
      case DisallowedName::Kind::Name:
        if (!ns && local == d.local) return false;
        break;
      case DisallowedName::Kind::Defined:
        // The result depends on the global attributes present in the set, so the same wildcard can
        // give different answers for different sets.
        if (lookup_global_attribute(set, ns, local)) return false;
        break;
      // This function is not told which attributes the sibling uses declare, so the keyword
      // rejects nothing here.
      case DisallowedName::Kind::DefinedSibling:
        break;
    }
  }
  return true;
}

// The derived side is tested first, so two absent wildcards give NoDerived, not NoBase. The
// remaining tests cover namespaces, excluded names and, on request, process_contents, and the
// first failure supplies the reason.
WildcardSubsetOutcome wildcard_subset_error(const SchemaSet& set, const std::optional<Wildcard>& d,
                                            const std::optional<Wildcard>& b, bool compare_pc) {
  using K = WildcardSubsetOutcome::Kind;
  if (!d) return {K::NoDerived};
  if (!b) return {K::NoBase};
  const auto& x = d->namespace_constraint;
  const auto& y = b->namespace_constraint;
  bool ok;
  if (y.kind == NC::Any) {
    ok = true;
  } else if (x.kind == NC::Any) {
    ok = false;
  } else if (x.kind == NC::Enumeration) {
    // An enumeration fits in another if nothing is left over, and fits in a negation if the sets
    // share nothing: {A} fits in Not {B} but not in Not {A}.
    ok = y.kind == NC::Enumeration ? without(x.namespaces, y.namespaces).empty()
                                   : both(x.namespaces, y.namespaces).empty();
  } else {
    // A negation fits only in another negation, and must exclude at least the same namespaces: Not
    // {A, B} fits in Not {A}, not the reverse. It cannot fit in an enumeration, which is a finite
    // list.
    ok = y.kind == NC::Not && without(y.namespaces, x.namespaces).empty();
  }
  if (!ok) return {K::NotSubset, "namespace constraint is not a subset of the base wildcard"};
  for (const DisallowedName& e : b->disallowed_names) {
    switch (e.kind) {
      case DisallowedName::Kind::Name:
      case DisallowedName::Kind::QualifiedName:
        // The derived wildcard need not list the name itself; it is enough that it rejects it for
        // some reason. If the base bars x in namespace A and the derived one enumerates only B,
        // this passes.
        if (attribute_wildcard_allows(set, *d, name_namespace(e), e.local)) {
          return {K::NotSubset,
                  "notQName exclusions do not cover the base wildcard's disallowed names"};
        }
        break;
      case DisallowedName::Kind::Defined:
        // Unlike a single name, a keyword must be repeated literally in the derived wildcard.
        if (!has_keyword(d->disallowed_names, e.kind)) {
          return {K::NotSubset, "base wildcard excludes ##defined but derived does not"};
        }
        break;
      case DisallowedName::Kind::DefinedSibling:
        if (!has_keyword(d->disallowed_names, e.kind)) {
          return {K::NotSubset, "base wildcard excludes ##definedSibling but derived does not"};
        }
        break;
    }
  }
  // Compares the numeric values of the enumerators, with a larger one counting as weaker.
  // Reordering that enum would change the outcome of this test.
  if (compare_pc && static_cast<std::uint8_t>(d->process_contents) >
                        static_cast<std::uint8_t>(b->process_contents)) {
    return {K::NotSubset, "processContents is weaker than the base wildcard"};
  }
  return {K::Subset};
}

// Merges by priority, and the first use of a name wins: the type's own uses, then those from
// groups, then its own prohibitions. A prohibition survives only if no earlier use has that name,
// so it does not remove an attribute supplied by a group.
std::vector<EffectiveAttribute> type_attribute_uses(const SchemaSet& set, const ComplexTypeDef& t) {
  std::vector<EffectiveAttribute> out, prohibited;
  for (std::size_t i = 0; i < t.attribute_uses.size(); ++i) {
    const AttributeUseType* entry =
        i < t.attribute_use_types.size() ? &t.attribute_use_types[i] : nullptr;
    auto a = effective_attribute_use(set, t.attribute_uses[i], entry);
    if (!a) continue;
    if (a->use == AttributeUseKind::Prohibited) {
      prohibited.push_back(std::move(*a));
    } else if (!has_name(out, *a)) {
      out.push_back(std::move(*a));
    }
  }
  std::vector<EffectiveAttribute> from_groups;
  for (AttributeGroupKey g : t.attribute_groups) attribute_group_chain(set, g, from_groups, 0);
  for (auto& a : from_groups) {
    // Prohibitions inside groups are dropped, while those stated on the type are kept for the
    // restriction check.
    if (a.use != AttributeUseKind::Prohibited && !has_name(out, a)) out.push_back(std::move(a));
  }
  for (auto& a : prohibited) {
    if (!has_name(out, a)) out.push_back(std::move(a));
  }
  return out;
}

// Removes prohibited uses but not duplicates: an attribute reached through two nested groups
// appears twice.
std::vector<EffectiveAttribute> attribute_group_uses(const SchemaSet& set, AttributeGroupKey g) {
  std::vector<EffectiveAttribute> out;
  attribute_group_chain(set, g, out, 0);
  std::erase_if(out,
                [](const EffectiveAttribute& a) { return a.use == AttributeUseKind::Prohibited; });
  return out;
}

// Compares ld, the uses stated by the derived type, with lb, those gathered along the base chain,
// and then compares the wildcards. The first broken rule is returned.
std::optional<SchemaError> check_attribute_restriction(SchemaSet& set, const ComplexTypeDef& d,
                                                       const ComplexTypeDef& b) {
  const BuiltinTypes& builtins = builtin_types(set);
  std::vector<EffectiveAttribute> ld = type_attribute_uses(set, d);
  // The base's uses along its chain; a prohibition in a restriction hides the name further up.
  std::vector<EffectiveAttribute> lb;
  std::vector<EffectiveAttribute> seen;  // the names of the steps before (only names matter)
  const ComplexTypeDef* t = &b;
  std::size_t bound = walk_bound(set, 50);
  // The nearest step wins: a name met lower in the chain hides the same name higher up. The step
  // bound ends the walk if the base types form a cycle.
  for (std::size_t step = 0; t && step <= bound; ++step) {
    std::vector<EffectiveAttribute> step_names;
    for (const EffectiveAttribute& u : type_attribute_uses(set, *t)) {
      if (u.use == AttributeUseKind::Prohibited) {
        // A prohibition in an extension removes nothing, so the name stays open for a use
        // inherited from further up.
        if (t->derivation_method != DerivationMethod::Extension) step_names.push_back(u);
        continue;
      }
      step_names.push_back(u);
      // Tests only against earlier steps. The names of the current step are added after its loop,
      // so its own uses cannot hide one another.
      if (!has_name(seen, u)) lb.push_back(u);
    }
    seen.insert(seen.end(), step_names.begin(), step_names.end());
    // The walk stops below anyType, so that type's own attribute uses do not enter lb.
    if (!t->base_type || !t->base_type->is_complex() ||
        t->base_type->complex_key() == builtins.any_type) {
      break;
    }
    t = set.complex_types.get(t->base_type->complex_key());
  }

  std::string prefix = "Complex type '" + component_name(set, d.name, d.target_namespace) +
                       "' restricting '" + component_name(set, b.name, b.target_namespace) + "': ";
  auto fail = [&](const std::string& detail) {
    return structural(set, prefix + detail, d.source, "derivation-ok-restriction");
  };
  auto attr = [&](const EffectiveAttribute& a) { return schema_name_string(set, a.local_name); };
  bool base_is_complex = d.base_type && d.base_type->is_complex();
  bool base_is_any = base_is_complex && d.base_type->complex_key() == builtins.any_type;
  // The outer optional tells whether the value has been computed, the inner one whether the base
  // has a wildcard. Both are needed, or a base without a wildcard would be computed again at each
  // request.
  std::optional<std::optional<Wildcard>> base_wildcard;
  auto lazy_base_wildcard = [&]() -> const std::optional<Wildcard>& {
    if (!base_wildcard) {
      base_wildcard = base_is_complex
                          ? effective_attribute_wildcard(set, d.base_type->complex_key(), 0)
                          : std::nullopt;
    }
    return *base_wildcard;
  };

  if (!lb.empty()) {
    for (const auto& bu : lb) {
      if (bu.use != AttributeUseKind::Required) continue;
      const EffectiveAttribute* du = find_name(ld, bu);
      // A required attribute that the derived type does not mention is no error, since an
      // unmentioned use is inherited. Only a stated use that is optional or prohibited counts as
      // weakening.
      if (du && du->use != AttributeUseKind::Required) {
        return fail("base type requires attribute '" + attr(bu) +
                    "' but the derived type weakens it to optional or prohibited");
      }
    }
  }
  for (const auto& du : ld) {
    if (du.use == AttributeUseKind::Prohibited || !du.type) continue;
    const EffectiveAttribute* bu = find_name(lb, du);
    // Identical types pass without the derivation test, and a use whose type is unknown on either
    // side is not judged.
    if (bu && bu->type && *bu->type != *du.type &&
        !is_type_derived_from(set, *du.type, *bu->type, DerivationSet{})) {
      return fail("attribute '" + attr(du) +
                  "' has a type that is not validly derived from the base attribute type");
    }
  }
  // A stated attribute with no counterpart in the base must be admitted by the base's wildcard. A
  // name hidden by a prohibition in the chain is missing from lb too, so bringing it back takes
  // this route. A base of anyType is exempt.
  if (base_is_complex && !base_is_any && !ld.empty()) {
    for (const auto& du : ld) {
      if (du.use == AttributeUseKind::Prohibited || find_name(lb, du)) continue;
      const auto& w = lazy_base_wildcard();
      if (!w || !attribute_wildcard_allows(set, *w, du.namespace_id, du.local_name)) {
        return fail("attribute '" + attr(du) +
                    "' matches no attribute use of the base and is not admitted by the base's "
                    "attribute wildcard (derivation-ok-restriction.2)");
      }
    }
  }
  for (const auto& bu : lb) {
    if (!bu.fixed) continue;
    const EffectiveAttribute* du = find_name(ld, bu);
    // Leaving the attribute out, or prohibiting it, changes no fixed value. Prohibiting a required
    // one was already rejected above.
    if (!du || du->use == AttributeUseKind::Prohibited) continue;
    if (!du->fixed) {
      return fail("attribute '" + attr(bu) + "' " +
                  (du->default_value ? "uses 'default' (cannot weaken base 'fixed')"
                                     : "drops the 'fixed' value constraint"));
    }
    // Compares values, not just text, using the base attribute's type. Each side brings the
    // namespace bindings of its own source, because the same prefix may mean different namespaces
    // in the two places.
    if (!value_constraints_equal(*du->fixed, value_constraint_namespaces(set, du->fixed_source),
                                 *bu.fixed, value_constraint_namespaces(set, bu.fixed_source),
                                 bu.type, set)) {
      return fail("attribute '" + attr(bu) + "' changes 'fixed' value from '" + *bu.fixed +
                  "' to '" + *du->fixed + "'");
    }
  }
  // The inheritable property exists only from XSD 1.1 on, so the comparison is limited to that
  // version.
  if (is_xsd11(set)) {
    for (const auto& du : ld) {
      if (du.use == AttributeUseKind::Prohibited) continue;
      const EffectiveAttribute* bu = find_name(lb, du);
      if (bu && bu->inheritable != du.inheritable) {
        return fail("attribute '" + attr(du) + "' changes {inheritable} from " +
                    (bu->inheritable ? "true" : "false") + " to " +
                    (du.inheritable ? "true" : "false"));
      }
    }
  }
  if (d.attribute_wildcard || !d.attribute_groups.empty()) {
    auto wd = complete_attribute_wildcard(set, d.attribute_wildcard, d.target_namespace,
                                          d.attribute_groups);
    // A cycle among the groups is returned as it is, without the prefix naming the two types.
    if (!wd) return wd.error();
    // Referenced groups may carry no wildcard at all, in which case nothing has to be compared.
    if (*wd) {
      // With anyType as the direct base, process_contents is left out of the comparison, so a
      // derived wildcard may use any setting there. The namespace and name rules still apply.
      WildcardSubsetOutcome o = wildcard_subset_error(set, *wd, lazy_base_wildcard(), !base_is_any);
      if (o.kind == WildcardSubsetOutcome::Kind::NoBase) {
        return fail("derived type has an attribute wildcard but the base type does not");
      }
      if (o.kind == WildcardSubsetOutcome::Kind::NotSubset) {
        return fail(
            std::string("attribute wildcard is not a valid restriction of the base wildcard: ") +
            o.reason);
      }
    }
  }
  return std::nullopt;
}

}  // namespace corvel
