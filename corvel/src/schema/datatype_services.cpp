#include "schema/datatype_services.hpp"

namespace corvel {

// HOOK (datatype layer): the strict anyURI check of the pattern and anyURI code replaces
// this acceptance.
bool any_uri_is_valid(std::string_view) { return true; }

// HOOK (datatype layer): `compile_pattern_facets` replaces this.
base::Status<SchemaError> compile_all_patterns(SchemaSet&) { return {}; }

}  // namespace corvel
