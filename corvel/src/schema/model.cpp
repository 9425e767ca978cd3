#include "corvel/schema/schema_model.hpp"

namespace corvel {

std::string debug_string(const TypeKey& key) {
  return key.is_simple() ? "Simple(" + debug_string(key.simple_key()) + ")"
                         : "Complex(" + debug_string(key.complex_key()) + ")";
}

const Particle* content_particle(const ComplexTypeDef& type) {
  const auto* content = std::get_if<ComplexContent>(&type.content);
  return content && content->particle ? &*content->particle : nullptr;
}

Particle* content_particle(ComplexTypeDef& type) {
  auto* content = std::get_if<ComplexContent>(&type.content);
  return content && content->particle ? &*content->particle : nullptr;
}

bool facet_set_is_empty(const FacetSet& f) {
  for (const PatternStep& step : f.patterns) {
    if (!step.empty()) return false;
  }
  return f.assertions.empty() && !f.enumeration && !f.min_inclusive && !f.max_inclusive &&
         !f.min_exclusive && !f.max_exclusive && !f.length && !f.min_length && !f.max_length &&
         !f.white_space && !f.total_digits && !f.fraction_digits && !f.explicit_timezone;
}

}  // namespace corvel
