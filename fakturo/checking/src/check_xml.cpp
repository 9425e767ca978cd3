#include <cstddef>
#include <optional>

#include "base/failure.hpp"
#include "base/text_template.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/plausibility/plausibility.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/field_collection.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

using base::fill;

constexpr std::string_view kUblInvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kUblCreditNoteNs =
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view kCiiNs = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

constexpr std::string_view kOrderMessage =
    "Die Datei ist eine Bestellung (Order-X / UBL Order), keine Rechnung.";
constexpr std::string_view kUnknownRootMessage =
    "Unbekanntes XML-Format: Wurzelelement <{}> im Namensraum „{}“. Unterstützt werden UBL 2.1 "
    "Invoice/CreditNote und UN/CEFACT CII.";
constexpr std::string_view kCiiNamespaceWarning = "Unerwarteter CII-Namensraum: {}";
constexpr std::string_view kPlausibilityFailed =
    "Die zusätzlichen Plausibilitätsprüfungen konnten für diese Datei nicht ausgeführt werden "
    "(ungewöhnliche Werte).";

struct Root {
  Syntax syntax;
  DocumentKind document;
};

// The recognised roots; an order or anything else is refused with its message.
base::Result<Root, std::string> recognise_root(std::string_view local, std::string_view ns) {
  if (local == "Invoice" && ns == kUblInvoiceNs) return Root{Syntax::ubl, DocumentKind::invoice};
  if (local == "CreditNote" && ns == kUblCreditNoteNs)
    return Root{Syntax::ubl, DocumentKind::credit_note};
  if (local == "CrossIndustryInvoice") return Root{Syntax::cii, DocumentKind::invoice};
  if (local == "CrossIndustryDocument") return Root{Syntax::zugferd1, DocumentKind::invoice};
  if (local == "Order" || local == "SCRDMCCBDACIOMessageStructure")
    return base::Err(std::string(kOrderMessage));
  return base::Err(fill(kUnknownRootMessage, {value_excerpt(local), value_excerpt(ns)}));
}

// From this size of text on the schema check starts ahead on a thread of its own.
constexpr std::size_t kSchemaCheckAheadFrom = std::size_t{1} << 20;

// The format that the root element and its BT-24 give, before the model is read: the same
// that reading and classify_format give the model, but for BT-23 and the raw BT-24.
InvoiceFormat root_format(xpath::Node root, const Root& recognised) {
  InvoiceFormat format;
  format.root_namespace = root.namespace_uri();
  format.syntax = recognised.syntax;
  format.document = recognised.document;
  switch (recognised.syntax) {
    case Syntax::ubl:
      format.customization_id = ubl_customization_id(root);
      break;
    case Syntax::cii:
    case Syntax::zugferd1:
      format.customization_id = cii_customization_id(root);
      break;
  }
  classify_format(format);
  return format;
}

struct ParsedInvoice {
  std::shared_ptr<const xpath::Document> tree;
  Root root;
  InvoiceFormat format;  // root_format
};

// Parses the text and recognises its root element, or refuses it. A schema check started
// ahead on the text is confirmed by the parse.
base::Result<ParsedInvoice, std::string> parse_invoice(std::string_view text,
                                                       SchemaCheckAhead* schema_check) {
  auto parsed = parse_xml(text);
  if (!parsed) return base::Err(std::move(parsed).error());
  std::shared_ptr<const xpath::Document> tree = std::move(*parsed);
  const xpath::Node root = tree->document_element();
  auto recognised = recognise_root(root.local_name(), root.namespace_uri());
  if (!recognised) return base::Err(std::move(recognised).error());
  if (schema_check) schema_check->confirm(*tree);
  InvoiceFormat format = root_format(root, *recognised);
  return ParsedInvoice{std::move(tree), *recognised, std::move(format)};
}

// Reads the parsed document into a model with its format completed.
InvoiceModel read_model(const ParsedInvoice& parsed) {
  const xpath::Node root = parsed.tree->document_element();
  const std::string_view local = root.local_name();
  const std::string_view ns = root.namespace_uri();
  InvoiceModel model;
  model.format.root_namespace = ns;
  model.format.syntax = parsed.root.syntax;
  model.format.document = parsed.root.document;
  if (local == "CrossIndustryInvoice" && ns != kCiiNs)
    model.parse_warnings.push_back(fill(kCiiNamespaceWarning, {value_excerpt(ns)}));
  FieldCollector collector;
  switch (parsed.root.syntax) {
    case Syntax::ubl:
      read_ubl(root, collector, model);
      break;
    case Syntax::cii:
    case Syntax::zugferd1:  // the CII reader knows the names of its forerunner
      read_cii(root, collector, model);
      break;
  }
  model.fields = std::move(collector.fields);
  classify_format(model.format);
  return model;
}

base::Result<XmlCheckResult, std::string> check_text(
    XmlText text, const PlausibilityStage& plausibility,
    const std::function<void()>& beside_rules = {}) {
  XmlCheckResult result;
  result.text = std::move(text);  // where it stays: a schema check ahead reads it meanwhile
  const std::string_view xml = result.text.view();
  // A large text has its schema check started ahead, beside the parse and the reading, where it
  // saves seconds of wall-clock time; for a typical invoice the thread's start, heap and exit
  // cost more processor time than the overlap saves, and the check runs beside the rules.
  std::optional<SchemaCheckAhead> schema_check;
  if (xml.size() >= kSchemaCheckAheadFrom) schema_check.emplace(xml);
  auto parsed = parse_invoice(xml, schema_check ? &*schema_check : nullptr);
  if (!parsed) return base::Err(std::move(parsed).error());

  // The one parse of the text with the XPath tree serves the official checks too. Their rule
  // worker starts as soon as the tree is built and runs while the model is read from the same
  // tree; they finish first, so that the own rules keep only the findings that the merge can
  // use. Without a check started ahead the schema check runs on this thread while the rule
  // worker runs.
  OfficialCheckOptions options;
  if (!schema_check) options.beside_rules = beside_rules;
  OfficialChecks checks(parsed->format, xml, parsed->tree, options);
  result.invoice = read_model(*parsed);
  parsed->tree.reset();  // the worker keeps its own
  result.official =
      schema_check ? checks.finish(result.invoice, *schema_check) : checks.finish(result.invoice);
  std::vector<Finding> official = std::move(result.official.findings);
  result.official.findings.clear();
  const bool applied = result.official.applied;

  std::vector<Finding> own;
  ListedFindingBound bound(official, applied);
  const bool completed = base::run_guarded([&] { own = plausibility(result.invoice, bound); });
  if (!completed) {
    own.clear();
    push_fixed_finding(own, Severity::warning, "INTERN", Layer::plausibility, std::nullopt,
                       kPlausibilityFailed, std::nullopt);
  }

  // The official findings arrive bounded; own findings of BR rules give way to official ones
  // when those applied and are left to the merge.
  own = limit_listed_findings(
      std::move(own), [applied](const Finding& f) { return applied && f.rule.starts_with("BR-"); });
  result.findings = merge_findings(std::move(own), std::move(official), result.official.applied);
  result.summary = summarize_findings(result.findings);
  return result;
}

std::vector<Finding> default_plausibility(const InvoiceModel& model, FindingBound& bound) {
  PlausibilitySettings settings;
  settings.bound = &bound;
  return run_plausibility_rules(model, settings);
}

}  // namespace

base::Result<InvoiceFormat, std::string> format_of_tree(const xpath::Document& tree) {
  const xpath::Node root = tree.document_element();
  auto recognised = recognise_root(root.local_name(), root.namespace_uri());
  if (!recognised) return base::Err(std::move(recognised).error());
  return root_format(root, *recognised);
}

base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes,
                                                    const PlausibilityStage& plausibility) {
  auto text = xml_text_of(bytes);
  if (!text) return base::Err(std::move(text).error());
  return check_text(std::move(*text), plausibility);
}

base::Result<XmlCheckResult, std::string> check_xml(std::string&& bytes,
                                                    const PlausibilityStage& plausibility) {
  auto text = xml_text_of(std::move(bytes));
  if (!text) return base::Err(std::move(text).error());
  return check_text(std::move(*text), plausibility);
}

base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes) {
  return check_xml(bytes, default_plausibility);
}

base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes,
                                                    const std::function<void()>& beside_rules) {
  auto text = xml_text_of(bytes);
  if (!text) return base::Err(std::move(text).error());
  return check_text(std::move(*text), default_plausibility, beside_rules);
}

base::Result<XmlCheckResult, std::string> check_xml(std::string&& bytes) {
  return check_xml(std::move(bytes), default_plausibility);
}

}  // namespace fakturo
