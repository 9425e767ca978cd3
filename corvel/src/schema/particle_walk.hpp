// Walks over particle trees shared by the build phases.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "corvel/schema/schema_model.hpp"

namespace corvel {

// Calls f(ordinal, element, particle) for every element particle in depth-first document
// order, entering inline model groups but not group references. The ordinal numbers element
// particles (declarations and references alike) from `ordinal` on; it is advanced in place.
template <class V, class F>
requires std::is_same_v<std::remove_const_t<V>, std::vector<Particle>>
void for_each_element_particle(V& particles, std::size_t& ordinal, F&& f) {
  for (auto& p : particles) {
    if (auto* e = std::get_if<LocalElement>(&p.term)) {
      f(ordinal++, *e, p);
    } else if (auto* g = std::get_if<ModelGroupTerm>(&p.term)) {
      if (!g->ref) for_each_element_particle(g->particles, ordinal, f);
    }
  }
}

template <class P, class F>
requires std::is_same_v<std::remove_const_t<P>, Particle>
void for_each_element_particle(P& particle, std::size_t& ordinal, F&& f) {
  if (auto* e = std::get_if<LocalElement>(&particle.term)) {
    f(ordinal++, *e, particle);
  } else if (auto* g = std::get_if<ModelGroupTerm>(&particle.term)) {
    if (!g->ref) for_each_element_particle(g->particles, ordinal, f);
  }
}

}  // namespace corvel
