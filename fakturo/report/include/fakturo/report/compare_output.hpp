// The comparison in the report: its JSON form ("compare") and its German summary
// ("compareView").
//
//   report["compare"] = comparison_json(compare_with_page_texts(model, pages));
//   report["compareView"] = build_compare_view(report["compare"]);
//   report["compareView"]["head"];   // "9 von 10 geprüften Suchwerten im PDF-Text gefunden"
//
// build_compare_view reads the JSON value only (also when the text report calls it again on
// a report read back): missing keys and values of another JSON type count as absent, so it
// never fails. Both functions are pure and may run on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "fakturo/compare/compare.hpp"

namespace fakturo {

// The "compare" object: items (bt, group, important, label, matched, page, status, xmlValue;
// null for an absent page or matched text), found, importantMissing, total and verdict.
nlohmann::json comparison_json(CompareResult result);

// The "compareView" object: head (chosen by the verdict), text (hit rate, counts and
// warnings), graphicNote, starNote (empty unless an important value was not found) and the
// German statusLabels. Reads "found", "total", "verdict", "importantMissing" and the items'
// "status" and "important".
nlohmann::json build_compare_view(const nlohmann::json& compare);

}  // namespace fakturo
