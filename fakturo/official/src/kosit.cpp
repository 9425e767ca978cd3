/*
 * Matches an invoice's customization id and syntax to one of three scenarios, plain, CVD or
 * extension, and pairs it with the severity overrides that apply there. kosit_scenario checks the
 * id's prefix, reduces the format to a Kind, and lets the text after the prefix choose which
 * function builds the rows. A combination that fits none of them gives no scenario instead of a
 * nearest match.
 */
#include "fakturo/official/kosit.hpp"

#include <string_view>

namespace fakturo {
namespace {

constexpr std::string_view kXRechnung30 =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
constexpr std::string_view kCvdPart = "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
constexpr std::string_view kExtensionPart =
    "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";

enum class Kind { kUblInvoice, kUblCreditNote, kCii, kOther };

// A format without a syntax is kOther. The document kind matters for UBL alone, so a CII credit
// note is kCii just like a CII invoice.
Kind kind_of(const InvoiceFormat& f) {
  if (!f.syntax) return Kind::kOther;
  switch (*f.syntax) {
    case Syntax::ubl:
      if (f.document == DocumentKind::invoice) return Kind::kUblInvoice;
      if (f.document == DocumentKind::credit_note) return Kind::kUblCreditNote;
      return Kind::kOther;
    case Syntax::cii:
      return Kind::kCii;
    case Syntax::zugferd1:  // KoSIT has no scenario for the forerunner
      return Kind::kOther;
  }
  return Kind::kOther;
}

using Rows = std::vector<SeverityOverride>;

void append_cii_rows(Rows& rows) {
  for (const char* rule : {"CII-SR-452", "CII-SR-453", "CII-SR-454", "CII-SR-465", "CII-SR-466"})
    rows.push_back({rule, Severity::error});
  rows.push_back({"CII-SR-475", Severity::info});
  rows.push_back({"CII-SR-476", Severity::info});
}

Rows plain_rows(Kind kind) {
  Rows rows{{"BR-CL-23", Severity::warning}, {"BR-CL-21", Severity::warning}};
  if (kind == Kind::kUblInvoice) rows.push_back({"UBL-CR-646", Severity::error});
  if (kind == Kind::kCii) append_cii_rows(rows);
  return rows;
}

Rows cvd_rows(Kind kind) {
  Rows rows{{"BR-CL-13", Severity::info},
            {"BR-CL-23", Severity::warning},
            {"BR-CL-21", Severity::warning}};
  if (kind == Kind::kCii) {
    append_cii_rows(rows);
  } else {
    // Both UBL kinds get this row here, while plain_rows gives it to invoices only.
    rows.push_back({"UBL-CR-646", Severity::error});
  }
  return rows;
}

Rows extension_rows(Kind kind) {
  if (kind == Kind::kUblInvoice) {
    return {{"BR-CL-21", Severity::info},   {"BR-CL-23", Severity::warning},
            {"BR-CL-24", Severity::info},   {"BR-CL-10", Severity::info},
            {"BR-CL-11", Severity::info},   {"BR-CL-25", Severity::info},
            {"BR-CL-26", Severity::info},   {"BR-CO-16", Severity::info},
            {"UBL-CR-470", Severity::info}, {"UBL-CR-646", Severity::info}};
  }
  // Only CII gets here: kosit_scenario turns away kOther for every scenario and UBL credit notes
  // for the extension.
  Rows rows{{"BR-CL-23", Severity::warning}, {"BR-CL-21", Severity::info},
            {"BR-CL-11", Severity::info},    {"BR-CL-10", Severity::info},
            {"BR-CL-24", Severity::info},    {"BR-CL-25", Severity::info},
            {"BR-CL-26", Severity::info}};
  append_cii_rows(rows);
  return rows;
}

}  // namespace

std::optional<KositScenario> kosit_scenario(const InvoiceFormat& format) {
  const std::optional<std::string>& raw =
      format.customization_id_raw ? format.customization_id_raw : format.customization_id;
  if (!raw || !raw->starts_with(kXRechnung30)) return std::nullopt;
  const Kind kind = kind_of(format);
  if (kind == Kind::kOther) return std::nullopt;
  const std::string_view text = *raw;
  // The prefix check above guarantees that the id is at least this long, so substr cannot throw.
  // The tail must then match in full: an id ending in "xrechnung_3.0.1" passes the prefix check,
  // leaves ".1" and gets no scenario.
  const std::string_view tail = text.substr(kXRechnung30.size());
  if (tail.empty()) return KositScenario{KositScenario::Kind::plain, plain_rows(kind)};
  if (tail == kCvdPart) return KositScenario{KositScenario::Kind::cvd, cvd_rows(kind)};
  if (tail == kExtensionPart && kind != Kind::kUblCreditNote)
    return KositScenario{KositScenario::Kind::extension, extension_rows(kind)};
  return std::nullopt;
}

std::string_view scenario_name(KositScenario::Kind kind) {
  switch (kind) {
    case KositScenario::Kind::plain:
      return "XRechnung";
    case KositScenario::Kind::cvd:
      return "XRechnung CVD";
    case KositScenario::Kind::extension:
      return "XRechnung Extension";
  }
  return {};
}

}  // namespace fakturo
