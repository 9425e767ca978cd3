#include "fakturo/report/compare_output.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/text_template.hpp"
#include "fakturo/report/report_words.hpp"
#include "json_read.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using base::fill;
using json_read::is_text;
using json_read::member;
using nlohmann::json;
namespace T = report_texts;

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

// A count: the value when it is a non-negative integer, else 0.
std::uint64_t count_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return 0;
}

// found × 100 ÷ total (1 for an empty comparison), halves away from zero.
std::string hit_rate(std::uint64_t found, std::uint64_t total) {
  const double d = total == 0 ? 1.0 : static_cast<double>(total);
  const double rate = std::round(static_cast<double>(found) * 100.0 / d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", rate);
  return buffer;
}

// The value of "importantMissing" when it is an integer above 0.
std::optional<std::string> important_missing(const json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0)
    return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() > 0)
    return std::to_string(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

json comparison_json(CompareResult result) {
  json items = json::array();
  for (CompareItem& item : result.items) {
    items.push_back({{"bt", std::move(item.bt)},
                     {"group", std::move(item.group)},
                     {"important", item.important},
                     {"label", std::move(item.label)},
                     {"matched", optional_json(item.matched)},
                     {"page", optional_json(item.page)},
                     {"status", json_word(item.status)},
                     {"xmlValue", std::move(item.xml_value)}});
  }
  return {{"items", std::move(items)},
          {"found", result.found},
          {"total", result.total},
          {"importantMissing", result.important_missing},
          {"verdict", json_word(result.verdict)}};
}

json build_compare_view(const json& compare) {
  const std::uint64_t found = count_of(member(compare, "found"));
  const std::uint64_t total = count_of(member(compare, "total"));
  const std::string found_text = std::to_string(found), total_text = std::to_string(total);

  const json& verdict = member(compare, "verdict");
  const std::string_view head_template = is_text(verdict, "match")     ? T::kHeadMatch
                                         : is_text(verdict, "partial") ? T::kHeadPartial
                                                                       : T::kHeadMismatch;

  std::string text = fill(T::kRate, {hit_rate(found, total), found_text, total_text});
  if (const auto missing = important_missing(member(compare, "importantMissing")))
    text += fill(T::kImportantMissing, {*missing});
  text += T::kNoProof;

  std::uint64_t conflicts = 0;
  bool important_not_found = false;
  const json& items = member(compare, "items");
  if (items.is_array()) {
    for (const json& item : items) {
      const json& status = member(item, "status");
      if (is_text(status, "conflict")) ++conflicts;
      const json& important = member(item, "important");
      if (item.is_object() && !is_text(status, "found") && important.is_boolean() &&
          important.get<bool>())
        important_not_found = true;
    }
  }
  if (conflicts > 0) text += fill(T::kConflicts, {std::to_string(conflicts)});
  text += ".";

  json labels = json::object();
  for (const T::StatusLabel& l : T::kStatusLabels) labels[std::string(l.status)] = l.label;

  return {{"head", fill(head_template, {found_text, total_text})},
          {"text", std::move(text)},
          {"graphicNote", T::kGraphicNote},
          {"starNote", important_not_found ? T::kStarNote : std::string_view()},
          {"statusLabels", std::move(labels)}};
}

}  // namespace fakturo
