// Stand-in for the official checks while the schema check and the rule runner are not built:
// it says that no rule set ran and that the schema check was not possible, so that no verdict
// claims a validity that was never checked. The rule-set selection notes are the real ones.
#include "fakturo/official.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUblInvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kUblCreditNoteNs =
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view kCiiNs = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

constexpr std::string_view kProfileNote =
    "Profil {}: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und werden "
    "daher nicht angewendet.";
constexpr std::string_view kZugferd1Note =
    "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar.";
constexpr std::string_view kRulesUnavailableNote =
    "Die offiziellen Regeln (EN 16931, XRechnung) sind in dieser Programmversion noch nicht "
    "verfügbar und wurden nicht angewendet.";
constexpr std::string_view kSchemaNotPossible = "Schemaprüfung nicht möglich: {}";
constexpr std::string_view kSchemaUnavailable = "in dieser Programmversion noch nicht verfügbar";

// Whether one of the embedded schema sets would validate this root element.
bool has_schema(const InvoiceFormat& f) {
  if (f.syntax == "UBL")
    return f.root_namespace == (f.document == "CreditNote" ? kUblCreditNoteNs : kUblInvoiceNs);
  return f.syntax == "CII" && f.root_namespace == kCiiNs;
}

std::string with(std::string_view tmpl, std::string_view arg) {
  std::string out(tmpl);
  out.replace(out.find("{}"), 2, arg);
  return out;
}

}  // namespace

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view /*xml_text*/) {
  const InvoiceFormat& f = model.format;
  OfficialResult result;
  if (has_schema(f)) {
    result.findings.push_back({"error", "XSD", "XML-Schema (XSD)", std::nullopt,
                               with(kSchemaNotPossible, kSchemaUnavailable), std::nullopt});
  }
  if (f.syntax == "UBL" || (f.syntax == "CII" && f.einvoice_capable)) {
    result.note = std::string(kRulesUnavailableNote);
  } else if (f.syntax == "CII") {
    result.note = with(kProfileNote, f.profile ? *f.profile : f.standard);
  } else {
    result.note = std::string(kZugferd1Note);
  }
  return result;
}

}  // namespace fakturo
