/*
 * Shapes lists of findings for output. merge_findings joins the program's own findings with the
 * official ones and lets the official ones stand for BR rules, while limit_listed_findings caps
 * how many findings of one rule are listed and sums up the rest. Both keep the relative order of
 * what they retain.
 */
#include <functional>
#include <map>
#include <string>

#include "fakturo/xml_check.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kTookOverHint = "Offizieller Regeltext: ";
constexpr std::string_view kHintSeparator = " · ";

bool is_br_rule(std::string_view rule) { return rule.starts_with("BR-"); }

int severity_rank(std::string_view severity) {
  return severity == "error" ? 2 : severity == "warning" ? 1 : 0;
}

}  // namespace

// Works in two passes: the first counts, since the summary needs the final count and worst
// severity before it is placed; the second moves the findings over. exempt must answer alike in
// both.
std::vector<Finding> limit_listed_findings(std::vector<Finding> findings,
                                           const std::function<bool(const Finding&)>& exempt) {
  struct Unlisted {
    std::uint64_t count = 0;
    std::string severity;
  };
  // Keys are copies: the findings are moved out of the list while it is walked.
  std::map<std::string, std::size_t, std::less<>> listed;
  std::map<std::string, Unlisted, std::less<>> unlisted;
  for (const Finding& f : findings) {
    if (exempt && exempt(f)) continue;
    if (++listed[f.rule] <= MAX_LISTED_FINDINGS_PER_RULE) continue;
    Unlisted& u = unlisted[f.rule];
    // The first one sets the severity even at rank 0, because "info" would not outrank the empty
    // start value.
    if (++u.count == 1 || severity_rank(f.severity) > severity_rank(u.severity)) {
      u.severity = f.severity;
    }
  }
  if (unlisted.empty()) return findings;

  std::vector<Finding> kept;
  std::map<std::string, std::size_t, std::less<>> seen;
  for (Finding& f : findings) {
    if (exempt && exempt(f)) {
      kept.push_back(std::move(f));
      continue;
    }
    const std::size_t n = ++seen[f.rule];
    if (n <= MAX_LISTED_FINDINGS_PER_RULE) {
      kept.push_back(std::move(f));
    } else if (n == MAX_LISTED_FINDINGS_PER_RULE + 1) {
      // f has not been moved, so its rule and layer are still readable. Later findings of this
      // rule are dropped, being counted already.
      const Unlisted& u = unlisted.find(f.rule)->second;
      push_unlisted_findings(kept, u.severity, f.rule, f.layer, u.count);
    }
  }
  return kept;
}

std::vector<Finding> merge_findings(std::vector<Finding> own, std::vector<Finding> official,
                                    bool official_applied) {
  if (!official_applied) {
    own.insert(own.end(), std::make_move_iterator(official.begin()),
               std::make_move_iterator(official.end()));
    return own;
  }
  // The official finding of a BR rule replaces the own one and carries the German message.
  std::map<std::string, std::string, std::less<>> own_messages;
  std::vector<Finding> kept;
  for (Finding& f : own) {
    if (is_br_rule(f.rule)) {
      // Own BR findings leave the list even without an official counterpart; with several of one
      // rule, the last message wins.
      own_messages[f.rule] = std::move(f.message);
    } else {
      kept.push_back(std::move(f));
    }
  }
  for (Finding& f : official) {
    const auto it = own_messages.find(f.rule);
    if (it != own_messages.end()) {
      // The hint takes the official message before that is overwritten below.
      std::string hint(kTookOverHint);
      hint += f.message;
      if (f.hint && !f.hint->empty()) {
        hint += kHintSeparator;
        hint += *f.hint;
      }
      f.hint = std::move(hint);
      // Copied, not moved, since further official findings may share the rule.
      f.message = it->second;
    }
    kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace fakturo
