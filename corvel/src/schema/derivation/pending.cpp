// Derivation rules not yet in place pass.

#include "schema/derivation/derivation.hpp"

namespace corvel {

std::optional<SchemaError> check_simple_type_derivation(const SchemaSet&, const SimpleTypeDef&) {
  return std::nullopt;
}
std::optional<SchemaError> check_complex_type_derivation(const SchemaSet&, const ComplexTypeDef&) {
  return std::nullopt;
}
std::optional<SchemaError> check_redefined_group(const SchemaSet&, const ModelGroupDef&) {
  return std::nullopt;
}
std::optional<SchemaError> check_redefined_attribute_group(const SchemaSet&,
                                                           const AttributeGroupDef&) {
  return std::nullopt;
}

}  // namespace corvel
