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

struct ReadInvoice {
  InvoiceModel model;
  std::shared_ptr<const xpath::Document> tree;  // handed on to the official checks
};

// Reads the document into a model with its format completed, or refuses its root element. A
// schema check started ahead on the text is confirmed by the parse before the model is read.
base::Result<ReadInvoice, std::string> read_model(std::string_view text,
                                                  SchemaCheckAhead* schema_check) {
  auto parsed = parse_xml(text);
  if (!parsed) return base::Err(std::move(parsed).error());
  std::shared_ptr<const xpath::Document> tree = std::move(*parsed);
  const xpath::Node root = tree->document_element();
  const std::string_view local = root.local_name();
  const std::string_view ns = root.namespace_uri();
  auto recognised = recognise_root(local, ns);
  if (!recognised) return base::Err(std::move(recognised).error());
  if (schema_check) schema_check->confirm(*tree);

  InvoiceModel model;
  model.format.root_namespace = ns;
  model.format.syntax = recognised->syntax;
  model.format.document = recognised->document;
  if (local == "CrossIndustryInvoice" && ns != kCiiNs)
    model.parse_warnings.push_back(fill(kCiiNamespaceWarning, {value_excerpt(ns)}));
  FieldCollector collector;
  switch (recognised->syntax) {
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
  return ReadInvoice{std::move(model), std::move(tree)};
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
  auto read = read_model(xml, schema_check ? &*schema_check : nullptr);
  if (!read) return base::Err(std::move(read).error());
  result.invoice = std::move(read->model);

  // The one parse of the text with the XPath tree serves the official checks too. They run
  // first, so that the own rules keep only the findings that the merge can use; without a
  // check started ahead the schema check runs on this thread while the rule worker runs.
  if (schema_check) {
    result.official =
        run_official_checks(result.invoice, xml, std::move(read->tree), *schema_check);
  } else {
    OfficialCheckOptions options;
    options.beside_rules = beside_rules;
    result.official = run_official_checks(result.invoice, xml, std::move(read->tree), options);
  }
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
