// Normalised particles: content models as self-contained trees for the restriction checks,
// with group references expanded and one-child groups collapsed with exact occurrence
// arithmetic; and the particle restriction check over them.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "pipeline/phases.hpp"
#include "schema/derivation/counts.hpp"

namespace corvel {

// Defines the content tree on which restriction checks work, and the operations that build and
// reshape it. A `NormalizedParticle` pairs occurrence bounds with a term: an element, a wildcard,
// or a group holding further particles by value. `normalize_particle` creates the tree with a
// `NormalizeContext` that carries the namespace, type slots and position of the walk. The
// reshaping functions take a node by value and return the result, so callers move a tree through
// them.
struct NormalizedElement {
  std::optional<std::string> fixed;
  QName name;
  std::optional<SourceRef> fixed_source;  // keys the namespace bindings of the fixed value
  std::optional<ElementKey> declaration;  // the global declaration a reference names
  TypeKey type;
  bool nillable = false;
  DerivationSet block;
};

// Declared ahead because the types are recursive: a group stores a vector of particles, and a
// particle's term may be a group.
struct NormalizedParticle;

struct NormalizedGroup {
  Compositor compositor = Compositor::Sequence;
  std::vector<NormalizedParticle> children;
};

using NormalizedTerm = std::variant<NormalizedElement, WildcardDecl, NormalizedGroup>;

struct NormalizedParticle {
  // Set when the 32-bit bounds can't express the count, through gaps or size; it then overrides
  // them in `node_range`. Change counts through `set_node_occurrence`, or the two can disagree.
  std::optional<OccurrenceRange> exact_occurrence;
  NormalizedTerm term;
  std::optional<SourceRef> source;
  std::uint32_t min_occurs = 1;
  std::optional<std::uint32_t> max_occurs = 1;  // absent: unbounded
  // The one-child group this node replaced, as it stood before the collapse. Repeated collapses
  // form a chain, the latest step outermost.
  std::optional<Box<NormalizedParticle>> collapsed_from;
  // True once a collapse involved a group that did not occur exactly once, and passed on through
  // later collapses.
  bool occurrence_combined = false;
  std::optional<Compositor> collapsed_compositor;

  const NormalizedGroup* group() const { return std::get_if<NormalizedGroup>(&term); }
  NormalizedGroup* group() { return std::get_if<NormalizedGroup>(&term); }
  bool is_group(Compositor c) const {
    const NormalizedGroup* g = group();
    return g && g->compositor == c;
  }
};

// `MatchesNothing` means that not even empty content satisfies the node, as with a required choice
// without children; `EmptyOnly` nodes accept empty content and no other.
enum class ParticleClass : std::uint8_t { MatchesNothing = 0, EmptyOnly = 1, NonEmpty = 2 };

// Node-level occurrence operations.
bool is_particle_emptiable(const NormalizedTerm& term);
bool is_node_emptiable(const NormalizedParticle& node);
ParticleClass classify_particle(const NormalizedParticle& node);
OccurrenceRange node_range(const NormalizedParticle& node);
std::optional<OccurrenceRange> node_occurrence_product(const NormalizedParticle& group,
                                                       const NormalizedParticle& child,
                                                       bool from_zero);
// Unlike `node_occurrence_product`, may return only part of the possible counts, so a count
// missing from the result is not proven impossible.
std::optional<OccurrenceRange> node_product_or_subset(const NormalizedParticle& group,
                                                      const NormalizedParticle& child,
                                                      bool from_zero);
void set_node_occurrence(NormalizedParticle& node, OccurrenceRange range);
std::optional<NormalizedParticle> collapse_into_child(const NormalizedParticle& group);

// Normalization.
struct NormalizeContext {
  std::optional<NameId> target_namespace;
  const SchemaSet* set = nullptr;
  // Indexed by `next_element_ordinal`; a missing or empty slot falls back to lookup by type name.
  const std::vector<std::optional<TypeKey>>* local_element_types = nullptr;
  std::size_t next_element_ordinal = 0;
  std::size_t depth = 0;
};
base::Result<NormalizedParticle, SchemaError> normalize_particle(NormalizeContext& ctx,
                                                                 const Particle& particle);
NormalizedParticle prune_empty_particles(NormalizedParticle node, XsdVersion version);
NormalizedParticle merge_nested_groups(NormalizedParticle node);
NormalizedParticle flatten_nested_sequences(NormalizedParticle node);
std::vector<NormalizedParticle> drop_zero_occurrence_particles(std::vector<NormalizedParticle> list,
                                                               XsdVersion version);
NormalizedParticle collapse_single_child_groups(NormalizedParticle node);
// The content particle of a complex type as extension builds it, normalised.
base::Result<std::optional<NormalizedParticle>, SchemaError> effective_content_particle(
    const SchemaSet& set, const ComplexTypeDef& type, std::size_t depth);
// A type's own particle normalised as the derived side of a restriction.
base::Result<NormalizedParticle, SchemaError> normalized_own_particle(const SchemaSet& set,
                                                                      const ComplexTypeDef& type,
                                                                      const Particle& particle);

// Restriction.
bool is_valid_particle_restriction(SchemaSet& set, const NormalizedParticle& derived,
                                   const NormalizedParticle& base);

}  // namespace corvel
