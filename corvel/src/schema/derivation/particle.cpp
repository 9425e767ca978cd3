// Normalised particles: node-level occurrence operations and the normaliser.

#include "schema/derivation/particle.hpp"

#include <algorithm>
#include <limits>

#include "corvel/schema/schema_lookup.hpp"

namespace corvel {
namespace {

// Builds comparable content trees from schema particles and does the occurrence arithmetic they
// need. `effective_content_particle` climbs the extension chain and calls
// `normalized_own_particle` for each type that has content, which runs `normalize_particle` and
// then prunes. `normalize_particle` recurses through `normalize_list`, resolving names and group
// references, and collapses one-child groups as it returns. Collapsing multiplies the ranges of
// group and child and stores the result through `set_node_occurrence`, which keeps the 32-bit
// bounds and the exact range in step. Element ordinals in `NormalizeContext` tie local elements to
// their resolved types, so particles have to be visited in stored order.
constexpr u128 kU32Max = std::numeric_limits<std::uint32_t>::max();

// Tests the limit by division before the product is formed; `a != 0` keeps that division defined.
// Overflow comes back as an absent value, which callers must keep apart from an absent upper
// bound.
std::optional<u128> mul(u128 a, u128 b) {
  if (a != 0 && b > kU128Max / a) return std::nullopt;
  return a * b;
}

bool is_once(const NormalizedParticle& n) { return n.min_occurs == 1 && n.max_occurs == 1u; }

}  // namespace

bool is_node_emptiable(const NormalizedParticle& n) {
  return n.min_occurs == 0 || is_particle_emptiable(n.term);
}

// Elements and wildcards consume something, so only groups can match empty content here. Without
// children the compositors differ: `any_of` over nothing is false, so an empty choice is not
// emptiable, while `all_of` over nothing is true, so an empty sequence is.
bool is_particle_emptiable(const NormalizedTerm& term) {
  const auto* g = std::get_if<NormalizedGroup>(&term);
  if (!g) return false;
  if (g->compositor == Compositor::Choice) {
    return std::any_of(g->children.begin(), g->children.end(), is_node_emptiable);
  }
  return std::all_of(g->children.begin(), g->children.end(), is_node_emptiable);
}

// Works bottom-up from the children's classes. The zero maximum is decided first, so a node that
// may not occur counts as empty whatever its term holds.
ParticleClass classify_particle(const NormalizedParticle& n) {
  if (n.max_occurs == 0u) return ParticleClass::EmptyOnly;
  const NormalizedGroup* g = n.group();
  if (!g) return ParticleClass::NonEmpty;
  std::vector<ParticleClass> classes;
  classes.reserve(g->children.size());
  for (const auto& c : g->children) classes.push_back(classify_particle(c));
  auto count = [&](ParticleClass k) { return std::count(classes.begin(), classes.end(), k); };
  std::size_t nothing = count(ParticleClass::MatchesNothing);
  if (g->compositor == Compositor::Choice) {
    // Also true for a choice without children, where both sides are 0. Such a choice can only be
    // satisfied by not occurring, which needs a minimum of 0.
    if (nothing == classes.size()) {
      return n.min_occurs == 0 ? ParticleClass::EmptyOnly : ParticleClass::MatchesNothing;
    }
    return count(ParticleClass::NonEmpty) ? ParticleClass::NonEmpty : ParticleClass::EmptyOnly;
  }
  // Outside a choice every child has to be satisfied, so one unsatisfiable child spoils the whole
  // group.
  if (nothing) return n.min_occurs == 0 ? ParticleClass::EmptyOnly : ParticleClass::MatchesNothing;
  return count(ParticleClass::EmptyOnly) == static_cast<long>(classes.size())
             ? ParticleClass::EmptyOnly
             : ParticleClass::NonEmpty;
}

// The exact range wins because the 32-bit bounds beside it may be saturated or hide gaps. A
// maximum below the minimum, such as 3..2, becomes the empty range.
OccurrenceRange node_range(const NormalizedParticle& n) {
  if (n.exact_occurrence) return *n.exact_occurrence;
  if (n.max_occurs && *n.max_occurs < n.min_occurs) return kEmptyRange;
  std::optional<u128> hi;
  if (n.max_occurs) hi = u128{*n.max_occurs};
  return OccurrenceRange::plain(n.min_occurs, hi);
}

std::optional<OccurrenceRange> node_occurrence_product(const NormalizedParticle& g,
                                                       const NormalizedParticle& c,
                                                       bool from_zero) {
  // A child that must consume something can leave gaps: exactly 2 inside a group of 1..3 occurs 2,
  // 4 or 6 times, not 3 or 5, so a hull would admit too much.
  if (!is_particle_emptiable(c.term)) {
    return occurrence_product(node_range(c), node_range(g), from_zero);
  }
  // Empty matches pad every gap: the hull is exact.
  Hull ch = hull(node_range(c));
  Hull gh = hull(node_range(g));
  u128 lo = 0;
  if (!from_zero) {
    auto p = mul(gh.lo, ch.lo);
    if (!p) return std::nullopt;
    lo = *p;
  }
  // Zero is tested first, so an unbounded group around a child with maximum 0 still yields 0.
  // Otherwise one unbounded side leaves `hi` absent. With both bounded, group 2..3 and child 1..4
  // give 2..12, or 0..12 with `from_zero`.
  std::optional<u128> hi;
  if ((gh.hi && *gh.hi == 0) || (ch.hi && *ch.hi == 0)) {
    hi = u128{0};
  } else if (gh.hi && ch.hi) {
    hi = mul(*gh.hi, *ch.hi);
    if (!hi) return std::nullopt;
  }
  // No value means the product is too large to express; the empty range below is a real answer,
  // meaning that no count is possible.
  if (lo > kOccurrenceLimit || (hi && *hi > kOccurrenceLimit)) return std::nullopt;
  if (hi && *hi < lo) return kEmptyRange;
  return OccurrenceRange::plain(lo, hi);
}

std::optional<OccurrenceRange> node_product_or_subset(const NormalizedParticle& g,
                                                      const NormalizedParticle& c, bool from_zero) {
  if (auto r = node_occurrence_product(g, c, from_zero)) return r;
  OccurrenceRange cr = node_range(c);
  OccurrenceRange p = node_range(g);
  if (auto r = occurrence_product(cr, p, from_zero)) return r;
  // Leaves out zero repetitions of the group, so 0..5 repetitions are retried as 1..5. From here
  // on the answer may be a proper subset of the counts the pair allows.
  auto positive =
      range_product(std::max<u128>(p.times_min, 1), p.times_max, p.each_min, p.each_max);
  if (!positive) return std::nullopt;
  if (auto r = occurrence_product(cr, *positive, false)) return r;
  const OccurrenceRange& q = *positive;
  if (q.each_max && *q.each_max > q.each_min) {
    // k repetitions of t..T cover k*t..k*T, and k and k+1 leave no gap once k*(T-t) >= t-1; `k0`
    // is that quotient rounded up. For t=3, T=4 it is 2: two repetitions give 6..8 and three give
    // 9..12, while one gives 3..4 and misses 5. The enclosing test keeps the divisor above zero.
    u128 t = q.each_min, T = *q.each_max;
    u128 k0 = std::max(q.times_min, (t - 1) / (T - t) + ((t - 1) % (T - t) != 0));
    // If fewer repetitions are allowed than `k0`, only the largest number is used; the counts for
    // one fixed number of repetitions have no gap.
    if (q.times_max && *q.times_max < k0) k0 = *q.times_max;
    auto lo = mul(k0, t);
    std::optional<u128> hi;
    if (q.times_max) hi = mul(*q.times_max, T);
    // `hi` is absent both for unbounded repetition and for overflow; asking `times_max` again lets
    // only the former through.
    if (lo && (!q.times_max || hi)) {
      if (auto r = occurrence_product(cr, OccurrenceRange::plain(*lo, hi), false)) return r;
    }
  }
  return std::nullopt;
}

// The term must be set beforehand, because its emptiability decides whether the range is widened
// to its hull. One to three repetitions of exactly 2 on an element give bounds 2 and 6 plus the
// exact range; on an emptiable group they become plain 2..6.
void set_node_occurrence(NormalizedParticle& n, OccurrenceRange r) {
  if (is_particle_emptiable(n.term) && r != kEmptyRange) {
    Hull h = hull(r);
    r = h.hi && *h.hi < h.lo ? kEmptyRange : OccurrenceRange::plain(h.lo, h.hi);
  }
  // Values beyond 32 bits saturate at 4294967295, as does a product that overflows 128 bits; the
  // unsaturated figures then remain in `exact_occurrence`.
  u128 lo = mul(r.times_min, r.each_min).value_or(kU128Max);
  n.min_occurs = static_cast<std::uint32_t>(std::min(lo, kU32Max));
  if ((r.times_max && *r.times_max == 0) || (r.each_max && *r.each_max == 0)) {
    n.max_occurs = 0u;
  } else if (!r.times_max || !r.each_max) {
    n.max_occurs.reset();
  } else {
    u128 hi = mul(*r.times_max, *r.each_max).value_or(kU128Max);
    n.max_occurs = static_cast<std::uint32_t>(std::min(hi, kU32Max));
  }
  bool plain_fits =
      r.is_plain() && r.times_min <= kU32Max && (!r.times_max || *r.times_max <= kU32Max);
  if (plain_fits) {
    // A range left from an earlier call has to go, since `node_range` would prefer it to the new
    // bounds.
    n.exact_occurrence.reset();
  } else {
    n.exact_occurrence = r;
  }
}

// Copies the child's term and leaves `g` intact, so the caller can still keep it as
// `collapsed_from`. Yields no value unless there is exactly one child and the product can be
// expressed.
std::optional<NormalizedParticle> collapse_into_child(const NormalizedParticle& g) {
  const NormalizedGroup* group = g.group();
  if (!group || group->children.size() != 1) return std::nullopt;
  const NormalizedParticle& c = group->children.front();
  auto r = node_occurrence_product(g, c, false);
  if (!r) return std::nullopt;
  NormalizedParticle out;
  out.term = c.term;
  out.source = g.source ? g.source : c.source;
  out.occurrence_combined = g.occurrence_combined || c.occurrence_combined || !is_once(g);
  set_node_occurrence(out, *r);
  return out;
}

NormalizedParticle collapse_single_child_groups(NormalizedParticle n) {
  if (NormalizedGroup* g = n.group()) {
    for (auto& c : g->children) c = collapse_single_child_groups(std::move(c));
  }
  // Repeats because the node takes over its child's term, which may again be a group with one
  // child.
  while (true) {
    const NormalizedGroup* g = n.group();
    if (!g || g->children.size() != 1) break;
    const NormalizedParticle& c = g->children.front();
    // A repeated sequence or all group stays when its child's maximum is not 1: a sequence of
    // exactly 2 around a{1,2} is kept, while a choice in its place becomes a{2,4}.
    if (g->compositor != Compositor::Choice && !is_once(n) && c.max_occurs != 1u) break;
    auto r = collapse_into_child(n);
    if (!r) break;
    // Read before `n` is moved, since `g` points into it.
    Compositor compositor = g->compositor;
    r->collapsed_from = Box<NormalizedParticle>(std::move(n));
    r->collapsed_compositor = compositor;
    n = std::move(*r);
  }
  return n;
}

std::vector<NormalizedParticle> drop_zero_occurrence_particles(std::vector<NormalizedParticle> list,
                                                               XsdVersion version) {
  if (version == XsdVersion::V1_0) return list;
  std::erase_if(
      list, [](const NormalizedParticle& n) { return n.min_occurs == 0 && n.max_occurs == 0u; });
  return list;
}

// Children are pruned before they are judged, so a group emptied by its own pruning can be dropped
// in turn. The node passed in is returned even if it ends up without children.
NormalizedParticle prune_empty_particles(NormalizedParticle n, XsdVersion version) {
  NormalizedGroup* g = n.group();
  if (!g) return n;
  bool in_choice = g->compositor == Compositor::Choice;
  std::vector<NormalizedParticle> kept;
  for (auto& c : g->children) {
    NormalizedParticle p = prune_empty_particles(std::move(c), version);
    if (p.max_occurs == 0u) continue;
    const NormalizedGroup* cg = p.group();
    // An empty choice that must occur stays, because it makes its surroundings unsatisfiable.
    // Outside version 1.0 an empty group inside a choice stays too, as the alternative that
    // matches empty content.
    bool keep = !cg || !cg->children.empty() ||
                (cg->compositor == Compositor::Choice && p.min_occurs != 0) ||
                (version != XsdVersion::V1_0 && in_choice);
    if (keep) kept.push_back(std::move(p));
  }
  g->children = std::move(kept);
  return n;
}

// Bottom-up, so (a,(b,(c,d))) becomes (a,b,c,d) in one pass. Only a child occurring exactly once
// is spliced; otherwise its count would have no node left to carry it.
NormalizedParticle merge_nested_groups(NormalizedParticle n) {
  NormalizedGroup* g = n.group();
  if (!g) return n;
  std::vector<NormalizedParticle> out;
  for (auto& c : g->children) {
    NormalizedParticle m = merge_nested_groups(std::move(c));
    NormalizedGroup* cg = m.group();
    if (cg && cg->compositor == g->compositor && m.min_occurs == 1 && m.max_occurs == 1u) {
      for (auto& gc : cg->children) out.push_back(std::move(gc));
    } else {
      out.push_back(std::move(m));
    }
  }
  g->children = std::move(out);
  return n;
}

// Narrower than `merge_nested_groups`: it descends through every group but splices only sequences
// into sequences, so a choice nested in a choice keeps its node.
NormalizedParticle flatten_nested_sequences(NormalizedParticle n) {
  NormalizedGroup* g = n.group();
  if (!g) return n;
  std::vector<NormalizedParticle> out;
  for (auto& c : g->children) {
    NormalizedParticle f = flatten_nested_sequences(std::move(c));
    NormalizedGroup* cg = f.group();
    if (g->compositor == Compositor::Sequence && cg && cg->compositor == Compositor::Sequence &&
        f.min_occurs == 1 && f.max_occurs == 1u) {
      for (auto& gc : cg->children) out.push_back(std::move(gc));
    } else {
      out.push_back(std::move(f));
    }
  }
  g->children = std::move(out);
  return n;
}

namespace {

SchemaError internal(const char* message) { return schema_error::Internal{message}; }

base::Result<NormalizedTerm, SchemaError> local_element_term(NormalizeContext& ctx,
                                                             const LocalElement& e,
                                                             const Particle& p) {
  const SchemaSet& set = *ctx.set;
  const BuiltinTypes& b = builtin_types(set);
  if (!e.name) return base::Err(internal("element particle missing name and ref"));
  // Taken for every named local element, whether or not its type slot is filled, so that later
  // elements still find their own slot.
  std::size_t i = ctx.next_element_ordinal++;
  NormalizedElement t;
  std::optional<SourceRef> doc_source = p.source ? p.source : e.source;
  const SchemaDocument* doc = source_document(set, doc_source);
  std::optional<NameId> ns;
  if (e.target_namespace) {
    ns = e.target_namespace;
  } else {
    // The element's own form outranks the document default. Without a form or a known document the
    // name stays unqualified.
    bool qualified =
        e.form == "qualified" || (e.form != "unqualified" && doc && doc->element_form_qualified);
    if (qualified) ns = doc ? doc->target_namespace : ctx.target_namespace;
  }
  t.name = QName{ns, *e.name};
  const auto* types = ctx.local_element_types;
  // The type resolved earlier is preferred; a lookup by name, global before built-in, is the
  // fallback, and the any type stands in when nothing is found.
  if (types && i < types->size() && (*types)[i]) {
    t.type = *(*types)[i];
  } else if (const QName* name = type_name(e.type_ref)) {
    auto found = lookup_global_type(set, name->namespace_id, name->local);
    if (!found) found = lookup_builtin_type(set, *name);
    t.type = found ? *found : TypeKey::complex(b.any_type);
  } else {
    t.type = TypeKey::complex(b.any_type);
  }
  t.block = e.block ? *e.block : doc ? doc->block_default : DerivationSet{};
  t.nillable = e.nillable;
  t.fixed = e.fixed_value;
  t.fixed_source = e.source ? e.source : p.source;
  return NormalizedTerm(std::move(t));
}

NormalizedTerm element_reference_term(NormalizeContext& ctx, const QName& ref) {
  const SchemaSet& set = *ctx.set;
  // References use up an ordinal as well, though they read no slot; without this step the local
  // elements after them would pick up the wrong types.
  ++ctx.next_element_ordinal;
  NormalizedElement t;
  t.name = ref;
  t.type = TypeKey::complex(builtin_types(set).any_type);
  auto key = lookup_global_element(set, ref.namespace_id, ref.local);
  t.declaration = key;
  if (const ElementDecl* d = key ? set.elements.get(*key) : nullptr) {
    if (d->type) t.type = *d->type;
    t.fixed = d->fixed_value;
    t.fixed_source = d->source;
    t.nillable = d->nillable;
    t.block = d->block;
  }
  return t;
}

base::Result<std::vector<NormalizedParticle>, SchemaError> normalize_list(
    NormalizeContext& ctx, const std::vector<Particle>& particles) {
  std::vector<NormalizedParticle> out;
  for (const Particle& c : particles) {
    auto n = normalize_particle(ctx, c);
    if (!n) return base::Err(n.error());
    out.push_back(std::move(*n));
  }
  // Dropping waits until all particles are normalised, so those with zero occurrence have already
  // advanced the ordinal.
  return drop_zero_occurrence_particles(std::move(out), ctx.set->xsd_version);
}

}  // namespace

base::Result<NormalizedParticle, SchemaError> normalize_particle(NormalizeContext& ctx,
                                                                 const Particle& p) {
  const SchemaSet& set = *ctx.set;
  std::size_t bound = walk_bound(set, 100);
  // Stops runaway nesting, such as a group that refers to itself. With a bound of 100, depths 0 to
  // 99 pass and the next reports 101 levels.
  if (ctx.depth >= bound) {
    return base::Err(SchemaError(schema_error::LimitExceeded{
        "particle restriction normalization nests " + std::to_string(ctx.depth + 1) +
            " levels deep (its recursion bound; SchemaSet::max_depth is " +
            std::to_string(set.max_depth) + ")",
        std::nullopt, bound, ctx.depth + 1, SchemaLimit::SchemaSetMaxDepth}));
  }
  ++ctx.depth;
  // Restores the depth on every return below, error paths included, so siblings start from the
  // same level.
  struct Lower {
    std::size_t& d;
    ~Lower() { --d; }
  } lower{ctx.depth};

  NormalizedParticle n;
  n.source = p.source;
  n.min_occurs = p.min_occurs;
  n.max_occurs =
      p.max_occurs.bounded ? std::optional<std::uint32_t>(p.max_occurs.value) : std::nullopt;
  if (const auto* e = std::get_if<LocalElement>(&p.term)) {
    if (e->ref) {
      n.term = element_reference_term(ctx, *e->ref);
    } else {
      auto t = local_element_term(ctx, *e, p);
      if (!t) return base::Err(t.error());
      n.term = std::move(*t);
    }
  } else if (const auto* w = std::get_if<WildcardDecl>(&p.term)) {
    WildcardDecl copy = *w;
    copy.target_namespace = ctx.target_namespace;
    n.term = std::move(copy);
  } else {
    const auto& g = std::get<ModelGroupTerm>(p.term);
    if (!g.ref) {
      if (!g.compositor) return base::Err(internal("inline model group missing compositor"));
      auto children = normalize_list(ctx, g.particles);
      if (!children) return base::Err(children.error());
      n.term = NormalizedGroup{*g.compositor, std::move(*children)};
    } else {
      auto key = lookup_global_group(set, g.ref->namespace_id, g.ref->local);
      if (!key) return base::Err(internal("model group reference was not resolved"));
      const ModelGroupDef* def = set.model_groups.get(*key);
      if (!def) return base::Err(internal("resolved model group not found"));
      if (!def->compositor) return base::Err(internal("resolved model group missing compositor"));
      // A referenced group has its own namespace and type slots, so its ordinals restart at 0 and
      // the outer count is untouched. The depth carries over, which lets the bound catch reference
      // cycles.
      NormalizeContext inner{def->target_namespace, &set, &def->local_element_types, 0, ctx.depth};
      auto children = normalize_list(inner, def->particles);
      if (!children) return base::Err(children.error());
      n.term = NormalizedGroup{*def->compositor, std::move(*children)};
    }
  }
  return collapse_single_child_groups(std::move(n));
}

base::Result<NormalizedParticle, SchemaError> normalized_own_particle(const SchemaSet& set,
                                                                      const ComplexTypeDef& t,
                                                                      const Particle& p) {
  NormalizeContext ctx{t.target_namespace, &set, &t.local_element_types, 0, 0};
  auto n = normalize_particle(ctx, p);
  if (!n) return n;
  NormalizedParticle out = prune_empty_particles(std::move(*n), set.xsd_version);
  if (set.xsd_version == XsdVersion::V1_0) out = merge_nested_groups(std::move(out));
  return out;
}

base::Result<std::optional<NormalizedParticle>, SchemaError> effective_content_particle(
    const SchemaSet& set, const ComplexTypeDef& t, std::size_t depth) {
  std::optional<NormalizedParticle> own;
  if (const Particle* p = content_particle(t)) {
    auto n = normalized_own_particle(set, t, *p);
    if (!n) return base::Err(n.error());
    own = std::move(*n);
  }
  // Ends a very long or circular extension chain quietly, with the content gathered so far instead
  // of an error.
  if (depth > walk_bound(set, 50)) return own;
  const ComplexTypeDef* base = nullptr;
  if (t.derivation_method == DerivationMethod::Extension && t.base_type &&
      t.base_type->is_complex()) {
    base = set.complex_types.get(t.base_type->complex_key());
  }
  if (!base) return own;
  auto inherited = effective_content_particle(set, *base, depth + 1);
  if (!inherited) return inherited;
  std::optional<NormalizedParticle>& bc = *inherited;
  if (!bc) return own;
  if (!own) return std::move(bc);
  const NormalizedGroup* bg = bc->group();
  // An empty base group adds nothing, except a choice that must occur: it can't be satisfied, and
  // dropping it would make the extended type satisfiable.
  bool contributes_nothing =
      bc->max_occurs == 0u ||
      (bg && bg->children.empty() && (bc->min_occurs == 0 || bg->compositor != Compositor::Choice));
  if (contributes_nothing) return own;
  if (own->max_occurs == 0u) return std::move(bc);
  const NormalizedGroup* og = own->group();
  // The same exception applies to the type's own content. Base content goes first: (a,b) extended
  // by (c) gives a once-occurring sequence of those two groups, left nested.
  if (!og || !og->children.empty() ||
      (og->compositor == Compositor::Choice && own->min_occurs != 0)) {
    NormalizedParticle seq;
    seq.term = NormalizedGroup{Compositor::Sequence, {}};
    seq.group()->children.push_back(std::move(*bc));
    seq.group()->children.push_back(std::move(*own));
    return std::optional<NormalizedParticle>(std::move(seq));
  }
  return std::move(bc);
}

}  // namespace corvel
