/*
 * Turns the result of a page-text comparison into display texts: a headline chosen by verdict, an
 * explanation built up piece by piece, and a flag for the star note. The counts come ready from
 * the result, while conflicts and the flag are gathered in one pass over its items.
 */
#include "fakturo/report/compare_output.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/text_template.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using base::fill;
namespace T = report_texts;

// found × 100 ÷ total (1 for an empty comparison), halves away from zero.
std::string hit_rate(std::uint64_t found, std::uint64_t total) {
  const double d = total == 0 ? 1.0 : static_cast<double>(total);
  // Rounding comes before printing because "%.0f" would take a tie to the even digit: 1 of 8 is
  // 12.5, which becomes 13 here and would print as 12.
  const double rate = std::round(static_cast<double>(found) * 100.0 / d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", rate);
  return buffer;
}

std::string_view head_template(CompareVerdict verdict) {
  switch (verdict) {
    case CompareVerdict::match:
      return T::kHeadMatch;
    case CompareVerdict::partial:
      return T::kHeadPartial;
    case CompareVerdict::mismatch:
      return T::kHeadMismatch;
  }
  return T::kHeadMismatch;
}

}  // namespace

CompareView build_compare_view(const CompareResult& result) {
  const std::string found = std::to_string(result.found);
  const std::string total = std::to_string(result.total);

  std::string text = fill(T::kRate, {hit_rate(result.found, result.total), found, total});
  if (result.important_missing > 0)
    text += fill(T::kImportantMissing, {std::to_string(result.important_missing)});
  text += T::kNoProof;

  std::uint64_t conflicts = 0;
  bool important_not_found = false;
  for (const CompareItem& item : result.items) {
    if (item.status == MatchStatus::conflict) ++conflicts;
    // A partial or conflicting important item sets the flag too, not just a missing one.
    if (item.status != MatchStatus::found && item.important) important_not_found = true;
  }
  if (conflicts > 0) text += fill(T::kConflicts, {std::to_string(conflicts)});
  text += ".";

  return {fill(head_template(result.verdict), {found, total}), std::move(text),
          important_not_found};
}

}  // namespace fakturo
