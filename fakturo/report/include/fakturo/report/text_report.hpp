// The German plain-text report: the report object in lines meant to be shown or printed.
//
//   report["program"] = ...;                        // after pdf, compare and compareView
//   report["report"] = render_text_report(report);
//
// The text is built from the JSON values of the report object alone, so it says exactly what
// the JSON says: files, pair note, invoice, result, check rows, findings, comparison, rule
// sets and the closing disclaimer. Lines are joined with "\n"; the text does not end with a
// line break. A missing value or one of another JSON type blanks or drops its part; nothing
// makes it fail. Pure; may run on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fakturo {

std::string render_text_report(const nlohmann::json& report);

}  // namespace fakturo
