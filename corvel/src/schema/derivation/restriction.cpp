// Particle restriction: whether a normalised derived particle is a valid restriction of a base
// particle, after XML Schema 1.0's Particle Valid (Restriction) with its term-pair table,
// extended by structural relaxations that depend on the schema language version.

#include <algorithm>
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/constraints.hpp"
#include "schema/derivation/particle.hpp"

namespace corvel {
namespace {

// Exact product, or empty when it would exceed kU128Max. Testing a != 0 first keeps the division
// defined; with a = 0 the product is 0.
std::optional<u128> mul(u128 a, u128 b) {
  if (a != 0 && b > kU128Max / a) return std::nullopt;
  return a * b;
}
u128 add_sat(u128 a, u128 b) { return a > kU128Max - b ? kU128Max : a + b; }

bool is_once(const NormalizedParticle& n) {
  return !n.exact_occurrence && n.min_occurs == 1 && n.max_occurs == 1u;
}

const NormalizedElement* element_of(const NormalizedParticle& n) {
  return std::get_if<NormalizedElement>(&n.term);
}
const WildcardDecl* wildcard_of(const NormalizedParticle& n) {
  return std::get_if<WildcardDecl>(&n.term);
}

bool names_equal(const QName& a, const QName& b) { return a == b; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Term tests.

bool namespace_constraint_admits(const WildcardNamespaces& c, std::optional<NameId> n,
                                 std::optional<NameId> t) {
  using K = WildcardNamespaces::Kind;
  switch (c.kind) {
    case K::Any:
      return true;
    case K::Other:
      // The test of n keeps unqualified names out. With target namespace A, names in B pass while
      // names in A or in no namespace fail; without a target namespace, a name in some namespace
      // passes.
      return n && n != t;
    case K::TargetNamespace:
      return n == t;
    case K::Local:
      return !n;
    case K::List:
      for (const NamespaceToken& tok : c.list) {
        if (!n) {
          if (tok.kind == NamespaceToken::Kind::Local) return true;
          if (!t && tok.kind == NamespaceToken::Kind::TargetNamespace) return true;
        } else {
          if (tok.kind == NamespaceToken::Kind::Namespace && tok.namespace_id == *n) return true;
          if (t && *t == *n && tok.kind == NamespaceToken::Kind::TargetNamespace) return true;
        }
      }
      return false;
  }
  return false;
}

// The namespaces an enumerating constraint admits; none for ##any and ##other.
std::optional<std::vector<std::optional<NameId>>> namespace_constraint_members(
    const WildcardNamespaces& c, std::optional<NameId> t) {
  using K = WildcardNamespaces::Kind;
  switch (c.kind) {
    case K::TargetNamespace:
      return std::vector<std::optional<NameId>>{t};
    case K::Local:
      return std::vector<std::optional<NameId>>{std::nullopt};
    case K::List: {
      std::vector<std::optional<NameId>> out;
      out.reserve(c.list.size());
      for (const NamespaceToken& tok : c.list) out.push_back(token_namespace(tok, t));
      return out;
    }
    default:
      return std::nullopt;
  }
}

bool not_namespace_excludes(const WildcardDecl& w, std::optional<NameId> n) {
  for (const NamespaceToken& tok : w.not_namespace) {
    if (token_namespace(tok, w.target_namespace) == n) return true;
  }
  return false;
}

bool wildcard_admits_element(const NormalizedElement& e, const WildcardDecl& w) {
  if (!namespace_constraint_admits(w.namespace_constraint, e.name.namespace_id,
                                   w.target_namespace)) {
    return false;
  }
  if (not_namespace_excludes(w, e.name.namespace_id)) return false;
  for (const DisallowedName& d : w.not_qname) {
    switch (d.kind) {
      case DisallowedName::Kind::Defined:
        return false;
      case DisallowedName::Kind::DefinedSibling:
        break;
      case DisallowedName::Kind::QualifiedName:
        if (e.name.namespace_id == d.namespace_id && e.name.local == d.local) return false;
        break;
      case DisallowedName::Kind::Name:
        if (!e.name.namespace_id && e.name.local == d.local) return false;
        break;
    }
  }
  return true;
}

// Tests in turn that the derived namespaces lie inside the base's, that the base's exclusions
// still hold, and that process_contents ranks no higher. The wildcards may have different target
// namespaces, so the tokens of each are resolved against its own.
bool is_wildcard_subset(const WildcardDecl& d, const WildcardDecl& b) {
  using K = WildcardNamespaces::Kind;
  const auto& dc = d.namespace_constraint;
  const auto& bc = b.namespace_constraint;
  switch (bc.kind) {
    case K::Any:
      break;
    case K::Other:
      if (dc.kind == K::Other) {
        // If the base excludes its target A, the derived wildcard must exclude A too, since one
        // that excludes B would admit A. A base without a target namespace excludes no named
        // namespace, so the derived target does not matter then.
        if (b.target_namespace && b.target_namespace != d.target_namespace) return false;
      } else if (dc.kind == K::Any) {
        return false;
      } else {
        auto members = namespace_constraint_members(dc, d.target_namespace);
        for (const auto& m : *members) {
          if (!m || m == b.target_namespace) return false;
        }
      }
      break;
    default: {
      auto base_members = *namespace_constraint_members(bc, b.target_namespace);
      auto members = namespace_constraint_members(dc, d.target_namespace);
      if (!members) return false;
      for (const auto& m : *members) {
        if (std::find(base_members.begin(), base_members.end(), m) == base_members.end()) {
          return false;
        }
      }
    }
  }
  for (const NamespaceToken& tok : b.not_namespace) {
    auto n = token_namespace(tok, b.target_namespace);
    // An exclusion in the base matters if the derived constraint can reach that namespace. When
    // the base excludes A, a derived list of just B has nothing to repeat, but a list of A and B
    // must exclude A itself.
    if (!namespace_constraint_admits(dc, n, d.target_namespace)) continue;
    bool listed = std::any_of(
        d.not_namespace.begin(), d.not_namespace.end(),
        [&](const NamespaceToken& t) { return token_namespace(t, d.target_namespace) == n; });
    if (!listed) return false;
  }
  for (const DisallowedName& q : b.not_qname) {
    bool needed = true;
    if (q.kind == DisallowedName::Kind::Name || q.kind == DisallowedName::Kind::QualifiedName) {
      std::optional<NameId> n;
      if (q.kind == DisallowedName::Kind::QualifiedName) n = q.namespace_id;
      // A name need not be excluded again if the derived wildcard cannot admit its namespace.
      // Defined and DefinedSibling are tied to no namespace, so for them needed stays true and the
      // derived wildcard must carry the same entry.
      needed =
          namespace_constraint_admits(dc, n, d.target_namespace) && !not_namespace_excludes(d, n);
    }
    if (needed && std::find(d.not_qname.begin(), d.not_qname.end(), q) == d.not_qname.end()) {
      return false;
    }
  }
  // This relies on the declared order of the process_contents enumerators: the derived value may
  // equal the base's or come before it. Reordering them would change what is accepted.
  return static_cast<std::uint8_t>(d.process_contents) <=
         static_cast<std::uint8_t>(b.process_contents);
}

namespace {

// Answers the restriction question by mutual recursion. valid folds single-child groups and hands
// the pair to cases, which treats choices and falls back to term_table; the group mappings there
// call valid again on pairs of children. Changed forms are built as copies, so a failed attempt
// leaves nothing to undo in the trees.
class Restrictor {
 public:
  explicit Restrictor(SchemaSet& set) : set_(set), v11_(is_xsd11(set)) {}

  bool valid(const NormalizedParticle& d, const NormalizedParticle& b);

 private:
  // ----- helpers of the case analysis -----
  OccurrenceRange base_range(const NormalizedParticle& b) const {
    OccurrenceRange r = node_range(b);
    // In XSD 1.1 a base term that can be empty may fill its required repetitions with empty ones,
    // so the minimum falls to 0: (2,5) around an emptiable term counts as (0,5).
    if (v11_ && is_particle_emptiable(b.term)) {
      Hull h = hull(r);
      return OccurrenceRange::plain(0, h.hi);
    }
    return r;
  }

  bool occurrence_range_ok(const NormalizedParticle& d, const NormalizedParticle& b) const {
    // Plain ranges are compared field by field. Against a bounded base the derived maximum must be
    // present and no larger, so (1,3) fits (0,5) but (1,unbounded) does not.
    if (!d.exact_occurrence && !b.exact_occurrence) {
      if (!(v11_ && is_particle_emptiable(b.term)) && d.min_occurs < b.min_occurs) return false;
      if (!b.max_occurs) return true;
      return d.max_occurs && *d.max_occurs <= *b.max_occurs;
    }
    return range_within(node_range(d), base_range(b));
  }

  // Tells whether one pass through the base is within its range, which callers need before
  // matching a derived particle against the base's children directly. (0,3) allows it; (2,4) does
  // not, unless XSD 1.1 applies and the term is emptiable.
  bool allows_single_occurrence(const NormalizedParticle& b) const {
    if (!b.exact_occurrence) {
      return ((v11_ && is_particle_emptiable(b.term)) || b.min_occurs <= 1) &&
             (!b.max_occurs || *b.max_occurs >= 1);
    }
    return range_within(kOnceRange, base_range(b));
  }

  // Under XSD 1.0 the copy loses its collapse history, so first_uncollapsed_group finds nothing in
  // it and the comparison that follows does not put the old group back.
  NormalizedParticle detached_copy(const NormalizedParticle& x) const {
    NormalizedParticle c = x;
    if (!v11_) c.collapsed_from.reset();
    return c;
  }

  // Removes the zero-occurrence case from an optional particle, so that the caller can account for
  // absence separately. If range_product gives no result for the raised range, a zero min_occurs
  // is set to 1 directly.
  NormalizedParticle non_empty_part(const NormalizedParticle& x) const {
    NormalizedParticle c = x;
    if (c.min_occurs != 0 && !c.exact_occurrence) return c;
    OccurrenceRange r = node_range(c);
    if (auto raised =
            range_product(std::max<u128>(r.times_min, 1), r.times_max, r.each_min, r.each_max)) {
      set_node_occurrence(c, *raised);
    } else if (c.min_occurs == 0) {
      c.min_occurs = 1;
    }
    return c;
  }

  // Turns child c of choice g into a particle that stands alone, with r as the already combined
  // occurrence. The occurrence_combined mark is read later by through_hidden_group. The final
  // collapse covers a child that is itself a group with one child.
  NormalizedParticle build_branch_particle(const NormalizedParticle& g, const NormalizedParticle& c,
                                           const OccurrenceRange& r) const {
    NormalizedParticle n;
    n.term = c.term;
    n.source = g.source ? g.source : c.source;
    n.occurrence_combined = g.occurrence_combined || c.occurrence_combined || !is_once(g);
    set_node_occurrence(n, r);
    return collapse_single_child_groups(std::move(n));
  }

  std::optional<std::vector<NormalizedParticle>> base_choice_branches(
      const NormalizedParticle& b) const {
    if (!b.is_group(Compositor::Choice)) return std::nullopt;
    const auto& children = b.group()->children;
    std::size_t emptiable = std::count_if(children.begin(), children.end(), is_node_emptiable);
    std::vector<NormalizedParticle> out;
    for (const auto& c : children) {
      // The flag is set when some other branch can be empty. For (a? | b) in XSD 1.1 the count is
      // 1: branch a gives 1 > 1, false, and branch b gives 1 > 0, true.
      bool flag = v11_ && emptiable > (is_node_emptiable(c) ? 1u : 0u);
      auto r = node_occurrence_product(b, c, flag);
      // A base branch whose occurrences cannot be combined is left out. Base branches are
      // alternatives, so having fewer of them can turn a match into a failure but not the reverse.
      if (!r) continue;
      out.push_back(build_branch_particle(b, c, *r));
    }
    return out;
  }

  std::optional<std::vector<NormalizedParticle>> derived_choice_branches(
      const NormalizedParticle& d) const {
    if (!d.is_group(Compositor::Choice)) return std::nullopt;
    std::vector<NormalizedParticle> out;
    for (const auto& c : d.group()->children) {
      auto r = node_occurrence_product(d, c, false);
      // A derived branch cannot be left out in the same way, because it would then be accepted
      // unchecked. Without an exact product it gets a wider range, which the base has to cover.
      OccurrenceRange range = r ? *r : product_or_superset(node_range(c), node_range(d));
      out.push_back(build_branch_particle(d, c, range));
    }
    return out;
  }

  std::optional<NormalizedParticle> collapse_base_singleton(const NormalizedParticle& b) const {
    const NormalizedGroup* g = b.group();
    if (!g || g->compositor == Compositor::Choice || g->children.size() != 1) return std::nullopt;
    const NormalizedParticle& c = g->children.front();
    auto r = node_occurrence_product(b, c, false);
    // The fallback for a base is a narrower range, so that the folded base does not admit more
    // than the group did. collapse_derived_singleton widens instead, because the derived side must
    // not look smaller than it is.
    if (!r) r = node_product_or_subset(b, c, false);
    if (!r) return std::nullopt;
    NormalizedParticle n;
    n.term = c.term;
    n.source = b.source ? b.source : c.source;
    n.occurrence_combined = true;
    set_node_occurrence(n, *r);
    return n;
  }

  std::optional<NormalizedParticle> collapse_derived_singleton(const NormalizedParticle& d) const {
    const NormalizedGroup* g = d.group();
    if (!g || g->children.size() != 1) return std::nullopt;
    const NormalizedParticle& c = g->children.front();
    auto r = node_occurrence_product(d, c, false);
    OccurrenceRange range = r ? *r : product_or_superset(node_range(c), node_range(d));
    NormalizedParticle n;
    n.term = c.term;
    n.source = d.source ? d.source : c.source;
    n.occurrence_combined = true;
    if (g->compositor == Compositor::Choice) n.collapsed_compositor = Compositor::Choice;
    set_node_occurrence(n, range);
    return n;
  }

  // Follows the collapse history of a node to the first group that is not (1,1).
  static const NormalizedParticle* first_uncollapsed_group(const NormalizedParticle& x) {
    // The walk goes back through collapsed_from and, at a (1,1) group, continues with the history
    // of its first child. It gives up at a collapsed all, at missing history and at a group
    // without children. The result points into the history of x and must not outlive it.
    if (!x.collapsed_compositor || *x.collapsed_compositor == Compositor::All) return nullptr;
    const NormalizedParticle* cur = x.collapsed_from ? &**x.collapsed_from : nullptr;
    while (cur) {
      const NormalizedGroup* g = cur->group();
      if (!g) return nullptr;
      if (!is_once(*cur)) return cur;
      if (g->children.empty()) return nullptr;
      const NormalizedParticle& first = g->children.front();
      if (!first.collapsed_compositor || *first.collapsed_compositor == Compositor::All) {
        return nullptr;
      }
      cur = first.collapsed_from ? &**first.collapsed_from : nullptr;
    }
    return nullptr;
  }

  // Rebuilds the particle with its hidden groups put back, recursively through the children. The
  // collapse fields of the copy are cleared, so the same group cannot be expanded a second time;
  // children that cannot occur are left out.
  NormalizedParticle uncollapsed_particle_form(const NormalizedParticle& x) const {
    const NormalizedParticle* taken = first_uncollapsed_group(x);
    NormalizedParticle c = taken ? *taken : x;
    c.collapsed_compositor.reset();
    c.collapsed_from.reset();
    if (NormalizedGroup* g = c.group()) {
      std::vector<NormalizedParticle> kept;
      for (const auto& child : g->children) {
        if (child.max_occurs == 0u) continue;
        kept.push_back(uncollapsed_particle_form(child));
      }
      g->children = std::move(kept);
    }
    return c;
  }

  // Prunes and then merges, as the XSD 1.0 preparation of redefined groups does, but without the
  // collapse pass, which could fold the restored groups away again.
  NormalizedParticle v10_passes(NormalizedParticle n) const {
    return merge_nested_groups(prune_empty_particles(std::move(n), XsdVersion::V1_0));
  }

  bool any_of_restricts(const NormalizedParticle& d, const std::vector<NormalizedParticle>& list) {
    for (const auto& b : list) {
      if (valid(detached_copy(d), b)) return true;
    }
    return false;
  }

  bool restricts_some_child(const NormalizedParticle& d, const NormalizedParticle& b) {
    for (const auto& c : b.group()->children) {
      if (valid(d, c)) return true;
    }
    return false;
  }

  // The per-child test of a repeatable derived choice against a base group.
  bool children_restrict_base_children(const NormalizedParticle& d, const NormalizedParticle& b) {
    const auto& bc = b.group()->children;
    bool base_has_emptiable = std::any_of(bc.begin(), bc.end(), is_node_emptiable);
    for (const auto& c : d.group()->children) {
      if (restricts_some_child(c, b)) continue;
      // An optional child may be split into its absence and its non-empty part. With derived
      // branch a? and base branches a and b?, a? does not fit a, but b? covers the absence and the
      // non-empty part fits a.
      if (base_has_emptiable && is_node_emptiable(c) && c.max_occurs != 0u &&
          restricts_some_child(non_empty_part(c), b)) {
        continue;
      }
      return false;
    }
    return true;
  }

  bool branches_restrict_repeated_base(const NormalizedParticle& b, const NormalizedParticle& d) {
    // The branches are compared with the base as if it repeated from 1 without limit, so this part
    // judges content and leaves the counts to the range test below.
    NormalizedParticle a = b;
    a.exact_occurrence.reset();
    a.min_occurs = 1;
    a.max_occurs.reset();
    const auto& dc = d.group()->children;
    for (const auto& c : dc) {
      if (!valid(c, a)) return false;
    }
    // One derived repetition may use the base m or more times, with m = 0 if a branch can be
    // empty. For m = 1 and a derived range of (2,3) the total is (2,unbounded), which fits a base
    // of (0,unbounded) but not one of (0,5).
    u128 m = std::any_of(dc.begin(), dc.end(), is_node_emptiable) ? 0 : 1;
    OccurrenceRange each = OccurrenceRange::plain(m, std::nullopt);
    auto r = occurrence_product(each, node_range(d), false);
    OccurrenceRange total = r ? *r : product_or_superset(each, node_range(d));
    return range_within(total, base_range(b));
  }

  bool repeated_choice_restricts(const NormalizedParticle& y,
                                 const std::vector<NormalizedParticle>& l,
                                 const NormalizedParticle& b) {
    if (any_of_restricts(y, l)) return true;
    if (occurrence_range_ok(y, b) && children_restrict_base_children(y, b)) return true;
    return branches_restrict_repeated_base(b, y);
  }

  bool restricts_single_base_child(const NormalizedParticle& d, const NormalizedParticle& b) {
    const NormalizedGroup* g = b.group();
    if (!g || g->compositor == Compositor::Choice || g->children.size() < 2) return false;
    std::vector<const NormalizedParticle*> candidates;
    // A required child must take the match while the others stay empty, so a second required child
    // rules the base out. In (a?, b, c?) the candidate is b, in (a?, c?) both children are
    // candidates, and (a, b) gives false.
    auto required = std::find_if(g->children.begin(), g->children.end(),
                                 [](const NormalizedParticle& c) { return !is_node_emptiable(c); });
    if (required != g->children.end()) {
      for (auto it = required + 1; it != g->children.end(); ++it) {
        if (!is_node_emptiable(*it)) return false;
      }
      candidates.push_back(&*required);
    } else {
      for (const auto& c : g->children) candidates.push_back(&c);
    }
    for (const NormalizedParticle* c : candidates) {
      auto r = node_occurrence_product(b, *c, false);
      if (!r) continue;
      NormalizedParticle n;
      n.term = c->term;
      n.source = b.source ? b.source : c->source;
      n.occurrence_combined = true;
      set_node_occurrence(n, *r);
      if (valid(d, n)) return true;
    }
    return false;
  }

  // Such a choice may pick a different branch on each repetition: (a | b) twice can give a and
  // then b. Checking it one branch at a time would miss such mixtures.
  static bool is_repeatable_choice(const NormalizedParticle& d) {
    return d.is_group(Compositor::Choice) && d.group()->children.size() >= 2 &&
           (!d.max_occurs || *d.max_occurs >= 2);
  }

  // ----- term tests -----
  bool element_declarations_compatible(const NormalizedElement& d, const NormalizedElement& b) {
    if (d.nillable && !b.nillable) return false;
    if (b.fixed) {
      if (!d.fixed) return false;
      if (!value_constraints_equal(*d.fixed, value_constraint_namespaces(set_, d.fixed_source),
                                   *b.fixed, value_constraint_namespaces(set_, b.fixed_source),
                                   d.type, set_)) {
        return false;
      }
    }
    constexpr std::uint8_t kBlockBits =
        DerivationSet::kExtension | DerivationSet::kRestriction | DerivationSet::kSubstitution;
    // The derived element must block at least what the base blocks. If the base blocks extension
    // and restriction and the derived one just restriction, the extension bit is left over and the
    // pair fails; additional derived blocks are accepted.
    if ((b.block.bits & kBlockBits & ~d.block.bits) != 0) return false;
    return is_type_derived_from(set_, d.type, b.type, DerivationSet{DerivationSet::kExtension});
  }

  bool is_substitutable_for(ElementKey base, ElementKey derived) {
    const ElementDecl* bd = set_.elements.get(base);
    const ElementDecl* dd = set_.elements.get(derived);
    if (!bd || !dd) return false;
    // The search climbs from the heads that the derived element names and goes through
    // intermediate ones: if c names b and b names a, c is found for a. The seen set ends the walk
    // when substitution groups form a cycle.
    std::vector<ElementKey> stack(dd->substitution_groups.begin(), dd->substitution_groups.end());
    std::unordered_set<ElementKey> seen;
    const TypeKey any = TypeKey::complex(builtin_types(set_).any_type);
    while (!stack.empty()) {
      ElementKey k = stack.back();
      stack.pop_back();
      if (!seen.insert(k).second) continue;
      if (k == base) {
        if (bd->block.has(DerivationSet::kSubstitution)) return false;
        // Blocked methods are gathered from the base element's block and final and, for a complex
        // type, from the type's block. The mask below drops bits such as substitution that are not
        // type derivation methods.
        std::uint8_t blocked = bd->block.bits | bd->final.bits;
        TypeKey base_type = bd->type ? *bd->type : any;
        if (base_type.is_complex()) {
          if (const ComplexTypeDef* ct = set_.complex_types.get(base_type.complex_key())) {
            blocked |= ct->block.bits;
          }
        }
        blocked &= DerivationSet::kExtension | DerivationSet::kRestriction | DerivationSet::kList |
                   DerivationSet::kUnion;
        return is_type_derived_from(set_, dd->type ? *dd->type : any, base_type,
                                    DerivationSet{blocked});
      }
      if (const ElementDecl* e = set_.elements.get(k)) {
        stack.insert(stack.end(), e->substitution_groups.begin(), e->substitution_groups.end());
      }
    }
    return false;
  }

  bool element_pair(const NormalizedParticle& dn, const NormalizedParticle& bn) {
    const NormalizedElement& d = *element_of(dn);
    const NormalizedElement& b = *element_of(bn);
    if (!names_equal(d.name, b.name)) {
      if (!d.declaration || !b.declaration ||
          !is_substitutable_for(*b.declaration, *d.declaration)) {
        return false;
      }
    }
    if (!occurrence_range_ok(dn, bn)) return false;
    return element_declarations_compatible(d, b);
  }

  // Minimum and maximum total count of element and wildcard terms; `bounded` false for an
  // unbounded maximum.
  struct Total {
    u128 min = 0;
    u128 max = 0;
    bool bounded = true;
  };

  static Total effective_total_range(const NormalizedParticle& x) {
    Total t{1, 1, true};
    if (const NormalizedGroup* g = x.group()) {
      t = Total{0, 0, true};
      bool first = true;
      for (const auto& c : g->children) {
        Total ct = effective_total_range(c);
        if (g->compositor == Compositor::Choice) {
          t.min = first ? ct.min : std::min(t.min, ct.min);
          t.max = std::max(t.max, ct.max);
          t.bounded = t.bounded && ct.bounded;
        } else {
          t.min = add_sat(t.min, ct.min);
          t.bounded = t.bounded && ct.bounded && t.max <= kU128Max - ct.max;
          if (t.bounded) t.max += ct.max;
        }
        first = false;
      }
    }
    // The particle's own range multiplies what its children add up to. A sequence of a and b{0,2}
    // has children totals of 1 and 3, so with an occurrence of (2,3) it holds 2 to 9 terms.
    Hull own = hull(node_range(x));
    Total out;
    out.min = mul(t.min, own.lo).value_or(kU128Max);
    // A zero factor settles the maximum before the unbounded case is considered: an empty group
    // repeated without limit still holds no terms.
    if ((t.bounded && t.max == 0) || (own.hi && *own.hi == 0)) {
      out.max = 0;
    } else if (t.bounded && own.hi) {
      auto p = mul(t.max, *own.hi);
      out.bounded = p.has_value();
      out.max = p.value_or(0);
    } else {
      out.bounded = false;
    }
    return out;
  }

  // Looks at the names and namespaces of the leaves. Their number plays no part here, because
  // group_restricts_wildcard has already compared the total with the base range.
  bool all_leaves_admitted(const NormalizedParticle& x, const WildcardDecl& w) {
    if (x.is_group(Compositor::Choice)) {
      auto branches = derived_choice_branches(x);
      for (const auto& n : *branches) {
        if (!all_leaves_admitted(n, w)) return false;
      }
      return true;
    }
    if (const NormalizedElement* e = element_of(x)) return wildcard_admits_element(*e, w);
    if (const WildcardDecl* xw = wildcard_of(x)) return is_wildcard_subset(*xw, w);
    for (const auto& c : x.group()->children) {
      if (!all_leaves_admitted(c, w)) return false;
    }
    return true;
  }

  bool group_restricts_wildcard(const NormalizedParticle& d, const NormalizedParticle& b) {
    Total t = effective_total_range(d);
    OccurrenceRange r;
    // A minimum above kOccurrenceLimit is lowered to it, and a maximum above it is treated as
    // unbounded.
    u128 lo = std::min(t.min, kOccurrenceLimit);
    if (t.bounded && t.max <= kOccurrenceLimit) {
      r = t.max < lo ? kEmptyRange : OccurrenceRange::plain(lo, t.max);
    } else {
      r = OccurrenceRange::plain(lo, std::nullopt);
    }
    if (!range_within(r, base_range(b))) return false;
    const WildcardDecl& w = *wildcard_of(b);
    for (const auto& c : d.group()->children) {
      if (!all_leaves_admitted(c, w)) return false;
    }
    return true;
  }

  // ----- group mappings -----
  bool map_particles_ordered(const std::vector<NormalizedParticle>& ds,
                             const std::vector<NormalizedParticle>& bs) {
    // i and j move forward through both lists, and a pair once matched is not reconsidered. A
    // derived particle must find its partner at j or later, and base particles passed over on the
    // way must be emptiable.
    std::size_t i = 0, j = 0;
    const std::size_t n = ds.size(), m = bs.size();
    while (i < n) {
      if (j >= m) return false;
      const NormalizedParticle& d = ds[i];
      bool mapped = false;
      while (!mapped) {
        const NormalizedParticle& b = bs[j];
        if (valid(d, b)) {
          ++i;
          ++j;
          mapped = true;
          break;
        }
        // A nested base sequence can also take as many derived particles as it has children. For
        // base ((a, b), c) and derived (a, b, c), k is 2: a and b map into the inner sequence, i
        // moves on by 2, and c is left for c.
        if (const NormalizedGroup* bg = b.group(); bg && bg->compositor == Compositor::Sequence) {
          std::size_t k = bg->children.size();
          bool can_once =
              allows_single_occurrence(b) || (is_particle_emptiable(b.term) && b.max_occurs != 0u);
          if (k >= 1 && can_once && n - i >= k) {
            std::vector<NormalizedParticle> slice(ds.begin() + i, ds.begin() + i + k);
            if (map_particles_ordered(slice, bg->children)) {
              i += k;
              ++j;
              mapped = true;
              break;
            }
          }
        }
        // XSD 1.1 may also rewrite the derived particle in place. A repeatable choice is kept out,
        // since putting one branch in its place would miss mixtures of branches.
        if (v11_ && !is_repeatable_choice(d)) {
          std::vector<NormalizedParticle> rest_base(bs.begin() + j, bs.end());
          if (d.is_group(Compositor::Choice)) {
            bool all = true;
            auto branches = derived_choice_branches(d);
            // With each branch in place of the choice, the rest of the derived list must map onto
            // the rest of the base. For ((a | b), c) against (a?, b?, c), the lists a, c and b, c
            // both succeed. This covers the remainder of both lists, so success ends the whole
            // mapping.
            for (const auto& t : *branches) {
              std::vector<NormalizedParticle> list{t};
              list.insert(list.end(), ds.begin() + i + 1, ds.end());
              if (!map_particles_ordered(list, rest_base)) {
                all = false;
                break;
              }
            }
            if (all) return true;
          } else if (d.is_group(Compositor::Sequence) && is_once(d) &&
                     !d.group()->children.empty()) {
            // A derived sequence that occurs once is equal to its children written in line, so
            // they are spliced in. With another occurrence this would change the content.
            std::vector<NormalizedParticle> list = d.group()->children;
            list.insert(list.end(), ds.begin() + i + 1, ds.end());
            if (map_particles_ordered(list, rest_base)) return true;
          }
        }
        // No way was found to match here, so the base particle is skipped if it can be empty.
        // Running out of base particles with a derived one still open is a failure.
        if (!is_node_emptiable(b)) return false;
        ++j;
        if (j >= m) return false;
      }
    }
    for (; j < m; ++j) {
      if (!is_node_emptiable(bs[j])) return false;
    }
    return true;
  }

  struct Bucket {
    u128 min = 0;
    std::optional<u128> max = u128{0};
    bool used = false;
  };

  // Adds up ranges that fall to the same base particle: (1,1) and (0,2) give (1,3). A maximum that
  // reaches kOccurrenceLimit becomes unbounded and stays so, since an empty max absorbs later
  // additions.
  static void add_to_bucket(Bucket& bucket, const OccurrenceRange& r) {
    Hull h = hull(r);
    bucket.used = true;
    bucket.min = std::min(add_sat(bucket.min, h.lo), kOccurrenceLimit);
    if (!h.hi || !bucket.max) {
      bucket.max.reset();
    } else {
      u128 s = add_sat(*bucket.max, *h.hi);
      bucket.max = s >= kOccurrenceLimit ? std::nullopt : std::optional<u128>(s);
    }
  }

  // Namespaces that stand for every namespace a set of wildcards can tell apart.
  static void collect_wildcard_namespaces(const WildcardDecl& w,
                                          std::vector<std::optional<NameId>>& out) {
    auto add = [&](std::optional<NameId> n) {
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    if (auto members = namespace_constraint_members(w.namespace_constraint, w.target_namespace)) {
      for (auto m : *members) add(m);
    }
    for (const auto& t : w.not_namespace) add(token_namespace(t, w.target_namespace));
    for (const auto& q : w.not_qname) {
      if (q.kind == DisallowedName::Kind::QualifiedName) add(q.namespace_id);
      if (q.kind == DisallowedName::Kind::Name) add(std::nullopt);
    }
  }

  static bool admits_namespace(const WildcardDecl& w, std::optional<NameId> n) {
    return namespace_constraint_admits(w.namespace_constraint, n, w.target_namespace) &&
           !not_namespace_excludes(w, n);
  }

  static bool wildcard_admits_name(const WildcardDecl& w, std::optional<NameId> n, NameId l) {
    if (!admits_namespace(w, n)) return false;
    for (const auto& q : w.not_qname) {
      switch (q.kind) {
        case DisallowedName::Kind::Defined:
        case DisallowedName::Kind::DefinedSibling:
          return false;
        case DisallowedName::Kind::QualifiedName:
          if (n == q.namespace_id && l == q.local) return false;
          break;
        case DisallowedName::Kind::Name:
          if (!n && l == q.local) return false;
          break;
      }
    }
    return true;
  }

  // Asks about a local name that no entry lists. Individually excluded names are therefore
  // ignored, while an entry of kind Defined or DefinedSibling is enough to say no.
  static bool wildcard_admits_any_name_in(const WildcardDecl& w, std::optional<NameId> n) {
    if (!admits_namespace(w, n)) return false;
    return std::none_of(w.not_qname.begin(), w.not_qname.end(), [](const DisallowedName& q) {
      return q.kind == DisallowedName::Kind::Defined ||
             q.kind == DisallowedName::Kind::DefinedSibling;
    });
  }

  // One derived wildcard covered by several base wildcards together.
  bool split_covers(const NormalizedParticle& x, const std::vector<NormalizedParticle>& bs) {
    const WildcardDecl& xw = *wildcard_of(x);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < bs.size(); ++i) {
      const WildcardDecl* w = wildcard_of(bs[i]);
      if (w && static_cast<std::uint8_t>(w->process_contents) >=
                   static_cast<std::uint8_t>(xw.process_contents)) {
        candidates.push_back(i);
      }
    }
    // With fewer than two candidates there is nothing to combine, because unordered_assignment has
    // already tried the base wildcards singly.
    if (candidates.size() < 2) return false;
    // The open set of namespaces is reduced to samples. Namespaces that no wildcard mentions are
    // treated alike, so it is enough to test the mentioned ones, the targets, no namespace and,
    // further down, one fresh id.
    std::vector<std::optional<NameId>> namespaces;
    collect_wildcard_namespaces(xw, namespaces);
    for (std::size_t i : candidates) collect_wildcard_namespaces(*wildcard_of(bs[i]), namespaces);
    auto add = [&](std::optional<NameId> n) {
      if (std::find(namespaces.begin(), namespaces.end(), n) == namespaces.end())
        namespaces.push_back(n);
    };
    add(xw.target_namespace);
    for (std::size_t i : candidates) add(wildcard_of(bs[i])->target_namespace);
    add(std::nullopt);

    std::unordered_set<std::size_t> involved;
    for (const auto& n : namespaces) {
      if (!admits_namespace(xw, n)) continue;
      std::vector<std::size_t> admitting;
      for (std::size_t i : candidates) {
        if (admits_namespace(*wildcard_of(bs[i]), n)) admitting.push_back(i);
      }
      if (admitting.empty()) return false;
      // Local names listed as excluded are tested one by one, and a name outside that list stands
      // for the others. Different base wildcards may admit different names: one may exclude p and
      // another q, as long as p and q each find a taker.
      std::vector<NameId> locals;
      auto collect_locals = [&](const WildcardDecl& w) {
        for (const auto& q : w.not_qname) {
          bool here = (q.kind == DisallowedName::Kind::QualifiedName && n == q.namespace_id) ||
                      (q.kind == DisallowedName::Kind::Name && !n);
          if (here && std::find(locals.begin(), locals.end(), q.local) == locals.end()) {
            locals.push_back(q.local);
          }
        }
      };
      collect_locals(xw);
      for (std::size_t i : admitting) collect_locals(*wildcard_of(bs[i]));
      for (NameId l : locals) {
        if (!wildcard_admits_name(xw, n, l)) continue;
        bool ok = std::any_of(admitting.begin(), admitting.end(), [&](std::size_t i) {
          return wildcard_admits_name(*wildcard_of(bs[i]), n, l);
        });
        if (!ok) return false;
      }
      if (wildcard_admits_any_name_in(xw, n)) {
        bool ok = std::any_of(admitting.begin(), admitting.end(), [&](std::size_t i) {
          return wildcard_admits_any_name_in(*wildcard_of(bs[i]), n);
        });
        if (!ok) return false;
      }
      involved.insert(admitting.begin(), admitting.end());
    }
    // A namespace none of them names stands for all the others.
    NameId fresh = static_cast<NameId>(set_.name_table.size());
    // The id must differ from those in use, which holds as long as name ids are positions in
    // name_table.
    std::optional<NameId> other = fresh;
    bool x_admits = admits_namespace(xw, other);
    bool some = false;
    for (std::size_t i : candidates) {
      if (admits_namespace(*wildcard_of(bs[i]), other)) {
        involved.insert(i);
        some = true;
      }
    }
    if (x_admits && !some) return false;
    // Matches of x may be spread over these wildcards in different ways. One may get none, so its
    // minimum must be 0, or the full number, so its maximum must reach that of x. A derived ##any
    // with (0,3) is covered by ##targetNamespace, ##other and ##local at (0,3), but not if one of
    // them stops at 2.
    for (std::size_t i : involved) {
      const NormalizedParticle& c = bs[i];
      if (c.min_occurs != 0) return false;
      if (!x.max_occurs) {
        if (c.max_occurs) return false;
      } else if (c.max_occurs && *c.max_occurs < *x.max_occurs) {
        return false;
      }
    }
    return true;
  }

  std::optional<ElementKey> declaration_of(const NormalizedElement& e) const {
    if (e.declaration) return e.declaration;
    return lookup_global_element(set_, e.name.namespace_id, e.name.local);
  }

  // Splits the derived side into atoms, assigns them to base particles and compares the summed
  // occurrences at the end. Several atoms may share a base particle, which the one-to-one search
  // in backtrack_particle_mapping does not allow.
  bool unordered_assignment(const std::vector<NormalizedParticle>& ds,
                            const std::vector<NormalizedParticle>& bs) {
    std::vector<NormalizedParticle> atoms;
    for (const auto& d : ds) {
      const NormalizedGroup* g = d.group();
      if (!g) {
        atoms.push_back(d);
        continue;
      }
      if (g->compositor != Compositor::Choice) return false;
      for (const auto& c : g->children) {
        if (c.group()) return false;
      }
      // A branch may be picked in no repetition or in each one, so it gets minimum 0 and the
      // product of both maxima: (a | b) with (1,2) becomes a with (0,2) and b with (0,2). An
      // overflow or a product at the limit leaves the maximum unbounded.
      Hull dh = hull(node_range(d));
      for (const auto& c : g->children) {
        Hull ch = hull(node_range(c));
        std::optional<u128> max;
        if (dh.hi && ch.hi) {
          auto p = mul(*dh.hi, *ch.hi);
          if (p && *p < kOccurrenceLimit) max = p;
        }
        NormalizedParticle a;
        a.term = c.term;
        a.source = d.source ? d.source : c.source;
        a.occurrence_combined = d.occurrence_combined || c.occurrence_combined || !is_once(d);
        set_node_occurrence(a, OccurrenceRange::plain(0, max));
        atoms.push_back(std::move(a));
      }
    }
    std::vector<Bucket> buckets(bs.size());
    for (const auto& a : atoms) {
      std::optional<std::size_t> target;
      if (const NormalizedElement* e = element_of(a)) {
        // A base element of the same name is preferred, then one that the derived element can
        // substitute, then a wildcard. The first hit is kept, so this order decides which bucket
        // receives the count when several would fit.
        for (std::size_t i = 0; i < bs.size() && !target; ++i) {
          const NormalizedElement* be = element_of(bs[i]);
          if (be && names_equal(be->name, e->name) && element_declarations_compatible(*e, *be)) {
            target = i;
          }
        }
        for (std::size_t i = 0; i < bs.size() && !target; ++i) {
          const NormalizedElement* be = element_of(bs[i]);
          if (!be || names_equal(be->name, e->name)) continue;
          auto ad = declaration_of(*e);
          auto bd = declaration_of(*be);
          if (ad && bd && is_substitutable_for(*bd, *ad) &&
              element_declarations_compatible(*e, *be)) {
            target = i;
          }
        }
        for (std::size_t i = 0; i < bs.size() && !target; ++i) {
          const WildcardDecl* bw = wildcard_of(bs[i]);
          if (bw && wildcard_admits_element(*e, *bw)) target = i;
        }
        if (!target) return false;
      } else {
        const WildcardDecl& w = *wildcard_of(a);
        for (std::size_t i = 0; i < bs.size() && !target; ++i) {
          const WildcardDecl* bw = wildcard_of(bs[i]);
          if (bw && is_wildcard_subset(w, *bw)) target = i;
        }
        if (!target) {
          // split_covers has already compared the occurrences of this wildcard with those of the
          // base wildcards, so it is not counted in a bucket.
          if (!split_covers(a, bs)) return false;
          continue;
        }
      }
      add_to_bucket(buckets[*target], node_range(a));
    }
    // Totals can be judged once the last atom is placed. Two atoms a with (1,1) sum to (2,2),
    // which a base a with (1,2) accepts and one with (1,1) does not.
    for (std::size_t i = 0; i < bs.size(); ++i) {
      const Bucket& bucket = buckets[i];
      if (!bucket.used) {
        if (!is_node_emptiable(bs[i])) return false;
        continue;
      }
      OccurrenceRange sum = bucket.max && *bucket.max < bucket.min
                                ? kEmptyRange
                                : OccurrenceRange::plain(bucket.min, bucket.max);
      if (!range_within(sum, base_range(bs[i]))) return false;
    }
    return true;
  }

  // Pairs the derived particles from depth onwards with unused base particles, one to one. used
  // needs one entry per base particle and is shared by the whole search, so a pairing that leads
  // nowhere must be released before the next is tried.
  bool backtrack_particle_mapping(const std::vector<NormalizedParticle>& ds,
                                  const std::vector<NormalizedParticle>& bs,
                                  std::vector<bool>& used, std::size_t depth) {
    if (depth == ds.size()) {
      for (std::size_t i = 0; i < bs.size(); ++i) {
        if (!used[i] && !is_node_emptiable(bs[i])) return false;
      }
      return true;
    }
    if (bs.empty()) return false;
    for (std::size_t i = 0; i < bs.size(); ++i) {
      if (used[i] || !valid(ds[depth], bs[i])) continue;
      used[i] = true;
      if (backtrack_particle_mapping(ds, bs, used, depth + 1)) return true;
      used[i] = false;
    }
    return false;
  }

  bool map_particles_unordered(const std::vector<NormalizedParticle>& ds,
                               const std::vector<NormalizedParticle>& bs) {
    if (unordered_assignment(ds, bs)) return true;
    // The one-to-one search would give a second a no partner once the first has taken it, so
    // elements of the same name are merged beforehand: a with (1,1) and a with (0,1) become a with
    // (1,2). The first of them keeps its other properties.
    std::vector<NormalizedParticle> merged;
    for (const auto& d : ds) {
      const NormalizedElement* e = element_of(d);
      auto same = e ? std::find_if(merged.begin(), merged.end(),
                                   [&](const NormalizedParticle& m) {
                                     const NormalizedElement* me = element_of(m);
                                     return me && names_equal(me->name, e->name);
                                   })
                    : merged.end();
      if (same == merged.end()) {
        merged.push_back(d);
        continue;
      }
      Hull a = hull(node_range(*same)), b = hull(node_range(d));
      u128 lo = std::min(add_sat(a.lo, b.lo), kOccurrenceLimit);
      std::optional<u128> hi;
      if (a.hi && b.hi) {
        u128 s = add_sat(*a.hi, *b.hi);
        if (s < kOccurrenceLimit) hi = s;
      }
      set_node_occurrence(*same, hi && *hi < lo ? kEmptyRange : OccurrenceRange::plain(lo, hi));
    }
    std::vector<bool> used(bs.size(), false);
    return backtrack_particle_mapping(merged, bs, used, 0);
  }

  // Treats a particle that is no group as a group of one and maps it onto the children of the
  // base, which presumes one pass through the base. XSD 1.1 can also try a base child with the
  // group's occurrence multiplied in.
  bool as_if_group(const NormalizedParticle& d, const NormalizedParticle& b) {
    if (allows_single_occurrence(b)) {
      std::vector<NormalizedParticle> one{detached_copy(d)};
      bool unordered = b.is_group(Compositor::All) && v11_;
      bool ok = unordered ? map_particles_unordered(one, b.group()->children)
                          : map_particles_ordered(one, b.group()->children);
      if (ok) return true;
    }
    if (!v11_) return false;
    return restricts_single_base_child(d, b);
  }

  // Last step of cases, reached when neither side is a choice. The groups' own occurrences are
  // compared here, because the mappings see the children and not the range of their parent.
  bool term_table(const NormalizedParticle& d, const NormalizedParticle& b) {
    const NormalizedGroup* dg = d.group();
    const NormalizedGroup* bg = b.group();
    if (!dg) {
      if (element_of(b)) {
        if (!element_of(d)) return false;
        return element_pair(d, b);
      }
      if (const WildcardDecl* bw = wildcard_of(b)) {
        if (!occurrence_range_ok(d, b)) return false;
        if (const NormalizedElement* e = element_of(d)) return wildcard_admits_element(*e, *bw);
        return is_wildcard_subset(*wildcard_of(d), *bw);
      }
      return as_if_group(d, b);
    }
    if (!bg) {
      if (wildcard_of(b)) return group_restricts_wildcard(d, b);
      return false;
    }
    if (dg->compositor == Compositor::Sequence) {
      if (bg->compositor == Compositor::Sequence) {
        return occurrence_range_ok(d, b) && map_particles_ordered(dg->children, bg->children);
      }
      return occurrence_range_ok(d, b) && map_particles_unordered(dg->children, bg->children);
    }
    // An all against a sequence is no restriction; choices never reach the table.
    if (bg->compositor != Compositor::All) return false;
    if (!occurrence_range_ok(d, b)) return false;
    // An all may reorder its members against another all in XSD 1.1, while XSD 1.0 wants them in
    // the order of the base.
    return v11_ ? map_particles_unordered(dg->children, bg->children)
                : map_particles_ordered(dg->children, bg->children);
  }

  // The cases of one pair, in the order they are tried.
  bool cases(const NormalizedParticle& d, const NormalizedParticle& b);
  std::optional<bool> through_hidden_group(const NormalizedParticle& d,
                                           const NormalizedParticle& b);
  bool optional_against_optional_choice(const NormalizedParticle& d,
                                        const NormalizedParticle& b) const;
  std::optional<bool> recurse_lax(const NormalizedParticle& d, const NormalizedParticle& b);
  bool branches_against_branches(const NormalizedParticle& d, const NormalizedParticle& b,
                                 const std::vector<NormalizedParticle>& l,
                                 const std::vector<NormalizedParticle>& m);
  bool against_base_branches(const NormalizedParticle& d, const NormalizedParticle& b,
                             const std::vector<NormalizedParticle>& l);
  bool derived_branches_against(const NormalizedParticle& d, const NormalizedParticle& b,
                                const std::vector<NormalizedParticle>& m);

  SchemaSet& set_;
  bool v11_;
};

bool Restrictor::valid(const NormalizedParticle& d, const NormalizedParticle& b) {
  if (v11_) {
    // Under XSD 1.1 particles without content are settled first. One that matches nothing
    // restricts whatever base it meets, and one that matches just empty content needs a base that
    // may be absent or empty.
    switch (classify_particle(d)) {
      case ParticleClass::MatchesNothing:
        return true;
      case ParticleClass::EmptyOnly:
        return b.min_occurs == 0 || is_particle_emptiable(b.term);
      case ParticleClass::NonEmpty:
        break;
    }
    const NormalizedGroup* dg = d.group();
    if (dg && dg->compositor != Compositor::Choice && dg->children.size() == 1) {
      auto x = collapse_into_child(d);
      const NormalizedParticle& child = dg->children.front();
      if (x) {
        // For a plain range around a leaf that cannot be empty, the answer for the collapsed form
        // is final. Otherwise its failure is not conclusive, and the pair is tried again as it
        // stands.
        if (!x->exact_occurrence && !is_particle_emptiable(child.term) && !child.group()) {
          return valid(*x, b);
        }
        if (valid(*x, b)) return true;
        return cases(d, b);
      }
      // Here the occurrences do not combine into the child. The pair is tried as it stands, then
      // with the base folded, and at last with the derived group folded, possibly to a wider
      // range. Widening makes the test stricter, so a success there still counts.
      if (cases(d, b)) return true;
      std::optional<NormalizedParticle> y;
      const NormalizedGroup* bg = b.group();
      if (bg && bg->compositor != Compositor::Choice && bg->children.size() == 1) {
        y = collapse_into_child(b);
      }
      if (!y) y = collapse_base_singleton(b);
      if (y && valid(d, *y)) return true;
      auto z = collapse_derived_singleton(d);
      if (!z) return false;
      return valid(*z, b);
    }
    const NormalizedGroup* bg = b.group();
    if (bg && bg->compositor != Compositor::Choice && bg->children.size() == 1) {
      // This collapse of the base is final, whereas the fold after it may narrow the range; there
      // a success counts and a failure leads on to the case analysis.
      if (auto w = collapse_into_child(b)) return valid(d, *w);
    }
    if (auto v = collapse_base_singleton(b); v && valid(d, *v)) return true;
  }
  if (cases(d, b)) return true;
  const NormalizedGroup* dg = d.group();
  if (dg && dg->compositor == Compositor::Choice && dg->children.size() == 1 &&
      !node_occurrence_product(d, dg->children.front(), false)) {
    if (auto z = collapse_derived_singleton(d)) return valid(*z, b);
  }
  return false;
}

// The order matters. Methods that return an optional may settle the pair or leave it open, and the
// test for an optional particle against an optional choice stands before the branch methods
// because those could accept the pair.
bool Restrictor::cases(const NormalizedParticle& d, const NormalizedParticle& b) {
  if (auto decided = through_hidden_group(d, b)) return *decided;
  if (optional_against_optional_choice(d, b)) return false;
  if (auto decided = recurse_lax(d, b)) return *decided;
  auto l = base_choice_branches(b);
  auto m = derived_choice_branches(d);
  if (l && m) return branches_against_branches(d, b, *l, *m);
  if (l) return against_base_branches(d, b, *l);
  if (m) return derived_branches_against(d, b, *m);
  return term_table(d, b);
}

// A base group against a derived particle that a collapse has hidden: the derived particle
// with the group put back, or in XSD 1.0 an element against the branches of a base choice.
std::optional<bool> Restrictor::through_hidden_group(const NormalizedParticle& d,
                                                     const NormalizedParticle& b) {
  const NormalizedGroup* bg = b.group();
  if (!bg) return std::nullopt;
  if (v11_) {
    // The derived particle was once inside a group of the base's kind and is wrapped in one again,
    // with the occurrence on the outside. This goes to cases and not to valid, which could
    // collapse the new single-child group at once.
    if (d.collapsed_compositor == bg->compositor &&
        !(d.group() &&
          (d.group()->compositor == bg->compositor || bg->compositor == Compositor::All))) {
      NormalizedParticle inner;
      inner.term = d.term;
      inner.source = d.source;
      NormalizedParticle w;
      w.term = NormalizedGroup{bg->compositor, {std::move(inner)}};
      w.min_occurs = d.min_occurs;
      w.max_occurs = d.max_occurs;
      w.exact_occurrence = d.exact_occurrence;
      w.source = d.source;
      w.occurrence_combined = d.occurrence_combined;
      if (cases(w, b)) return true;
    }
    return std::nullopt;
  }
  // Both sides are rebuilt for this attempt. uncollapsed_particle_form clears the collapse
  // history, which keeps this step from expanding the same groups again.
  if (first_uncollapsed_group(d) != nullptr) {
    NormalizedParticle dp = v10_passes(uncollapsed_particle_form(d));
    NormalizedParticle bp = v10_passes(uncollapsed_particle_form(b));
    if (cases(dp, bp)) return true;
  }
  if (element_of(d) && bg->compositor == Compositor::Choice) {
    // If one pass through the choice is allowed, the element is tried with its own occurrence: a
    // with (0,2) fits branch a with (0,3) in a (1,1) choice. If not, an element whose occurrence
    // was not combined from a group is rejected, and a combined one goes on to the branch
    // comparison.
    if (allows_single_occurrence(b)) {
      for (const auto& c : bg->children) {
        if (valid(detached_copy(d), c)) return true;
      }
    } else if (!d.occurrence_combined) {
      return false;
    }
  }
  return std::nullopt;
}

// XSD 1.0 lets no optional particle (other than a choice) restrict an optional choice of two
// or more branches.
bool Restrictor::optional_against_optional_choice(const NormalizedParticle& d,
                                                  const NormalizedParticle& b) const {
  // For example, a with (0,1) is refused against (a | b) with (0,1), although multiplying the base
  // range into its branch a would give (0,1) and let it pass.
  return !v11_ && d.min_occurs == 0 && !d.is_group(Compositor::Choice) &&
         b.is_group(Compositor::Choice) && !b.exact_occurrence && b.min_occurs == 0 &&
         b.max_occurs == 1u && b.group()->children.size() >= 2;
}

// A choice against a choice: each derived branch restricts a base branch, in order.
std::optional<bool> Restrictor::recurse_lax(const NormalizedParticle& d,
                                            const NormalizedParticle& b) {
  if (!d.is_group(Compositor::Choice) || !b.is_group(Compositor::Choice)) return std::nullopt;
  if (occurrence_range_ok(d, b)) {
    std::size_t j = 0;
    bool all = true;
    const auto& bc = b.group()->children;
    // j is not reset, so the derived branches must follow the order of the base. Derived (a | c)
    // maps onto base (a | b | c) by passing over b; (c | a) does not, as c uses up the list.
    for (const auto& c : d.group()->children) {
      while (j < bc.size() && !valid(c, bc[j])) ++j;
      if (j == bc.size()) {
        all = false;
        break;
      }
      ++j;
    }
    if (all) return true;
  }
  // A failure is final in XSD 1.0. XSD 1.1 leaves the pair open, so that the comparison by
  // branches can still accept another order.
  if (!v11_) return false;
  return std::nullopt;
}

// The branches of a derived choice against those of a base choice.
bool Restrictor::branches_against_branches(const NormalizedParticle& d, const NormalizedParticle& b,
                                           const std::vector<NormalizedParticle>& l,
                                           const std::vector<NormalizedParticle>& m) {
  // A repeated derived choice can mix its branches, so it is tried as a whole: inside one base
  // branch, child by child, or against the base as an unlimited repetition.
  if (d.group()->children.size() >= 2 && (!d.max_occurs || *d.max_occurs >= 2) && b.group()) {
    if (any_of_restricts(d, l)) return true;
    if (occurrence_range_ok(d, b) && children_restrict_base_children(d, b)) return true;
    bool r = branches_restrict_repeated_base(b, d);
    // With a zero minimum there is one more way. The absence needs a base that may be absent or
    // empty; given that, the non-empty part remains to be checked.
    if (r || d.min_occurs != 0) return r;
    if (b.min_occurs != 0 && !is_particle_emptiable(b.term)) return false;
    return repeated_choice_restricts(non_empty_part(d), l, b);
  }
  // The other choices are checked branch by branch. An optional branch that fails as a whole may
  // still pass in two parts: its absence, if the base is not required, and its non-empty part
  // against some base branch.
  bool required = b.min_occurs != 0 && !is_particle_emptiable(b.term);
  for (const auto& node : m) {
    if (any_of_restricts(node, l)) continue;
    if (node.min_occurs == 0 && !required &&
        (node.max_occurs == 0u || any_of_restricts(non_empty_part(node), l))) {
      continue;
    }
    return false;
  }
  return true;
}

// A derived particle that is no choice against the branches of a base choice.
bool Restrictor::against_base_branches(const NormalizedParticle& d, const NormalizedParticle& b,
                                       const std::vector<NormalizedParticle>& l) {
  if (!d.is_group(Compositor::Sequence)) return any_of_restricts(d, l);
  if (v11_ && any_of_restricts(d, l)) return true;
  const auto& dc = d.group()->children;
  for (const auto& c : dc) {
    if (!restricts_some_child(c, b)) return false;
  }
  // One repetition of the base choice is charged per child. Derived (a, b) with (1,2) has n1 = 2
  // and n2 = 2, so it uses the choice 2 to 4 times: (a | b) with (1,4) accepts it and with (1,3)
  // does not. A child that may be absent raises the maximum alone.
  u128 n1 = std::count_if(dc.begin(), dc.end(), [](const auto& c) { return c.min_occurs >= 1; });
  u128 n2 = std::count_if(dc.begin(), dc.end(), [](const auto& c) { return c.max_occurs != 0u; });
  Hull h = hull(node_range(d));
  u128 lo = std::min(mul(h.lo, n1).value_or(kOccurrenceLimit), kOccurrenceLimit);
  std::optional<u128> hi;
  // A zero on either side gives 0 even if the other is unbounded. Without this test, a group whose
  // children cannot occur could count as unbounded.
  if (n2 == 0 || (h.hi && *h.hi == 0)) {
    hi = u128{0};
  } else if (h.hi) {
    auto p = mul(*h.hi, n2);
    if (p && *p < kOccurrenceLimit) hi = p;
  }
  OccurrenceRange total = hi && *hi < lo ? kEmptyRange : OccurrenceRange::plain(lo, hi);
  return range_within(total, base_range(b));
}

// The branches of a derived choice against a base that is no choice.
bool Restrictor::derived_branches_against(const NormalizedParticle& d, const NormalizedParticle& b,
                                          const std::vector<NormalizedParticle>& m) {
  const NormalizedGroup* bg = b.group();
  // The repetitions may mix branches, so the choice must fit as a whole into one child of the
  // sequence while the others stay empty. One required child has to take it, two exclude it here,
  // and with none the children are tried in turn.
  if (is_repeatable_choice(d) && bg && bg->compositor == Compositor::Sequence) {
    if (!v11_) return false;
    if (allows_single_occurrence(b) || (is_particle_emptiable(b.term) && b.max_occurs != 0u)) {
      std::vector<const NormalizedParticle*> required;
      for (const auto& c : bg->children) {
        if (!is_node_emptiable(c)) required.push_back(&c);
      }
      if (required.empty()) {
        for (const auto& c : bg->children) {
          if (valid(detached_copy(d), c)) return true;
        }
      } else if (required.size() == 1) {
        if (valid(detached_copy(d), *required.front())) return true;
      }
    }
    // Searches again with the base group's occurrence multiplied into its children. Derived (a |
    // b) with (1,4) fits the base ((a | b), c?) with (1,4) this way, although its inner choice
    // alone occurs once.
    return restricts_single_base_child(d, b);
  }
  // The branches already carry the range of the choice, so each is compared with the base on its
  // own, and one failure rejects the choice.
  for (const auto& node : m) {
    if (!valid(node, b)) return false;
  }
  return true;
}

}  // namespace

// Gives a plain yes or no, so the caller words the error. Both particles should have gone through
// the same normalisation, as build_redefined_group_tree ensures for redefined groups, because the
// case analysis compares their structure.
bool is_valid_particle_restriction(SchemaSet& set, const NormalizedParticle& derived,
                                   const NormalizedParticle& base) {
  return Restrictor(set).valid(derived, base);
}

}  // namespace corvel
