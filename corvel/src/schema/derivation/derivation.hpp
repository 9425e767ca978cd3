// The derivation checks of the build (check_derivations): one error at most per component.
#pragma once

#include <optional>

#include "pipeline/phases.hpp"

namespace corvel {

std::optional<SchemaError> check_simple_type_derivation(SchemaSet& set, const SimpleTypeDef& def);
std::optional<SchemaError> check_complex_type_derivation(SchemaSet& set, const ComplexTypeDef& def);
// A redefined model group or attribute group without self-reference must restrict its
// original.
std::optional<SchemaError> check_redefined_group(SchemaSet& set, ModelGroupKey group);
std::optional<SchemaError> check_redefined_attribute_group(SchemaSet& set, AttributeGroupKey group);

}  // namespace corvel
