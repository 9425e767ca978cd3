// Derivation rules not yet in place pass.

#include "schema/derivation/derivation.hpp"

namespace corvel {

std::optional<SchemaError> check_redefined_group(SchemaSet&, const ModelGroupDef&) {
  return std::nullopt;
}
std::optional<SchemaError> check_redefined_attribute_group(SchemaSet&, const AttributeGroupDef&) {
  return std::nullopt;
}

}  // namespace corvel
