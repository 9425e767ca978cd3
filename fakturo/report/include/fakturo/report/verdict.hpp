// The overall verdict of one run: verdict word, German headline and explanation, the check
// rows and a machine-readable code.
//
//   ConformanceSummary s = summarize_conformance("xml", &xml_result, std::nullopt, nullptr, {});
//   s.code;                          // "passed", "failed", "incomplete", ...
//   nlohmann::json j = conformance_json(s);   // the analysis object's "conformance"
//
// A verdict is "valid" only when every planned check ran completely and found no error. The
// function is pure: it reads its arguments and keeps nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/finding.hpp"

namespace fakturo {

// One check row: key "xml", "profile", "xsd", "rules", "pdfa", "xmp" or "embed"; status "ok",
// "fail", "warn" or "skip".
struct ConformanceRow {
  std::string key;     // JSON "id"
  std::string title;   // JSON "label"
  std::string status;  // JSON "status"
  std::string text;    // JSON "detail"

  friend bool operator==(const ConformanceRow&, const ConformanceRow&) = default;
};

struct ConformanceSummary {
  std::string status;  // "valid", "invalid" or "limited"
  std::string title;   // headline
  std::string text;    // explanation
  std::vector<ConformanceRow> checks;
  std::string code;  // "passed", "failed", "incomplete", "passed_pdf_defect",
                     // "passed_container_defect", "profile_not_checked", "no_einvoice",
                     // "xml_unreadable"
  bool xml_authoritative = false;  // the XML's profile carries a complete EN 16931 invoice
};

// The verdict of a run of the given kind ("empty", "xml", "pdf", "zugferd" or "pair") from the
// XML check result (or none), the XML error text (or none), the PDF analysis (or none when the
// run has no PDF or it was unreadable) and the PDF container findings. The container rows are
// made only for the kind "zugferd" with a PDF analysis.
ConformanceSummary summarize_conformance(std::string_view kind, const XmlCheckResult* xml,
                                         const std::optional<std::string>& xml_error,
                                         const PdfAnalysis* pdf,
                                         const std::vector<Finding>& container_findings);

// {"checks": [{"detail", "id", "label", "status"}...], "code", "status", "text", "title",
// "xmlAuthoritative"}.
nlohmann::json conformance_json(const ConformanceSummary& summary);

}  // namespace fakturo
