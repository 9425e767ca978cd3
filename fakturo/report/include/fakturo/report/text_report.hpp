// The German plain-text report: the report in lines meant to be shown or printed.
//
//   report.text = render_text_report(report);   // build_report does this
//
// The text says exactly what the JSON says: files, pair note, invoice, result, check rows,
// findings, comparison, rule sets and the closing disclaimer. Lines are joined with "\n"; the
// text does not end with a line break. It reads every part of the report but `text`. Pure;
// may run on any thread.
#pragma once

#include <string>

#include "fakturo/report/report.hpp"

namespace fakturo {

std::string render_text_report(const Report& report);

}  // namespace fakturo
