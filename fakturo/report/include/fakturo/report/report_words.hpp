// The words under which the report writes its typed values: one table per type, each word
// once. Nothing else turns these values into text.
//
//   json_word(Severity::warning);   // "warning"
//   json_word(Layer::cen_rules);    // "EN 16931 (CEN)"
#pragma once

#include <string_view>

#include "fakturo/model/finding.hpp"

namespace fakturo {

std::string_view json_word(Severity severity);
std::string_view json_word(Layer layer);
std::string_view json_word(SummaryStatus status);

}  // namespace fakturo
