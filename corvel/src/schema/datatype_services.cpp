#include "schema/datatype_services.hpp"

#include "corvel/simple_value.hpp"

namespace corvel {

bool any_uri_is_valid(std::string_view text) { return is_valid_any_uri(text); }

base::Status<SchemaError> compile_all_patterns(SchemaSet& set) {
  return compile_simple_type_patterns(set);
}

}  // namespace corvel

namespace corvel {

std::string normalize_white_space(std::string_view text, WhiteSpace mode) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  out.reserve(text.size());
  if (mode == WhiteSpace::Preserve) return std::string(text);
  if (mode == WhiteSpace::Replace) {
    for (char c : text) out += space(c) ? ' ' : c;
    return out;
  }
  bool pending = false;
  for (char c : text) {
    if (space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

// HOOK (datatype layer): `validate_simple_value` replaces this; until then unions leave
// their enumeration texts as written.
std::optional<std::string> validated_normalized_text(const SchemaSet&, std::string_view, TypeKey) {
  return std::nullopt;
}

}  // namespace corvel
