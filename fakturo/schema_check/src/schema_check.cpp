#include <array>

#include "base/text_template.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "corvel/validation/validation_diagnostic.hpp"
#include "corvel/xml/xml_error.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "xpath/document.hpp"

namespace fakturo {
namespace {

using base::fill;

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

constexpr std::string_view kNotWellFormed = "Die XML ist nicht wohlgeformt: {}";
constexpr std::string_view kAborted = "Schemaprüfung abgebrochen: {}";

std::optional<SchemaKind> kind_of_root(const xpath::Document& tree) {
  const xpath::Node root = tree.document_element();
  for (const SchemaRoot& r : kSchemaRoots) {
    if (root.namespace_uri() == r.ns && root.local_name() == r.local) return r.kind;
  }
  return std::nullopt;
}

SchemaViolation violation_of(const corvel::ValidationDiagnostic& d) {
  SchemaViolation v{corvel::to_string(d), std::nullopt};
  if (d.detail && d.detail->node) {
    v.location = prefixed_instance_path(corvel::instance_path(*d.detail->node));
  }
  return v;
}

// Validates under the slot's lock; the violations, or the error text of an aborted run.
std::variant<std::vector<SchemaViolation>, std::string> validate(std::string_view xml_text,
                                                                 corvel::SchemaSet& set) {
  // Content models are compiled per run: the automata are not kept between validations.
  const corvel::PreparedContentModels models = corvel::prepare_content_models(set);
  std::vector<corvel::ValidationDiagnostic> diagnostics;
  std::vector<corvel::ValidationWarning> warnings;  // not reported by the invoice check
  // Element depth 256 and 2,000,000 nodes, and the bounds on namespace declarations, prefixes
  // in scope and attribute value size that keep a hostile invoice from quadratic work.
  corvel::InstanceValidator validator(corvel::invoice_parse_limits(), set, &models, diagnostics,
                                      warnings);
  std::string buffer;
  auto driven = corvel::drive_validation(xml_text, validator, set, buffer);
  if (!driven) {
    const corvel::ValidationRunError error = corvel::run_error_from(driven.error());
    if (std::holds_alternative<corvel::NotWellFormed>(error)) {
      return std::vector<SchemaViolation>{
          {fill(kNotWellFormed, {corvel::to_string(error)}), std::nullopt}};
    }
    return fill(kAborted, {corvel::to_string(error)});
  }
  if (auto closed = validator.end_validation(); !closed) {
    return fill(kAborted, {corvel::to_string(closed.error())});
  }
  std::vector<SchemaViolation> violations;
  violations.reserve(diagnostics.size());
  // Each diagnostic is freed once it is text: a hostile invoice can hold a million violations.
  for (corvel::ValidationDiagnostic& d : diagnostics) {
    violations.push_back(violation_of(d));
    d = corvel::ValidationDiagnostic{};
  }
  return violations;
}

}  // namespace

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text) {
  xpath::ParseOptions options;
  options.max_nodes = 4'294'967'295u;  // the tree only serves to find the root element
  auto parsed = xpath::Document::parse(xml_text, options);
  if (!parsed) return std::nullopt;
  return validate_invoice_schema(xml_text, **parsed);
}

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   const xpath::Document& tree) {
  const std::optional<SchemaKind> kind = kind_of_root(tree);
  if (!kind) return std::nullopt;
  SchemaCheck check{std::string(schema_kind_name(*kind)), std::string()};
  EmbeddedSchemaSlot::Access slot = embedded_schema_slot(*kind).lock();
  if (slot.error) {
    check.result = *slot.error;
    return check;
  }
  check.result = validate(xml_text, *slot.set);
  return check;
}

}  // namespace fakturo
