/*
 * Finds the schema set that belongs to an invoice by looking up its root element's namespace and
 * local name in a fixed table. A known root is answered with the set's name and an error text, as
 * no validation takes place here.
 */
#include <array>

#include "fakturo/embedded_schemas.hpp"
#include "fakturo/xsd_check.hpp"
#include "xpath/document.hpp"

namespace fakturo {
namespace {

struct SchemaRoot {
  std::string_view ns;
  std::string_view local;
  SchemaKind kind;
};
constexpr std::array<SchemaRoot, 3> kSchemaRoots = {{
    {"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", "Invoice", SchemaKind::UblInvoice},
    {"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2", "CreditNote",
     SchemaKind::UblCreditNote},
    {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "CrossIndustryInvoice",
     SchemaKind::Cii},
}};

constexpr std::string_view kNotBuilt =
    "die XML-Schemaprüfung ist in dieser Programmversion noch nicht verfügbar";

}  // namespace

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text) {
  xpath::ParseOptions options;
  // The largest 32-bit value, so that the number of nodes practically never makes the parse fail.
  options.max_nodes = 4'294'967'295u;  // the tree only serves to find the root element
  auto parsed = xpath::Document::parse(xml_text, options);
  // Unreadable text gets the same answer as an unknown root, so callers cannot tell the two apart.
  if (!parsed) return std::nullopt;
  const xpath::Node root = (*parsed)->document_element();
  for (const SchemaRoot& r : kSchemaRoots) {
    if (root.namespace_uri() == r.ns && root.local_name() == r.local)
      return SchemaCheck{std::string(schema_kind_name(r.kind)), std::string(kNotBuilt)};
  }
  return std::nullopt;
}

}  // namespace fakturo
