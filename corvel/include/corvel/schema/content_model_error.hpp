// ContentModelCompileError: why a content model cannot be compiled, and the occurrence rule of
// an xs:all group that is the particle of a content type, which the compiler and the schema
// checks share.
//
//   auto e = check_all_group_occurs(particle, XsdVersion::V1_0);
//   if (e) report(to_string(*e));   // "invalid xs:all occurrence constraint: cos-all-limited.2:
//   ..."
//
// Values; the display never shows the position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema/schema_model.hpp"

namespace corvel {

struct ContentModelCompileError {
  enum class Kind : std::uint8_t {
    UnresolvedGroupReference = 0,    // "unresolved group reference: {text}"
    UnresolvedElementReference = 1,  // "unresolved element reference: {text}"
    InvalidOccurrence = 2,           // "invalid occurrence: minOccurs ({}) > maxOccurs ({})"
    AllGroupNonElement = 3,          // "xs:all group can only contain element particles in XSD 1.0"
    InvalidAllOccurrence = 4,        // "invalid xs:all occurrence constraint: {text}"
    RecursionLimit = 5,              // "recursion limit exceeded while compiling content model"
  };
  Kind kind = Kind::InvalidOccurrence;
  std::string text;
  std::uint32_t min_occurs = 0;
  std::uint32_t max_occurs = 0;
  std::optional<SourceRef> position;
};

std::string to_string(const ContentModelCompileError& error);

// The occurrence rule of a particle whose term is, or refers to, an xs:all group and that is
// the particle of a content type: XML Schema 1.0 allows minOccurs 0 or 1 and maxOccurs 1,
// 1.1 maxOccurs 0 or 1; then minOccurs may not exceed maxOccurs. A reference with minOccurs
// and maxOccurs 0 always passes. The error carries the particle's source.
std::optional<ContentModelCompileError> check_all_group_occurs(const Particle& particle,
                                                               XsdVersion version);

}  // namespace corvel
