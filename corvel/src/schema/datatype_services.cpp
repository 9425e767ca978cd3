#include "schema/datatype_services.hpp"

#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"

namespace corvel {

bool any_uri_is_valid(std::string_view text) { return is_valid_any_uri(text); }

base::Status<SchemaError> compile_all_patterns(SchemaSet& set) {
  return compile_simple_type_patterns(set);
}

std::string normalize_white_space(std::string_view text, WhiteSpace mode) {
  return normalize_whitespace(text, mode).str();
}

std::optional<std::string> validated_normalized_text(const SchemaSet& set, std::string_view text,
                                                     TypeKey type) {
  // Validation may fill the set's value caches and intern names: the build holds the set.
  auto r = validate_simple_value(text, type, const_cast<SchemaSet&>(set));
  if (!r) return std::nullopt;
  return r->normalized;
}

}  // namespace corvel
