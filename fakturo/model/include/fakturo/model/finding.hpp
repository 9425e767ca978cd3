// Findings: the one record in which every check reports what it found, and its summary.
//
//   std::vector<Finding> findings;
//   push_fixed_finding(findings, "error", "BR-01", "Pflichtangaben", "BT-1",
//                      "Die Rechnungsnummer fehlt.", std::nullopt);
//   CheckSummary s = summarize_findings(findings);   // s.status == "error", s.errors == 1
//   nlohmann::json j = findings;                      // "bt"/"hint" only when present
//
// A finding list keeps the order in which findings were added; nothing here sorts, merges or
// limits it (the check entry limits the findings listed per rule, see limit_listed_findings).
// Plain values: share read-only between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakturo {

struct Finding {
  std::string severity;           // "error", "warning" or "info"
  std::string rule;               // "BR-01", "XSD", "PDFA-01", ...
  std::string layer;              // "Pflichtangaben", "EN 16931 (CEN)", ...
  std::optional<std::string> bt;  // business term or group ("BT-24", "BG-18")
  std::string message;            // German
  std::optional<std::string> hint;
  // Not part of the JSON form: the place of the invoice line an own finding is about ("3", "3.1",
  // as InvoiceLine::place), and for a summary of unlisted findings how many it stands for.
  std::optional<std::string> line = std::nullopt;
  std::uint64_t unlisted = 0;

  friend bool operator==(const Finding&, const Finding&) = default;
};

struct CheckSummary {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t infos = 0;
  std::string status;    // "error", "warning" or "ok"
  std::string rule_set;  // check_method_description()
};

// Appends a finding whose message the caller composed; the message is taken over.
void push_finding(std::vector<Finding>& findings, std::string_view severity, std::string_view rule,
                  std::string_view layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint);

// Appends a finding with a fixed message; every text is copied.
void push_fixed_finding(std::vector<Finding>& findings, std::string_view severity,
                        std::string_view rule, std::string_view layer,
                        std::optional<std::string_view> bt, std::string_view message,
                        std::optional<std::string_view> hint);

// Findings of one rule that are listed one by one; the rest of them are counted in one
// summary finding (push_unlisted_findings), so that an invoice with a million faulty lines
// still gets a report of bounded size.
inline constexpr std::size_t MAX_LISTED_FINDINGS_PER_RULE = 50;

// Appends the summary of `count` findings of a rule that are not listed one by one:
// "Weitere {} Befunde zu {} nicht einzeln aufgeführt.", without business term and hint, with
// `unlisted` = count.
void push_unlisted_findings(std::vector<Finding>& findings, std::string_view severity,
                            std::string_view rule, std::string_view layer, std::uint64_t count);

// Appends a finding without business term.
void push_finding_without_bt(std::vector<Finding>& findings, std::string_view severity,
                             std::string_view rule, std::string_view layer, std::string message,
                             std::optional<std::string_view> hint);

// Counts severities (exactly "error", "warning", "info"; any other text counts nowhere) and
// derives the status from the worst of errors and warnings; infos never change it. A summary
// of unlisted findings counts as the findings it stands for (finding_weight).
CheckSummary summarize_findings(const std::vector<Finding>& findings);

// How many findings one finding counts for: `unlisted` for a summary, else 1.
std::uint64_t finding_weight(const Finding& f);

// The fixed description of the check method that every CheckSummary carries.
std::string_view check_method_description();

void to_json(nlohmann::json& j, const Finding& f);
void to_json(nlohmann::json& j, const CheckSummary& s);

}  // namespace fakturo
