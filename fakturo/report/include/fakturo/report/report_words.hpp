// The words under which the report writes its typed values: one table per type, each word
// once. Nothing else turns these values into text. The words of the invoice format are the
// model's (format_word in invoice_format.hpp).
//
//   json_word(Severity::warning);   // "warning"
//   json_word(Layer::cen_rules);    // "EN 16931 (CEN)"
#pragma once

#include <string_view>

#include "fakturo/checking/check_session.hpp"
#include "fakturo/compare/compare.hpp"
#include "fakturo/model/check_status.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/report/verdict.hpp"

namespace fakturo {

std::string_view json_word(Severity severity);
std::string_view json_word(Layer layer);
std::string_view json_word(SummaryStatus status);
std::string_view json_word(CheckStatus status);
std::string_view json_word(CheckId id);
std::string_view json_word(VerdictStatus status);
std::string_view json_word(VerdictCode code);
std::string_view json_word(InputKind kind);
std::string_view json_word(FileSource source);
std::string_view json_word(MatchStatus status);
std::string_view json_word(CompareVerdict verdict);

}  // namespace fakturo
