#include "corvel/schema_model.hpp"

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

}  // namespace corvel
