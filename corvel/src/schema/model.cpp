/*
 * Small helpers over the schema model that other code can call without unpacking its variants and
 * optionals. They turn a type key into debug text, summarise a particle, reach the particle inside
 * complex content, resolve a namespace token and test a facet set for emptiness. They share no
 * state and need no call order.
 */
#include "corvel/schema/schema_model.hpp"

namespace corvel {

std::string debug_string(const TypeKey& key) {
  return key.is_simple() ? "Simple(" + debug_string(key.simple_key()) + ")"
                         : "Complex(" + debug_string(key.complex_key()) + ")";
}

ParticleOutline outline_of(const Particle& particle) {
  ParticleOutline o;
  o.min_occurs = particle.min_occurs;
  o.max_occurs = particle.max_occurs;
  // A group reference, or a group without a compositor, leaves the group fields at their defaults,
  // so inline_group must be checked before they are read.
  if (const auto* g = std::get_if<ModelGroupTerm>(&particle.term); g && !g->ref && g->compositor) {
    o.inline_group = true;
    o.compositor = *g->compositor;
    o.group_min_occurs = g->min_occurs;
    o.group_empty = g->particles.empty();
  }
  return o;
}

const Particle* content_particle(const ComplexTypeDef& type) {
  const auto* content = std::get_if<ComplexContent>(&type.content);
  return content && content->particle ? &*content->particle : nullptr;
}

Particle* content_particle(ComplexTypeDef& type) {
  auto* content = std::get_if<ComplexContent>(&type.content);
  return content && content->particle ? &*content->particle : nullptr;
}

// Nullopt means no namespace: a Local token yields it, and so does TargetNamespace when the caller
// passes no target.
std::optional<NameId> token_namespace(const NamespaceToken& token,
                                      std::optional<NameId> target_namespace) {
  switch (token.kind) {
    case NamespaceToken::Kind::Namespace:
      return token.namespace_id;
    case NamespaceToken::Kind::Local:
      return std::nullopt;
    case NamespaceToken::Kind::TargetNamespace:
      break;
  }
  return target_namespace;
}

// Pattern steps that are themselves empty count as absent.
bool facet_set_is_empty(const FacetSet& f) {
  for (const PatternStep& step : f.patterns) {
    if (!step.empty()) return false;
  }
  return f.assertions.empty() && !f.enumeration && !f.min_inclusive && !f.max_inclusive &&
         !f.min_exclusive && !f.max_exclusive && !f.length && !f.min_length && !f.max_length &&
         !f.white_space && !f.total_digits && !f.fraction_digits && !f.explicit_timezone;
}

}  // namespace corvel
