// Unique Particle Attribution: no content model may let two particles compete for one child.
// Every content model is compiled in UPA mode (occurrence ranges capped at two copies), and at
// every automaton state the terms that could match the next child are compared.

#include <algorithm>
#include <tuple>

#include "corvel/compiler/content_model.hpp"
#include "corvel/compiler/substitution_map.hpp"
#include "pipeline/phases.hpp"

namespace corvel {
namespace {

// The term is borrowed from the compiled model, which must outlive the label. The source
// identifies the particle, and copies of one particle share it.
struct Label {
  const TermLabel* term;
  std::optional<SourceRef> source;
};

// Two absent sources do not count as equal, so labels without a position are treated as different
// particles and can conflict.
bool same_source(const std::optional<SourceRef>& a, const std::optional<SourceRef>& b) {
  return a && b && *a == *b;
}

// A wildcard's namespace test in the three plain forms, read against the type's namespace.
struct NamespaceSet {
  // Reducing six test codes to three leaves compete and admits with few cases.
  enum class Kind { Any, Enumeration, Not } kind = Kind::Any;
  std::vector<std::optional<NameId>> members;
};

NamespaceSet plain_form(const TermNamespaceTest& t, std::optional<NameId> tns) {
  using C = TermNamespaceTest::Code;
  switch (t.code) {
    case C::Any:
      return {NamespaceSet::Kind::Any, {}};
    case C::Other:
      // Other excludes the absent namespace as well as the target, in line with namespace_admits.
      // For target 7 the result is Not {7, absent}; with no target it is Not {absent}.
      return {NamespaceSet::Kind::Not, tns ? std::vector<std::optional<NameId>>{tns, std::nullopt}
                                           : std::vector<std::optional<NameId>>{std::nullopt}};
    case C::TargetNamespace:
      return {NamespaceSet::Kind::Enumeration, {tns}};
    case C::Local:
      return {NamespaceSet::Kind::Enumeration, {std::nullopt}};
    case C::Enumeration:
      return {NamespaceSet::Kind::Enumeration, t.set};
    case C::Not:
      return {NamespaceSet::Kind::Not, t.set};
  }
  return {};
}

bool contains(const std::vector<std::optional<NameId>>& v, std::optional<NameId> n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

bool admits(const NamespaceSet& s, std::optional<NameId> n) {
  switch (s.kind) {
    case NamespaceSet::Kind::Any:
      return true;
    case NamespaceSet::Kind::Enumeration:
      return contains(s.members, n);
    case NamespaceSet::Kind::Not:
      return !contains(s.members, n);
  }
  return false;
}

// Tells whether some namespace is admitted by both sets. Names that a wildcard disallows are not
// considered here.
bool compete(const NamespaceSet& a, const NamespaceSet& b) {
  using K = NamespaceSet::Kind;
  if (a.kind == K::Any || b.kind == K::Any) return true;
  // Each side excludes finitely many namespaces, so there is always one left that both admit.
  if (a.kind == K::Not && b.kind == K::Not) return true;
  if (a.kind == K::Enumeration && b.kind == K::Enumeration) {
    return std::any_of(a.members.begin(), a.members.end(),
                       [&](auto n) { return contains(b.members, n); });
  }
  // In the mixed case one listed namespace that the other side does not exclude is enough. {3, 7}
  // against Not {7, absent} competes through 3, whereas {7} alone does not.
  const NamespaceSet& e = a.kind == K::Enumeration ? a : b;
  const NamespaceSet& n = a.kind == K::Enumeration ? b : a;
  return std::any_of(e.members.begin(), e.members.end(),
                     [&](auto m) { return !contains(n.members, m); });
}

// A wildcard has no name to show, so its name stays empty. The first source becomes the error's
// location and the second a hint in the message.
struct Conflict {
  enum class Kind { ElementElement, ElementWildcard, WildcardWildcard } kind;
  std::string first_name, second_name;
  std::optional<SourceRef> first, second;
  std::uint32_t state = 0;
};

std::string local_text(const SchemaSet& set, NameId id) {
  // The bound is checked so that an id outside the table still yields a readable message.
  return id < set.name_table.size() ? schema_name_string(set, id) : std::string("<unknown>");
}

// The names an element label can stand for: its substitution group, or its own name.
std::vector<QName> matched_names(const ElementTerm& e, const SubstitutionMap& subst) {
  if (e.declaration) {
    // A found set replaces the term's own name and may be empty, in which case the element can
    // meet no wildcard.
    if (const QNameSet* names = subst.find(*e.declaration)) {
      return std::vector<QName>(names->begin(), names->end());
    }
  }
  return {e.name};
}

// Of all pairs (j, i) where label i enters a (kind, name) that label j entered first and that
// no earlier pair took, the smallest. Sorting the entries by key and then by label gives each
// key's entries in label order, so one pass finds every key's first pair without a tree of
// allocations per state.
std::optional<Conflict> first_element_element_conflict(const SchemaSet& set,
                                                       const std::vector<Label>& elements,
                                                       std::uint32_t state,
                                                       const SubstitutionMap& subst) {
  // Kind 0 holds a term's own name and kind 1 the names it can match. As part of the key, the kind
  // keeps the two from being compared with each other.
  struct Entry {
    int kind;
    std::optional<NameId> ns;
    NameId local;
    std::size_t label;
    auto key() const { return std::make_tuple(kind, ns, local); }
    bool operator<(const Entry& o) const {
      return std::make_tuple(kind, ns, local, label) <
             std::make_tuple(o.kind, o.ns, o.local, o.label);
    }
  };
  std::vector<Entry> entries;
  entries.reserve(elements.size() * 2);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& e = std::get<ElementTerm>(*elements[i].term);
    // Entered for each term, even when its substitution set leaves its own name out. Two particles
    // for the same abstract head thus still conflict.
    entries.push_back({0, e.name.namespace_id, e.name.local, i});
    if (e.declaration) {
      if (const QNameSet* names = subst.find(*e.declaration)) {
        for (const QName& n : *names) entries.push_back({1, n.namespace_id, n.local, i});
        // The set already says whether the own name can match, so the kind 1 entry below must not
        // be added on top of it.
        continue;
      }
    }
    entries.push_back({1, e.name.namespace_id, e.name.local, i});
  }
  std::sort(entries.begin(), entries.end());
  std::optional<std::pair<std::size_t, std::size_t>> best;
  // Each round covers one run of equal keys, from g up to end.
  for (std::size_t g = 0; g < entries.size();) {
    std::size_t end = g + 1;
    while (end < entries.size() && entries[end].key() == entries[g].key()) ++end;
    // The sort placed the lowest label of the run first, so j is the one that entered this name
    // first.
    const std::size_t j = entries[g].label;
    for (std::size_t k = g + 1; k < end; ++k) {
      const std::size_t i = entries[k].label;
      // The copies of one particle do not compete.
      if (same_source(elements[j].source, elements[i].source)) continue;
      std::pair<std::size_t, std::size_t> c{j, i};
      // Pairs compare by first label, then by second: (0, 3) beats (1, 2). The reported conflict
      // therefore does not depend on the order in which names sort.
      if (!best || c < *best) best = c;
      // Later entries of the run have higher labels and would only give larger pairs with the same
      // j.
      break;
    }
    g = end;
  }
  if (!best) return std::nullopt;
  const auto& a = std::get<ElementTerm>(*elements[best->first].term);
  const auto& b = std::get<ElementTerm>(*elements[best->second].term);
  return Conflict{Conflict::Kind::ElementElement, local_text(set, a.name.local),
                  local_text(set, b.name.local),  elements[best->first].source,
                  elements[best->second].source,  state};
}

// An element competes with a wildcard if even one name it can stand for passes both the namespace
// test and the disallowed list. These are the conditions of wildcard_admits, applied to possible
// names instead of an actual child.
std::optional<Conflict> first_element_wildcard_conflict(
    const SchemaSet& set, const std::vector<Label>& elements, const std::vector<Label>& wildcards,
    std::uint32_t state, std::optional<NameId> tns, const SubstitutionMap& subst) {
  for (const Label& el : elements) {
    const auto& e = std::get<ElementTerm>(*el.term);
    for (const QName& name : matched_names(e, subst)) {
      for (const Label& wl : wildcards) {
        if (same_source(el.source, wl.source)) continue;
        const auto& w = std::get<WildcardTerm>(*wl.term);
        if (!admits(plain_form(w.namespace_test, tns), name.namespace_id)) continue;
        if (std::find(w.disallowed.begin(), w.disallowed.end(), name) != w.disallowed.end())
          continue;
        return Conflict{Conflict::Kind::ElementWildcard,
                        local_text(set, e.name.local),
                        "",
                        el.source,
                        wl.source,
                        state};
      }
    }
  }
  return std::nullopt;
}

std::optional<Conflict> first_wildcard_conflict(const std::vector<Label>& wildcards,
                                                std::uint32_t state, std::optional<NameId> tns) {
  // Each unordered pair is tried once, in label order, and the first that competes is returned.
  for (std::size_t i = 0; i < wildcards.size(); ++i) {
    for (std::size_t j = i + 1; j < wildcards.size(); ++j) {
      if (same_source(wildcards[i].source, wildcards[j].source)) continue;
      const auto& a = std::get<WildcardTerm>(*wildcards[i].term);
      const auto& b = std::get<WildcardTerm>(*wildcards[j].term);
      if (compete(plain_form(a.namespace_test, tns), plain_form(b.namespace_test, tns))) {
        return Conflict{Conflict::Kind::WildcardWildcard,
                        "",
                        "",
                        wildcards[i].source,
                        wildcards[j].source,
                        state};
      }
    }
  }
  return std::nullopt;
}

SchemaError report_upa_conflict(const SchemaSet& set, const Conflict& c) {
  std::string message;
  switch (c.kind) {
    case Conflict::Kind::ElementElement:
      message = "UPA violation: elements '" + c.first_name + "' and '" + c.second_name +
                "' conflict at state " + std::to_string(c.state);
      break;
    case Conflict::Kind::ElementWildcard:
      message = "UPA violation: element '" + c.first_name + "' conflicts with wildcard at state " +
                std::to_string(c.state);
      break;
    case Conflict::Kind::WildcardWildcard:
      message = "UPA violation: wildcards conflict at state " + std::to_string(c.state);
      break;
  }
  // A source that cannot be located just leaves the hint out.
  if (auto second = locate(set, c.second)) message += " (see also " + to_string(*second) + ")";
  // The code is the name XML Schema gives to the Unique Particle Attribution constraint.
  return schema_error::Structural{std::move(message), locate(set, c.first), "cos-nonambig"};
}

// Order within each kind is kept, so the conflict found is the first in member order.
void split(const std::vector<Label>& labels, std::vector<Label>& elements,
           std::vector<Label>& wildcards) {
  for (const Label& l : labels) {
    (std::holds_alternative<ElementTerm>(*l.term) ? elements : wildcards).push_back(l);
  }
}

std::optional<Conflict> check_fragment(const SchemaSet& set, const Fragment& f,
                                       std::optional<NameId> tns, const SubstitutionMap& subst) {
  // The buffers live across states: large sequences of optional particles give closures of
  // hundreds of states at every state.
  std::vector<bool> seen(f.states.size(), false);
  std::vector<std::size_t> closure, stack;
  std::vector<Label> elements, wildcards;
  for (const FragmentState& s : f.states) {
    closure.clear();
    // Each state starts a fresh walk over epsilon transitions; the labels reached are the terms
    // that could take the next child there.
    stack.assign(1, s.number);
    while (!stack.empty()) {
      std::size_t k = stack.back();
      stack.pop_back();
      // Skipping seen states ends epsilon cycles, and the range test drops targets outside the
      // fragment.
      if (k >= f.states.size() || seen[k]) continue;
      seen[k] = true;
      closure.push_back(k);
      for (const Transition& t : f.states[k].transitions) {
        if (t.kind() == TransitionKind::Epsilon) stack.push_back(t.target());
      }
    }
    // Clearing just the visited marks costs as much as the closure, not as much as the whole
    // fragment, at each state.
    for (std::size_t k : closure) seen[k] = false;
    // The walk order depends on the stack. Sorting puts labels in state order, which the choice of
    // the first conflict relies on.
    std::sort(closure.begin(), closure.end());
    elements.clear();
    wildcards.clear();
    for (std::size_t k : closure) {
      const FragmentState& state = f.states[k];
      if (!state.label) continue;
      Label l{&*state.label, state.position};
      (std::holds_alternative<ElementTerm>(*l.term) ? elements : wildcards).push_back(l);
    }
    if (auto c = first_element_element_conflict(set, elements, s.number, subst)) return c;
    // In XSD 1.1 an element term takes precedence over a wildcard, as the execution step does, so
    // the pair is not ambiguous and is checked only for 1.0.
    if (!is_xsd11(set) && !wildcards.empty()) {
      if (auto c =
              first_element_wildcard_conflict(set, elements, wildcards, s.number, tns, subst)) {
        return c;
      }
    }
    // No precedence exists between two wildcards, so this check runs in both versions.
    if (auto c = first_wildcard_conflict(wildcards, s.number, tns)) return c;
  }
  return std::nullopt;
}

std::optional<Conflict> check_all_model(const SchemaSet& set, const AllGroupModel& m,
                                        std::optional<NameId> tns, const SubstitutionMap& subst) {
  std::vector<Label> labels;
  labels.reserve(m.members.size());
  // Members can come in any order in an all group, so all of them are compared at once, as if at a
  // single state 0.
  for (const AllMember& member : m.members) labels.push_back({&member.label, member.position});
  std::vector<Label> elements, wildcards;
  split(labels, elements, wildcards);
  if (auto c = first_element_element_conflict(set, elements, 0, subst)) return c;
  // Element against wildcard is not compared, since step_all tries element members first.
  return first_wildcard_conflict(wildcards, 0, tns);
}

}  // namespace

// Stops at the first type that fails to compile or has a conflict, so at most one error is
// returned per call.
PhaseStatus check_unique_particle_attribution(SchemaSet& set) {
  std::optional<SubstitutionMap> subst;
  for (auto [k, t] : set.complex_types) {
    // Types without a source position or a content particle have nothing to check.
    if (!t.source || !content_particle(t)) continue;
    auto model = compile_content_model(set, t, true);
    if (!model) {
      const ContentModelCompileError& e = model.error();
      // Running into the recursion bound is reported as an exceeded limit and not as an ambiguous
      // model, so the user can tell the two apart.
      if (e.kind == ContentModelCompileError::Kind::RecursionLimit) {
        std::size_t bound = walk_bound(set, 100);
        return base::Err(SchemaError(schema_error::LimitExceeded{
            "the content model nests more than " + std::to_string(bound) +
                " group references (the compiler's own recursion bound; SchemaSet::max_depth is " +
                std::to_string(set.max_depth) + ")",
            locate(set, e.position), bound, bound + 1, SchemaLimit::SchemaSetMaxDepth}));
      }
      return base::Err(SchemaError(schema_error::Structural{
          "Failed to compile content model for UPA checking: " + to_string(e),
          locate(set, e.position), "cos-nonambig"}));
    }
    // Built when the first model needs it and then shared by the remaining types; a schema without
    // such a type never pays for it.
    if (!subst) subst = build_substitution_map(set, set.xsd_version);
    std::optional<Conflict> c;
    if (const auto* f = std::get_if<Fragment>(&*model)) {
      c = check_fragment(set, *f, t.target_namespace, *subst);
    } else if (const auto* o = std::get_if<OpenFragment>(&*model)) {
      // Only the fragment inside is checked; the open content's own wildcard is not among the
      // labels compared.
      c = check_fragment(set, o->fragment, t.target_namespace, *subst);
    } else {
      c = check_all_model(set, std::get<AllGroupModel>(*model), t.target_namespace, *subst);
    }
    if (c) return base::Err(report_upa_conflict(set, *c));
  }
  return {};
}

}  // namespace corvel
