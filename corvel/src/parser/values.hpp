// The typed attribute values of schema elements: booleans, QNames, wildcard namespace lists,
// processContents, occurrence counts, forms and derivation sets, and two attribute-rule
// checks. Every failure is a Structural error without location.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "parser/items.hpp"

namespace corvel::parser {

// The first schema attribute with that local name; null when absent (also when the table
// never saw the name).
const SchemaAttribute* find_attribute(const Attributes& attributes, const NameTable& names,
                                      std::string_view local);
inline std::optional<std::string> attribute_text(const Attributes& attributes,
                                                 const NameTable& names, std::string_view local) {
  const SchemaAttribute* a = find_attribute(attributes, names, local);
  return a ? std::optional<std::string>(a->value) : std::nullopt;
}
// The NameId of the value, looked up without interning.
std::optional<NameId> attribute_name_id(const Attributes& attributes, const NameTable& names,
                                        std::string_view local);

// "Invalid value for attribute '{}': {}", code s4s-att-invalid-value.
SchemaError invalid_value(std::string_view attribute, const std::string& inner);

Result<std::optional<bool>> parse_boolean_attribute(const Attributes& attributes,
                                                    const NameTable& names,
                                                    std::string_view attribute);
Result<QName> resolve_qname_attribute(std::string_view value, NameTable& names,
                                      const NamespaceBindings& bindings);
Result<std::vector<QName>> resolve_qname_list(std::string_view value, NameTable& names,
                                              const NamespaceBindings& bindings);
Result<WildcardNamespaces> parse_namespace_constraint(std::optional<std::string_view> value,
                                                      NameTable& names);
Result<ProcessContents> parse_process_contents(const Attributes& attributes,
                                               const NameTable& names);

struct Occurs {
  bool unbounded = false;
  std::uint32_t count = 1;
};
Result<std::optional<Occurs>> parse_occurs(const Attributes& attributes, const NameTable& names,
                                           std::string_view attribute);
Result<MaxOccurs> parse_max_occurs(const Attributes& attributes, const NameTable& names);
// minOccurs with "unbounded" refused; absent gives 1.
Result<std::uint32_t> read_min_occurs(const Attributes& attributes, const NameTable& names);

Status parse_form(const Attributes& attributes, const NameTable& names, std::string_view attribute);
Result<std::optional<DerivationSet>> parse_derivation_set(std::optional<std::string_view> value);
Result<bool> parse_default_attributes_apply(const Attributes& attributes, const NameTable& names);

Status check_keyref_attributes(const Attributes& attributes, const NameTable& names);
Status check_derivation_methods(std::string_view value,
                                std::initializer_list<std::string_view> allowed,
                                std::string_view attribute, std::string_view element);

}  // namespace corvel::parser
