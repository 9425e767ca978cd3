/*
 * Parses the text and compares its root element with a fixed table of namespace and local name
 * pairs. A match gives the name of the schema set with an error text in place of violations;
 * unparsable text and unknown roots both give none.
 */
#include "official/schema_check.hpp"

#include <array>

#include "xpath/document.hpp"

namespace fakturo {
namespace {

struct SchemaRoot {
  std::string_view ns;
  std::string_view local;
  std::string_view name;
};

constexpr std::array<SchemaRoot, 3> kSchemaRoots = {{
    {"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", "Invoice", "UBL 2.1 Invoice"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2", "CreditNote",
     "UBL 2.1 CreditNote"},
    {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "CrossIndustryInvoice",
     "UN/CEFACT CII D16B"},
}};

// Stored as the string alternative of the result, so it cannot pass for an empty list of
// violations.
constexpr std::string_view kNotBuilt =
    "die XML-Schemaprüfung ist in dieser Programmversion noch nicht verfügbar";

}  // namespace

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text) {
  auto parsed = xpath::Document::parse(xml_text);  // only to find the root element
  if (!parsed) return std::nullopt;
  const xpath::Node root = (*parsed)->document_element();
  for (const SchemaRoot& r : kSchemaRoots) {
    // Both parts must match: a CreditNote root in the Invoice-2 namespace finds no row.
    if (root.namespace_uri() == r.ns && root.local_name() == r.local)
      return SchemaCheck{std::string(r.name), std::string(kNotBuilt)};
  }
  return std::nullopt;
}

}  // namespace fakturo
