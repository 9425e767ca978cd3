// What the schema findings and the counting of violations share about instance paths: the
// usual prefixes of the invoice namespaces, and the code whose repeats are not counted.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace fakturo::schema_paths {

// An undeclared element at or below a location counted before repeats that violation.
inline constexpr std::string_view kUndeclaredElement = "cvc-elt.1";

struct NamespacePrefix {
  std::string_view ns;
  std::string_view prefix;
};
inline constexpr std::array<NamespacePrefix, 7> kPrefixes = {{
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2", "cbc"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2", "cac"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2", "ext"},
    {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "rsm"},
    {"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100", "ram"},
    {"urn:un:unece:uncefact:data:standard:QualifiedDataType:100", "qdt"},
    {"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100", "udt"},
}};

// The index in kPrefixes of a namespace, or none.
inline std::optional<std::size_t> prefix_index(std::string_view ns) {
  for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
    if (kPrefixes[i].ns == ns) return i;
  }
  return std::nullopt;
}

}  // namespace fakturo::schema_paths
