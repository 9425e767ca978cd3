// The two rewrites that close reference resolution: extensions whose explicit content is empty
// lose that particle, and enumeration values are normalised by the white-space rule of the
// type they restrict.

#include <unordered_map>

#include "corvel/schema/content_model_error.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "schema/datatype_services.hpp"
#include "schema/resolver.hpp"

namespace corvel {
namespace {

// Tests the particle and, through inline groups, everything below it. Minimum 2 with maximum 1
// fails; an unbounded maximum passes at its own level.
bool occurrences_consistent(const Particle& p) {
  if (p.max_occurs.bounded && p.max_occurs.value < p.min_occurs) return false;
  if (const auto* g = std::get_if<ModelGroupTerm>(&p.term)) {
    for (const Particle& c : g->particles) {
      if (!occurrences_consistent(c)) return false;
    }
  }
  return true;
}

bool is_empty_particle(const Particle& p) {
  const auto* g = std::get_if<ModelGroupTerm>(&p.term);
  // A particle that occurs zero times is empty whatever it holds, but inconsistent bounds further
  // down keep it from counting as empty, so that they are not dropped with it.
  if (p.min_occurs == 0 && p.max_occurs == MaxOccurs::of(0)) {
    if (!g) return true;
    for (const Particle& c : g->particles) {
      if (!occurrences_consistent(c)) return false;
    }
    return true;
  }
  // Otherwise only an inline group with a compositor and no particles can be empty. A group
  // reference is not, whatever its target contains.
  if (!g || g->ref || !g->compositor || !g->particles.empty()) return false;
  // An empty choice that must occur matches nothing; only an optional one adds nothing.
  if (*g->compositor == Compositor::Choice && g->min_occurs != 0) return false;
  // Minimum 2 with maximum 1 is contradictory, so such a particle is not treated as empty and
  // stays in place.
  return !p.max_occurs.bounded || p.min_occurs <= p.max_occurs.value;
}

// Decides whether removing an empty particle would lose something that still matters. A type or
// group name that does not resolve, or an element with properties such as a default value or
// identity constraints, makes it stay.
bool particle_droppable(const SchemaSet& set, const Particle& p) {
  if (const auto* e = std::get_if<LocalElement>(&p.term)) {
    if (e->ref) return true;
    if (const QName* name = type_name(e->type_ref)) {
      // The element's own position is preferred, with the particle's as fallback.
      auto position = e->source ? e->source : p.source;
      if (!check_reference_imported(set, name->namespace_id, name->local, position, "Type")) {
        return false;
      }
      if (!lookup_global_type(set, name->namespace_id, name->local) &&
          !lookup_builtin_type(set, *name)) {
        return false;
      }
    }
    return !e->default_value && !e->fixed_value && !e->target_namespace &&
           e->identity_constraints.empty() && e->identity_constraint_refs.empty() &&
           e->substitution_group_refs.empty();
  }
  if (const auto* g = std::get_if<ModelGroupTerm>(&p.term)) {
    if (g->ref && !lookup_global_group(set, g->ref->namespace_id, g->ref->local)) return false;
    for (const Particle& c : g->particles) {
      if (!particle_droppable(set, c)) return false;
    }
    return true;
  }
  return std::get<WildcardDecl>(p.term).not_qname.empty();
}

// Only collects keys, so the caller can change the types after the iteration over them has ended.
std::vector<ComplexTypeKey> empty_content_types(const SchemaSet& set) {
  std::vector<ComplexTypeKey> out;
  for (auto [k, t] : set.complex_types) {
    const auto* c = std::get_if<ComplexContent>(&t.content);
    if (!c || c->derivation_method != DerivationMethod::Extension || !c->particle) continue;
    const Particle& p = *c->particle;
    if (!is_empty_particle(p) || !particle_droppable(set, p)) continue;
    const auto* g = std::get_if<ModelGroupTerm>(&p.term);
    // An all group for which the occurrence check returns a finding keeps its particle, so the
    // finding is not removed along with it.
    if (g && !g->ref && g->compositor == Compositor::All &&
        check_all_group_occurs(p, set.xsd_version)) {
      continue;
    }
    out.push_back(k);
  }
  return out;
}

// The replacement of an enumeration whose values change under the type's white-space rule.
std::optional<EnumerationFacet> normalize_enumeration(const SchemaSet& set,
                                                      const EnumerationFacet& facet, TypeKey type) {
  // Maps original texts to new ones and holds only those that change. Under collapse, "a  b" maps
  // to "a b", while "ab" gets no entry. An undetermined result also leaves the text as it was.
  std::unordered_map<std::string, std::string> changed;
  for (const std::string& text : facet.texts) {
    WhitespaceNormalization n = whitespace_normalize_for_type(text, type, set);
    if (n.kind == WhitespaceNormalization::Kind::Changed) changed.emplace(text, std::move(n.text));
  }
  if (changed.empty()) return std::nullopt;
  EnumerationFacet out;
  out.source = facet.source;
  // Texts and values are rebuilt together so that they stay in step; the values keep their order
  // and number, and other fields are copied unchanged.
  for (const EnumerationValue& v : facet.values) {
    EnumerationValue copy = v;
    if (auto it = changed.find(v.text); it != changed.end()) copy.text = it->second;
    out.texts.insert(copy.text);
    out.values.push_back(std::move(copy));
  }
  return out;
}

WhitespaceNormalization apply(std::string_view text, WhiteSpace mode) {
  std::string n = normalize_white_space(text, mode);
  if (n == text) return {};
  return {WhitespaceNormalization::Kind::Changed, std::move(n)};
}

// The white-space mode of an atomic type: its own or the nearest base's whiteSpace facet,
// else the built-in default of the nearest built-in on the chain.
WhiteSpace atomic_mode(const SchemaSet& set, SimpleTypeKey k) {
  const BuiltinTypes& b = builtin_types(set);
  SimpleTypeKey cur = k;
  // The step bound ends the walk if the base chain is circular, which would otherwise loop
  // forever.
  for (int step = 0; step <= 100; ++step) {
    const SimpleTypeDef* t = set.simple_types.get(cur);
    if (!t) break;
    if (t->facets.white_space) return t->facets.white_space->mode;
    if (!t->base_type || !t->base_type->is_simple()) break;
    cur = t->base_type->simple_key();
  }
  // No facet was found, so the walk restarts at the type itself and looks for the nearest built-in
  // instead. A chain that reaches none falls back to Preserve, which leaves the text alone.
  cur = k;
  for (int step = 0; step <= 100; ++step) {
    if (auto code = b.code_of_key(cur)) {
      return builtin_white_space(*code).value_or(WhiteSpace::Preserve);
    }
    const SimpleTypeDef* t = set.simple_types.get(cur);
    if (!t || !t->base_type || !t->base_type->is_simple()) break;
    cur = t->base_type->simple_key();
  }
  return WhiteSpace::Preserve;
}

}  // namespace

// Follows a complex type down to its simple type, then picks the rule by variety. Undetermined
// means that no rule could be settled, for example because a record is missing; callers then keep
// the text.
WhitespaceNormalization whitespace_normalize_for_type(std::string_view text, TypeKey type,
                                                      const SchemaSet& set) {
  using Kind = WhitespaceNormalization::Kind;
  for (int step = 0; type.is_complex(); ++step) {
    if (step >= 100) return {};
    const ComplexTypeDef* t = set.complex_types.get(type.complex_key());
    if (!t) return {Kind::Undetermined, {}};
    if (const auto* s = std::get_if<SimpleContent>(&t->content)) {
      // A whiteSpace facet on a simple content restriction is nearer than those of the types below
      // it, so it ends the search.
      if (s->derivation_method == DerivationMethod::Restriction && s->facets.white_space) {
        return apply(text, s->facets.white_space->mode);
      }
    }
    // The simple content type takes precedence over the base, as it describes the text more
    // directly. With neither, the text counts as unchanged.
    std::optional<TypeKey> next = t->simple_content_type ? t->simple_content_type : t->base_type;
    if (!next) return {};
    type = *next;
  }
  const SimpleTypeDef* t = set.simple_types.get(type.simple_key());
  if (!t) return {Kind::Undetermined, {}};
  switch (t->variety) {
    case Variety::Atomic:
      return apply(text, atomic_mode(set, type.simple_key()));
    case Variety::List:
      // List values are separated by white space, so XML Schema fixes their mode to collapse.
      return apply(text, WhiteSpace::Collapse);
    case Variety::Union:
      // Order matters: the first member type that yields a normalised text decides, even when
      // later members would normalise differently. Unresolved members are skipped.
      for (const auto& m : t->member_types) {
        if (!m) continue;
        if (auto n = validated_normalized_text(set, text, *m)) {
          if (*n == text) return {};
          return {Kind::Changed, std::move(*n)};
        }
      }
      return {Kind::Undetermined, {}};
  }
  return {Kind::Undetermined, {}};
}

void drop_empty_explicit_content(SchemaSet& set) {
  for (ComplexTypeKey k : empty_content_types(set)) {
    // Caches are cleared before the type is edited, so values computed from the old content are
    // not reused.
    clear_value_caches(set);
    ComplexTypeDef* t = set.complex_types.get(k);
    std::get<ComplexContent>(t->content).particle.reset();
    // These would otherwise still describe elements of the particle just removed.
    t->local_element_types.clear();
    t->local_element_keys.clear();
  }
}

void normalize_enumerations(SchemaSet& set) {
  // Rewritten enumerations can affect how other types normalise their texts, so passes repeat
  // until one finds no change. The bound of 16 guarantees an end.
  for (int pass = 0; pass < 16; ++pass) {
    // Replacements are gathered first and stored after both loops, so a pass computes them against
    // one unchanged state and does not write to the tables while iterating.
    std::vector<std::pair<SimpleTypeKey, EnumerationFacet>> simple;
    std::vector<std::pair<ComplexTypeKey, EnumerationFacet>> complex;
    for (auto [k, t] : set.simple_types) {
      if (!t.facets.enumeration || !t.base_type) continue;
      if (auto r = normalize_enumeration(set, *t.facets.enumeration, *t.base_type)) {
        simple.emplace_back(k, std::move(*r));
      }
    }
    for (auto [k, t] : set.complex_types) {
      const auto* s = std::get_if<SimpleContent>(&t.content);
      if (!s || s->derivation_method != DerivationMethod::Restriction || !s->facets.enumeration) {
        continue;
      }
      std::optional<TypeKey> type = t.simple_content_type ? t.simple_content_type : t.base_type;
      if (!type) continue;
      if (auto r = normalize_enumeration(set, *s->facets.enumeration, *type)) {
        complex.emplace_back(k, std::move(*r));
      }
    }
    if (simple.empty() && complex.empty()) return;
    // Must come before the writes below and again in each pass that changes something, or the next
    // pass could read values cached from the old enumerations.
    clear_value_caches(set);
    for (auto& [k, e] : simple) set.simple_types.get(k)->facets.enumeration = std::move(e);
    for (auto& [k, e] : complex) {
      std::get<SimpleContent>(set.complex_types.get(k)->content).facets.enumeration = std::move(e);
    }
  }
}

}  // namespace corvel
