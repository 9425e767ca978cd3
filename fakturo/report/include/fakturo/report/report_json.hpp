// The JSON form of the report, the one object a successful run prints, and of its parts.
//
//   print_json(report_json(report));             // keys sorted by the output framing
//   print_framed_json(report_json_text(report));  // the same text, without the tree
//
// Every value comes from the typed report; absent values are null, except the keys that are
// left out: "bt" and "hint" of a finding without them, "btLabel" of a finding whose business
// term has no label, and "xmlText" when it was not asked for.
#pragma once

#include <nlohmann/json.hpp>

#include "fakturo/compare/compare.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/report/compare_output.hpp"
#include "fakturo/report/report.hpp"

namespace fakturo {

// The report object: title, kind, files, pairNote, result, checks, summary, findings,
// ruleSets, invoice, pdf, compare, compareView, program, report and, when asked for, xmlText.
nlohmann::json report_json(const Report& report);

// The report object as text in the output framing (json_text.hpp), byte for byte
// framed_json(report_json(report)), written straight from the report.
std::string report_json_text(const Report& report);

// {"severity", "rule", "layer", "message"} and "bt" and "hint" when the finding has them.
nlohmann::json finding_json(const Finding& finding);

// {"errors", "warnings", "infos", "status", "ruleSet"}.
nlohmann::json summary_json(const CheckSummary& summary);

// The "info" of the PDF: every field of the analysis but the XMP packet.
nlohmann::json pdf_info_json(const PdfInfo& pdf);

// The "compare" object: items (bt, group, important, label, matched, page, status, xmlValue;
// null for an absent page or matched text), found, importantMissing, total and verdict.
nlohmann::json comparison_json(const CompareResult& result);

// The "compareView" object: head, text, graphicNote, starNote (empty unless an important value
// was not found) and the German statusLabels.
nlohmann::json compare_view_json(const CompareView& view);

}  // namespace fakturo
