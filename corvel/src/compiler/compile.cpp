// Content-model compilation: particle trees, group references, element terms, xs:all and
// the content inherited through extension.
#include <string>
#include <utility>

#include "compiler/compile_context.hpp"
#include "corvel/schema/schema_lookup.hpp"

namespace corvel {
namespace compiler {
namespace {

using Error = ContentModelCompileError;
template <class T>
using Outcome = base::Result<T, Error>;

Error make_error(Error::Kind kind, std::optional<SourceRef> position, std::string text = {}) {
  Error e;
  e.kind = kind;
  e.text = std::move(text);
  e.position = position;
  return e;
}

// A fragment with two states and no way from entry to exit: accepts nothing.
Fragment dead_fragment() {
  Fragment f;
  // Each number equals the state's index in the vector, so start and end can name the two states
  // as 0 and 1.
  for (std::uint32_t i = 0; i < 2; ++i) {
    FragmentState s;
    s.number = i;
    f.states.push_back(std::move(s));
  }
  f.start = 0;
  f.end = 1;
  f.nullable = false;
  return f;
}

// Only states with neither a label nor a position are filled, so the first caller to reach a state
// wins. Callers run from the inside out, which leaves each state with the position of its nearest
// enclosing construct.
void fill_positions(Fragment& f, const std::optional<SourceRef>& position) {
  if (!position) return;
  for (FragmentState& s : f.states) {
    if (!s.label && !s.position) s.position = position;
  }
}

// The range that UPA mode compiles in place of (min, max).
std::pair<std::uint32_t, MaxOccurs> upa_range(std::uint32_t min, MaxOccurs max) {
  // Keeps at most two copies of a body, whatever the schema's counts are. 0..5 becomes 0..2, 3..3
  // becomes 2..2, and both 2..7 and 4..unbounded become 1..2. Ranges with a max of 0 or 1 stay as
  // they are, since compile_particle has already refused a max below the min.
  if (max.bounded && max.value == 0 && min == 0) return {0, MaxOccurs::of(0)};
  if (max.bounded && max.value == 1 && min <= 1) return {min, MaxOccurs::of(1)};
  if (max.bounded && max.value >= 2 && min == max.value) return {2, MaxOccurs::of(2)};
  return {min > 0 ? 1u : 0u, MaxOccurs::of(2)};
}

bool is_zero_range(const Particle& p) {
  return p.min_occurs == 0 && p.max_occurs.bounded && p.max_occurs.value == 0;
}

// Installs a component's element lists for the duration of a scope.
class ComponentScope {
 public:
  // The lists are held by pointer and must outlive the scope. The ordinal restarts at 0 because it
  // indexes the new component's lists, and the destructor puts the outer value back. In a type
  // with an element, a group reference and another element, the outer elements therefore get
  // ordinals 0 and 1 however many elements the group holds.
  ComponentScope(CompileContext& ctx, const std::vector<std::optional<ElementKey>>& elements,
                 const std::vector<std::optional<TypeKey>>& types)
      : ctx_(ctx),
        elements_(ctx.local_elements),
        types_(ctx.local_types),
        ordinal_(ctx.element_ordinal) {
    ctx.local_elements = &elements;
    ctx.local_types = &types;
    ctx.element_ordinal = 0;
  }
  ~ComponentScope() {
    ctx_.local_elements = elements_;
    ctx_.local_types = types_;
    ctx_.element_ordinal = ordinal_;
  }
  ComponentScope(const ComponentScope&) = delete;
  ComponentScope& operator=(const ComponentScope&) = delete;

 private:
  CompileContext& ctx_;
  const std::vector<std::optional<ElementKey>>* elements_;
  const std::vector<std::optional<TypeKey>>* types_;
  std::size_t ordinal_;
};

// Points the context at the members of the compositor being compiled and returns to the enclosing
// compositor's list on every exit, early error returns included. The member vector is not copied
// and must outlive the scope.
class SiblingScope {
 public:
  SiblingScope(CompileContext& ctx, const std::vector<Particle>& members)
      : ctx_(ctx), saved_(ctx.sibling_members) {
    ctx.sibling_members = &members;
  }
  ~SiblingScope() { ctx_.sibling_members = saved_; }
  SiblingScope(const SiblingScope&) = delete;
  SiblingScope& operator=(const SiblingScope&) = delete;

 private:
  CompileContext& ctx_;
  const std::vector<Particle>* saved_;
};

Outcome<Fragment> compile_particle(CompileContext& ctx, const Particle& particle);

Outcome<TermLabel> compile_element_term(CompileContext& ctx, const LocalElement& element,
                                        const std::optional<SourceRef>& position) {
  const SchemaSet& set = ctx.set;
  // The ordinal is taken before any branch, so references use up a slot as well. The component's
  // lists are indexed by this count, so each element particle must be visited exactly once and in
  // order; for members a, ref b, c the slots are 0, 1 and 2.
  const std::size_t ordinal = ctx.element_ordinal++;
  ElementTerm term;
  bool has_declaration = false;
  if (element.ref) {
    const QName& ref = *element.ref;
    if (auto key = lookup_global_element(set, ref.namespace_id, ref.local)) {
      term.name = ref;
      term.declaration = *key;
      return TermLabel{std::move(term)};
    }
    // An unresolved reference is an error only when it carries a namespace. Without one the term
    // keeps just the name, and may still get a type from the component's list below.
    if (ref.namespace_id) {
      return base::Err(make_error(Error::Kind::UnresolvedElementReference,
                                  element.source ? element.source : position,
                                  expanded_name(set.name_table, ref.namespace_id, ref.local)));
    }
    term.name = ref;
  } else {
    auto name = local_element_name(set, element, position, ctx.target_namespace);
    if (!name) {
      return base::Err(make_error(Error::Kind::UnresolvedElementReference, position,
                                  "anonymous element without name or ref"));
    }
    term.name = *name;
    // A slot counts only if it is in range, filled and not a null key. Otherwise the term has no
    // declaration and the type lookup below takes over.
    if (ctx.local_elements && ordinal < ctx.local_elements->size() &&
        (*ctx.local_elements)[ordinal] && !(*ctx.local_elements)[ordinal]->is_null()) {
      term.declaration = (*ctx.local_elements)[ordinal];
      has_declaration = true;
    }
  }
  if (!has_declaration) {
    if (ctx.local_types && ordinal < ctx.local_types->size() && (*ctx.local_types)[ordinal]) {
      term.type = (*ctx.local_types)[ordinal];
    } else if (!element.ref) {
      // Last resort for a named element: the global types are searched first, then the builtin
      // ones. If neither knows the name, the term keeps an empty type and no error is raised here.
      if (const QName* type_ref = type_name(element.type_ref)) {
        term.type = lookup_global_type(set, type_ref->namespace_id, type_ref->local);
        if (!term.type) term.type = lookup_builtin_type(set, *type_ref);
      }
    }
  }
  return TermLabel{std::move(term)};
}

// Joins the members from left to right and stops at the first error. The optional marks that
// nothing has been joined yet, so the first fragment is taken as it is.
Outcome<Fragment> compile_sequence(CompileContext& ctx, const std::vector<Particle>& members) {
  SiblingScope siblings(ctx, members);
  std::optional<Fragment> result;
  for (const Particle& p : members) {
    auto f = compile_particle(ctx, p);
    if (!f) return base::Err(std::move(f).error());
    result = result ? concatenate(std::move(*result), std::move(*f)) : std::move(*f);
  }
  return result ? std::move(*result) : empty_fragment();
}

Outcome<Fragment> compile_choice(CompileContext& ctx, const std::vector<Particle>& members) {
  SiblingScope siblings(ctx, members);
  std::optional<Fragment> result;
  for (const Particle& p : members) {
    auto f = compile_particle(ctx, p);
    if (!f) return base::Err(std::move(f).error());
    // The skip comes after compiling on purpose: the member's elements must still advance the
    // ordinal, or later elements would read the wrong slots, and its errors must still surface. If
    // every member has a max of 0, no branch is left and the result is the dead fragment.
    if (p.max_occurs.bounded && p.max_occurs.value == 0) continue;
    result = result ? alternate(std::move(*result), std::move(*f)) : std::move(*f);
  }
  return result ? std::move(*result) : dead_fragment();
}

// An xs:all group anywhere but as the whole content: (m1 | ... | mn) repeated 0..n, which
// accepts more than the group (repeated and missing members).
Outcome<Fragment> compile_all_approximation(CompileContext& ctx,
                                            const std::vector<Particle>& members,
                                            const std::optional<SourceRef>& fallback) {
  // All members are checked before any is compiled. Only elements with a max of 0 or 1 pass; an
  // unbounded or larger max, a wildcard or a nested group is refused.
  for (const Particle& p : members) {
    const bool element = std::holds_alternative<LocalElement>(p.term);
    if (!element || !p.max_occurs.bounded || p.max_occurs.value > 1) {
      return base::Err(make_error(Error::Kind::AllGroupNonElement, fallback));
    }
  }
  SiblingScope siblings(ctx, members);
  std::optional<Fragment> choice;
  for (const Particle& p : members) {
    auto f = compile_particle(ctx, p);
    if (!f) return base::Err(std::move(f).error());
    choice = choice ? alternate(std::move(*choice), std::move(*f)) : std::move(*f);
  }
  if (!choice) return empty_fragment();
  // One round per member is enough for every order of the group: with a, b and c the choice may be
  // taken up to three times, so "c a b" fits, but so do "a a" and no element at all.
  return unrolled_repetition(std::move(*choice), 0,
                             MaxOccurs::of(static_cast<std::uint32_t>(members.size())));
}

Outcome<Fragment> compile_members(CompileContext& ctx, std::optional<Compositor> compositor,
                                  const std::vector<Particle>& members,
                                  const std::optional<SourceRef>& all_position) {
  // Without members, a choice has no branch to take and accepts nothing, while a sequence or an
  // all group accepts empty content. A missing compositor is treated as a sequence, here and in
  // the switch.
  if (members.empty()) {
    return compositor == Compositor::Choice ? dead_fragment() : empty_fragment();
  }
  switch (compositor.value_or(Compositor::Sequence)) {
    case Compositor::Choice:
      return compile_choice(ctx, members);
    case Compositor::All:
      return compile_all_approximation(ctx, members, all_position);
    case Compositor::Sequence:
      break;
  }
  return compile_sequence(ctx, members);
}

Outcome<Fragment> compile_group_reference(CompileContext& ctx, const ModelGroupTerm& group,
                                          const std::optional<SourceRef>& ref_position) {
  // The type's own content already takes one level in compile_general, so with a limit of 100 up
  // to 99 references can nest and the next one is refused. This is also what ends a group that
  // refers to itself. The guard gives the level back on each of the returns below.
  if (ctx.depth >= ctx.limit) {
    return base::Err(make_error(Error::Kind::RecursionLimit, ref_position));
  }
  ++ctx.depth;
  struct DepthGuard {
    std::size_t& depth;
    ~DepthGuard() { --depth; }
  } guard{ctx.depth};
  const QName& ref = *group.ref;
  std::optional<ModelGroupKey> key = resolve_group_key(ctx, ref);
  if (!key) {
    return base::Err(make_error(Error::Kind::UnresolvedGroupReference, ref_position,
                                expanded_name(ctx.set.name_table, ref.namespace_id, ref.local)));
  }
  const ModelGroupDef* def = ctx.set.model_groups.get(*key);
  if (!def) {
    return base::Err(make_error(Error::Kind::UnresolvedGroupReference, ref_position,
                                "group key " + debug_string(*key)));
  }
  if (def->particles.empty()) {
    return def->compositor == Compositor::Choice ? dead_fragment() : empty_fragment();
  }
  // The lambda bounds the lifetime of the component scope and lets the redefinition be restored on
  // failure too, since the result is held in r until then.
  Outcome<Fragment> body = [&]() -> Outcome<Fragment> {
    ComponentScope component(ctx, def->local_element_keys, def->local_element_types);
    auto saved_redefinition = std::move(ctx.redefinition);
    // Moving from an optional leaves it engaged, so it has to be reset explicitly. The group body
    // must not see the outer redefinition: only a group that itself replaces another may have its
    // own name resolve to the original. When that original is compiled in turn, the entry is
    // cleared or replaced again, so the name does not lead back to it forever.
    ctx.redefinition.reset();
    if (def->redefined_original && def->name) {
      ctx.redefinition.emplace(QName{def->target_namespace, *def->name}, *def->redefined_original);
    }
    Outcome<Fragment> r = compile_members(ctx, def->compositor, def->particles, ref_position);
    ctx.redefinition = std::move(saved_redefinition);
    return r;
  }();
  if (!body) return body;
  fill_positions(*body, def->source ? def->source : ref_position);
  return body;
}

Outcome<Fragment> compile_particle(CompileContext& ctx, const Particle& particle) {
  // Checked before the term is compiled, so later steps can rely on min <= max. For example, min 2
  // with max 1 stops here, and the error carries both numbers. An unbounded max passes with any
  // min.
  if (particle.max_occurs.bounded && particle.max_occurs.value < particle.min_occurs) {
    Error e = make_error(Error::Kind::InvalidOccurrence, particle.source);
    e.min_occurs = particle.min_occurs;
    e.max_occurs = particle.max_occurs.value;
    return base::Err(std::move(e));
  }
  Fragment body;
  if (const auto* element = std::get_if<LocalElement>(&particle.term)) {
    auto label = compile_element_term(ctx, *element, particle.source);
    if (!label) return base::Err(std::move(label).error());
    body = term_fragment(std::move(*label), particle.source);
  } else if (const auto* wildcard = std::get_if<WildcardDecl>(&particle.term)) {
    body = term_fragment(convert_wildcard(ctx, *wildcard), particle.source);
  } else {
    const auto& group = std::get<ModelGroupTerm>(particle.term);
    if (group.ref) {
      auto f = compile_group_reference(ctx, group, group.source ? group.source : particle.source);
      if (!f) return f;
      body = std::move(*f);
    } else {
      // Inline groups nest as deep as the schema document does; bounded like references.
      if (ctx.inline_depth >= ctx.limit) {
        return base::Err(make_error(Error::Kind::RecursionLimit, particle.source));
      }
      // Counted apart from group references, though against the same limit. No return lies between
      // the two steps, so a plain decrement is enough even when compile_members fails.
      ++ctx.inline_depth;
      auto f = compile_members(ctx, group.compositor, group.particles, group.source);
      --ctx.inline_depth;
      if (!f) return f;
      body = std::move(*f);
      fill_positions(body, group.source);
    }
  }
  auto [min, max] = ctx.upa_mode ? upa_range(particle.min_occurs, particle.max_occurs)
                                 : std::pair{particle.min_occurs, particle.max_occurs};
  Fragment f = apply_occurrence(std::move(body), min, max);
  // Comes after apply_occurrence so that unlabelled states still without a position get the
  // particle's own. States already placed by an inner group keep theirs.
  fill_positions(f, particle.source);
  return f;
}

// --- xs:all as the whole content ---

struct NotApplicable {};
using AllOutcome = std::variant<NotApplicable, Error, CompiledContentModel>;

// Unlike compile_particle, this keeps min and max as numbers on the member and unrolls nothing. It
// does not compare them either, so a member may leave here with a max below its min. Nested groups
// are refused.
Outcome<AllMember> compile_all_member(CompileContext& ctx, const Particle& p,
                                      const std::optional<SourceRef>& fallback) {
  const std::optional<SourceRef> position = p.source ? p.source : fallback;
  AllMember member;
  member.min = p.min_occurs;
  member.max = p.max_occurs;
  member.position = position;
  if (const auto* element = std::get_if<LocalElement>(&p.term)) {
    auto label = compile_element_term(ctx, *element, position);
    if (!label) return base::Err(std::move(label).error());
    member.label = std::move(*label);
    return member;
  }
  if (const auto* wildcard = std::get_if<WildcardDecl>(&p.term)) {
    member.label = convert_wildcard(ctx, *wildcard);
    return member;
  }
  return base::Err(make_error(Error::Kind::AllGroupNonElement, fallback));
}

Outcome<AllGroupModel> compile_all_members(CompileContext& ctx,
                                           const std::vector<Particle>& members,
                                           const std::optional<SourceRef>& fallback) {
  SiblingScope siblings(ctx, members);
  AllGroupModel model;
  for (const Particle& p : members) {
    auto member = compile_all_member(ctx, p, fallback);
    if (!member) return base::Err(std::move(member).error());
    model.members.push_back(std::move(*member));
  }
  return model;
}

// Has three outcomes: a finished model, an error, or NotApplicable, which sends compile_type on to
// the general path. An all group is kept exact only when it is the whole content, written inline
// or through a single group reference, and the type is not handled as an extension.
AllOutcome compile_all_group(CompileContext& ctx, const ComplexTypeDef& type, bool extension) {
  const Particle* particle = content_particle(type);
  if (extension || !particle) return NotApplicable{};
  const auto* group = std::get_if<ModelGroupTerm>(&particle->term);
  if (!group) return NotApplicable{};
  const SchemaSet& set = ctx.set;
  auto finish = [&](AllGroupModel model) -> AllOutcome {
    // Only the minOccurs of the group particle decides this. The minimum of each member stays on
    // the member and is not consulted.
    model.emptiable = particle->min_occurs == 0;
    return attach_open_content(set, CompiledContentModel{std::move(model)},
                               effective_open_content(set, type));
  };
  if (!group->ref) {
    if (group->compositor != Compositor::All) return NotApplicable{};
    if (auto e = check_all_group_occurs(*particle, set.xsd_version)) return std::move(*e);
    if (is_zero_range(*particle)) {
      return attach_open_content(set, CompiledContentModel{empty_fragment()},
                                 effective_open_content(set, type));
    }
    ComponentScope component(ctx, type.local_element_keys, type.local_element_types);
    auto model = compile_all_members(ctx, group->particles, group->source);
    if (!model) return std::move(model).error();
    return finish(std::move(*model));
  }
  auto key = lookup_global_group(set, group->ref->namespace_id, group->ref->local);
  const ModelGroupDef* def = key ? set.model_groups.get(*key) : nullptr;
  // An unresolved reference is not reported here. It falls to the general path, where
  // compile_group_reference looks it up again and returns the error with its position.
  if (!def || def->compositor != Compositor::All) return NotApplicable{};
  if (is_zero_range(*particle)) return CompiledContentModel{empty_fragment()};
  if (auto e = check_all_group_occurs(*particle, set.xsd_version)) return std::move(*e);
  // The elements belong to the referenced group, so their ordinals index the group's lists and not
  // those of the type.
  ComponentScope component(ctx, def->local_element_keys, def->local_element_types);
  if (def->redefined_original && def->name) {
    ctx.redefinition.emplace(QName{def->target_namespace, *def->name}, *def->redefined_original);
  }
  auto model = compile_all_members(ctx, def->particles, def->source);
  ctx.redefinition.reset();
  if (!model) return std::move(model).error();
  return finish(std::move(*model));
}

// --- the general path ---

const ComplexTypeDef* live_complex_base(const SchemaSet& set, const ComplexTypeDef& type) {
  // Gives null when there is no base, when the base is not a complex type, and when the key leads
  // to no component. Callers then treat the type as having no base.
  if (!type.base_type || !type.base_type->is_complex()) return nullptr;
  return set.complex_types.get(type.base_type->complex_key());
}

bool same_namespace(std::optional<NameId> a, std::optional<NameId> b) { return a == b; }

// Declared ahead because compile_general calls it for the base type, which may in turn reach
// compile_general again.
Outcome<CompiledContentModel> compile_type(const SchemaSet& set, const ComplexTypeDef& type,
                                           bool upa_mode, std::size_t chain_depth);

Outcome<CompiledContentModel> compile_general(CompileContext& ctx, const ComplexTypeDef& type,
                                              bool extension, std::size_t chain_depth) {
  const SchemaSet& set = ctx.set;
  std::optional<Fragment> own;
  if (const Particle* particle = content_particle(type)) {
    ComponentScope component(ctx, type.local_element_keys, type.local_element_types);
    if (ctx.depth >= ctx.limit) {
      return base::Err(make_error(Error::Kind::RecursionLimit, particle->source));
    }
    ++ctx.depth;
    auto f = compile_particle(ctx, *particle);
    --ctx.depth;
    if (!f) return base::Err(std::move(f).error());
    own = std::move(*f);
  }
  const ComplexTypeDef* base = extension ? live_complex_base(set, type) : nullptr;
  if (!base) {
    return attach_open_content(set, CompiledContentModel{own ? std::move(*own) : empty_fragment()},
                               effective_open_content(set, type));
  }
  // The base is compiled in a fresh context, so ordinals, depths and sibling lists do not carry
  // over. Only the mode and the chain depth are passed on.
  auto base_model = compile_type(set, *base, ctx.upa_mode, chain_depth + 1);
  if (!base_model) return base_model;
  // Must happen before the two contents are joined: at this point the model holds inherited
  // wildcards only, and afterwards they could not be told from the type's own.
  if (!same_namespace(base->target_namespace, type.target_namespace)) {
    anchor_model_wildcards(*base_model, base->target_namespace);
  }
  std::optional<Fragment> inherited;
  if (auto* f = std::get_if<Fragment>(&*base_model)) {
    inherited = std::move(*f);
  } else if (auto* of = std::get_if<OpenFragment>(&*base_model)) {
    inherited = std::move(of->fragment);  // the base's open content is not inherited
  } else {
    auto& all = std::get<AllGroupModel>(*base_model);
    // With nothing to append, the inherited all group can stay exact. Only the base's open content
    // is dropped, to make room for what applies to this type.
    if (!own) {
      all.open_content.reset();
      return attach_open_content(set, CompiledContentModel{std::move(all)},
                                 effective_open_content(set, type));
    }
    // An all group followed by more content has no exact form here, so it is approximated as in
    // compile_all_approximation. For a base with a and b and own content c, the result is (a | b)
    // taken 0 to 2 times, then c. Each member's own range is applied inside its branch.
    std::optional<Fragment> choice;
    for (AllMember& m : all.members) {
      MaxOccurs max = m.max;
      // A member that can never be satisfied still must not break the range arithmetic.
      if (max.bounded && max.value < m.min) max = MaxOccurs::of(m.min);
      Fragment mf = apply_occurrence(term_fragment(std::move(m.label), m.position), m.min, max);
      choice = choice ? alternate(std::move(*choice), std::move(mf)) : std::move(mf);
    }
    inherited =
        choice ? unrolled_repetition(std::move(*choice), 0,
                                     MaxOccurs::of(static_cast<std::uint32_t>(all.members.size())))
               : empty_fragment();
  }
  // Inherited content comes first and the type's own follows. Without own content, the inherited
  // fragment stands alone.
  Fragment combined =
      own ? concatenate(std::move(*inherited), std::move(*own)) : std::move(*inherited);
  return attach_open_content(set, CompiledContentModel{std::move(combined)},
                             effective_open_content(set, type));
}

Outcome<CompiledContentModel> compile_type(const SchemaSet& set, const ComplexTypeDef& type,
                                           bool upa_mode, std::size_t chain_depth) {
  CompileContext ctx(set);
  ctx.target_namespace = type.target_namespace;
  ctx.upa_mode = upa_mode;
  ctx.limit = nesting_limit(set);
  // Each extension step compiles its base anew; a chain longer than the bound is refused.
  if (chain_depth >= ctx.limit) {
    return base::Err(make_error(Error::Kind::RecursionLimit, type.source));
  }
  bool extension = type.derivation_method == DerivationMethod::Extension;
  AllOutcome all = compile_all_group(ctx, type, extension);
  if (auto* e = std::get_if<Error>(&all)) return base::Err(std::move(*e));
  if (auto* m = std::get_if<CompiledContentModel>(&all)) return std::move(*m);
  if (extension) {
    const ComplexTypeDef* base = live_complex_base(set, type);
    // Extending an empty base adds nothing in front of the type's own content, so the type is
    // handled as if it were no extension. That gives an all group a second chance to be kept
    // exact, and keeps compile_general from compiling the base. A mixed base without elements
    // counts as Mixed and does not take this path.
    if (base && effective_content_kind(set, *base) == ContentKind::Empty) {
      extension = false;
      all = compile_all_group(ctx, type, false);
      if (auto* e = std::get_if<Error>(&all)) return base::Err(std::move(*e));
      if (auto* m = std::get_if<CompiledContentModel>(&all)) return std::move(*m);
    }
  }
  return compile_general(ctx, type, extension, chain_depth);
}

}  // namespace

std::size_t nesting_limit(const SchemaSet& set) { return walk_bound(set, 100); }

const SchemaDocument* document_of(const SchemaSet& set, const std::optional<SourceRef>& position) {
  if (!position || position->document >= set.documents.size()) return nullptr;
  return &set.documents[position->document];
}

std::optional<ModelGroupKey> resolve_group_key(const CompileContext& ctx, const QName& ref) {
  // Inside a redefining group, a reference to the group's own name must lead to the group it
  // replaces. The global lookup would return the redefining group itself and recurse up to the
  // depth limit. Namespace and local name must both match.
  if (ctx.redefinition && ctx.redefinition->first == ref) return ctx.redefinition->second;
  return lookup_global_group(ctx.set, ref.namespace_id, ref.local);
}

std::optional<QName> local_element_name(const SchemaSet& set, const LocalElement& element,
                                        const std::optional<SourceRef>& given,
                                        std::optional<NameId> fallback_namespace) {
  if (!element.name) return std::nullopt;
  QName name{std::nullopt, *element.name};
  // An explicit target namespace wins over everything else, including the form.
  if (element.target_namespace) {
    name.namespace_id = element.target_namespace;
    return name;
  }
  const SchemaDocument* doc = document_of(set, given);
  if (!doc) doc = document_of(set, element.source);
  bool qualified = doc && doc->element_form_qualified;
  // The element's own form overrides the document's default, and any other value leaves that
  // default in place. The fallback namespace is used only if neither position leads to a document;
  // a document without a target namespace gives a name without one.
  if (element.form == "qualified") qualified = true;
  if (element.form == "unqualified") qualified = false;
  if (qualified) name.namespace_id = doc ? doc->target_namespace : fallback_namespace;
  return name;
}

}  // namespace compiler

base::Result<CompiledContentModel, ContentModelCompileError> compile_content_model(
    const SchemaSet& set, const ComplexTypeDef& type, bool upa_mode) {
  return compiler::compile_type(set, type, upa_mode, 0);
}

// Walks up the extension chain until a type settles the kind. A type with no effective particle
// and no mixed flag takes the kind of its base if it extends one, and is Empty otherwise.
ContentKind effective_content_kind(const SchemaSet& set, const ComplexTypeDef& type) {
  const bool xsd11 = is_xsd11(set);
  const ComplexTypeDef* t = &type;
  // The schema assembly refuses cycles; the bound only keeps a broken set from looping.
  for (std::size_t steps = 0; steps <= set.complex_types.slot_count(); ++steps) {
    if (std::holds_alternative<EmptyContent>(t->content)) {
      return t->mixed ? ContentKind::Mixed : ContentKind::Empty;
    }
    if (std::holds_alternative<SimpleContent>(t->content)) return ContentKind::Simple;
    const auto& content = std::get<ComplexContent>(t->content);
    const bool content_mixed = content.mixed.value_or(false);
    // The outline only: a particle tree read from an image stays there.
    const std::optional<ParticleOutline> p = content.particle.outline();
    bool present = p.has_value();
    if (present) {
      const bool zero_max = p->max_occurs.bounded && p->max_occurs.value == 0;
      // In XSD 1.0 only a 0..0 particle counts as absent, so an empty sequence still makes the
      // content element-only. In 1.1 a max of 0 is enough, and so is an empty inline group. The
      // exception is an empty choice with a nonzero minimum, which stays present because it
      // accepts nothing rather than empty content.
      if (!xsd11) {
        present = !(p->min_occurs == 0 && zero_max);
      } else if (zero_max) {
        present = false;
      } else if (p->inline_group && p->group_empty) {
        present = !(p->compositor != Compositor::Choice || p->group_min_occurs == 0);
      }
    }
    if (present) return t->mixed || content_mixed ? ContentKind::Mixed : ContentKind::ElementOnly;
    if (t->mixed || content_mixed) return ContentKind::Mixed;
    const ComplexTypeDef* base = t->derivation_method == DerivationMethod::Extension
                                     ? compiler::live_complex_base(set, *t)
                                     : nullptr;
    if (!base) return ContentKind::Empty;
    t = base;
  }
  // Reached only when the step bound runs out.
  return ContentKind::Empty;
}

}  // namespace corvel
