#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "fakturo/checking/xml_check.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kTookOverHint = "Offizieller Regeltext: ";
constexpr std::string_view kHintSeparator = " · ";
// How the official checks write the location into a finding's hint.
constexpr std::string_view kLocationHint = "Fundstelle: ";

// The location steps of an invoice line element, and of a UBL sub-line below one.
constexpr std::array<std::string_view, 3> kLineSteps = {"InvoiceLine", "CreditNoteLine",
                                                        "IncludedSupplyChainTradeLineItem"};
constexpr std::array<std::string_view, 2> kSubLineSteps = {"SubInvoiceLine", "SubCreditNoteLine"};

bool is_br_rule(std::string_view rule) { return rule.starts_with("BR-"); }

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The position a location step gives its element: "2" for "InvoiceLine[2]", "1" without a
// position; none for any other predicate.
std::optional<std::string_view> step_position(std::string_view predicate) {
  if (predicate.empty()) return "1";
  if (predicate.size() < 3 || predicate.front() != '[' || predicate.back() != ']')
    return std::nullopt;
  const std::string_view digits = predicate.substr(1, predicate.size() - 2);
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return digits;
}

// The place of the invoice line that an official finding's location names, in the form of
// InvoiceLine::place ("2" for .../InvoiceLine[2]/..., "2.1" for its first sub-line); none when
// the hint names no location within a line.
std::optional<std::string> line_of_location(const std::optional<std::string>& hint) {
  if (!hint || !hint->starts_with(kLocationHint)) return std::nullopt;
  std::string_view path = std::string_view(*hint).substr(kLocationHint.size());
  path = path.substr(0, path.find(kHintSeparator));
  std::optional<std::string> place;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    const std::string_view name = step.substr(0, step.find('['));
    const std::optional<std::string_view> position = step_position(step.substr(name.size()));
    if (!place) {
      if (is_one_of(name, kLineSteps)) {
        if (!position) return std::nullopt;
        place = std::string(*position);
      }
    } else if (is_one_of(name, kSubLineSteps) && position) {
      place->append(".").append(*position);
    } else {
      break;
    }
  }
  return place;
}

// The messages of the own findings of one BR rule, each lent to at most one official finding:
// first to the one about the same line, else in their order.
class OwnMessages {
 public:
  void add(Finding& f) {
    if (!f.line) without_line_.push_back(own_.size());
    own_.push_back({std::move(f.message), std::move(f.line), false});
  }

  // The message of the first unused own finding about this line.
  std::optional<std::string> take_for_line(std::string_view line) {
    if (!indexed_) index_lines();
    auto it =
        std::lower_bound(by_line_.begin(), by_line_.end(), line,
                         [&](std::size_t i, std::string_view l) { return *own_[i].line < l; });
    for (; it != by_line_.end() && *own_[*it].line == line; ++it)
      if (!own_[*it].used) return take(*it);
    return std::nullopt;
  }

  // The message of the next unused own finding in order; with `without_line` only of one that
  // names no line (an own finding about another line is no counterpart).
  std::optional<std::string> take_next(bool without_line) {
    if (without_line) {
      while (next_without_line_ < without_line_.size() &&
             own_[without_line_[next_without_line_]].used)
        ++next_without_line_;
      if (next_without_line_ == without_line_.size()) return std::nullopt;
      return take(without_line_[next_without_line_++]);
    }
    while (next_ < own_.size() && own_[next_].used) ++next_;
    if (next_ == own_.size()) return std::nullopt;
    return take(next_++);
  }

 private:
  struct Own {
    std::string message;
    std::optional<std::string> line;
    bool used;
  };

  std::string take(std::size_t i) {
    own_[i].used = true;
    return std::move(own_[i].message);
  }

  // The own findings about a line, by line and then in their order; built on first use, as
  // most rules are asked about no line.
  void index_lines() {
    for (std::size_t i = 0; i < own_.size(); ++i)
      if (own_[i].line) by_line_.push_back(i);
    std::stable_sort(by_line_.begin(), by_line_.end(),
                     [&](std::size_t a, std::size_t b) { return *own_[a].line < *own_[b].line; });
    indexed_ = true;
  }

  std::vector<Own> own_;
  std::vector<std::size_t> by_line_;
  bool indexed_ = false;
  std::vector<std::size_t> without_line_;
  std::size_t next_without_line_ = 0;
  std::size_t next_ = 0;
};

bool more_severe(Severity a, Severity b) { return a < b; }

}  // namespace

std::vector<Finding> limit_listed_findings(std::vector<Finding> findings,
                                           const std::function<bool(const Finding&)>& exempt) {
  struct Unlisted {
    std::uint64_t count = 0;
    Severity severity = Severity::info;
  };
  constexpr std::uint64_t kListed = kMaxListedFindingsPerRule;
  // Keys are copies: the findings are moved out of the list while it is walked.
  std::map<std::string, std::uint64_t, std::less<>> listed;
  std::map<std::string, Unlisted, std::less<>> unlisted;
  for (const Finding& f : findings) {
    if (exempt && exempt(f)) continue;
    std::uint64_t& n = listed[f.rule];
    const std::uint64_t before = n;
    n += finding_weight(f);
    if (n <= kListed) continue;
    Unlisted& u = unlisted[f.rule];
    const bool first = u.count == 0;
    u.count += n - std::max(before, kListed);
    if (first || more_severe(f.severity, u.severity)) u.severity = f.severity;
  }
  if (unlisted.empty()) return findings;

  std::vector<Finding> kept;
  std::map<std::string, std::uint64_t, std::less<>> seen;
  for (Finding& f : findings) {
    if (exempt && exempt(f)) {
      kept.push_back(std::move(f));
      continue;
    }
    std::uint64_t& n = seen[f.rule];
    const std::uint64_t before = n;
    n += finding_weight(f);
    if (n <= kListed) {
      kept.push_back(std::move(f));
    } else if (before <= kListed) {
      const Unlisted& u = unlisted.find(f.rule)->second;
      push_unlisted_findings(kept, u.severity, f.rule, f.layer, u.count);
    }
  }
  return kept;
}

ListedFindingBound::ListedFindingBound(const std::vector<Finding>& official, bool official_applied)
    : applied_(official_applied) {
  if (!applied_) return;
  // The official findings that merge_findings lends an own message to, with their lines.
  for (const Finding& f : official) {
    if (f.unlisted > 0 || !is_br_rule(f.rule)) continue;
    Lendable& l = lendable_[f.rule];
    ++l.findings;
    if (const std::optional<std::string> line = line_of_location(f.hint)) ++l.per_line[*line];
  }
}

// merge_findings lends the message of the first unused own finding about the official
// finding's line, then of the next unused one in order (of those about no line, for an
// official finding about a line). At most `findings` of them are taken, so the first that
// many in order, the first that many about no line and the first ones about each official
// line are all it can take.
bool ListedFindingBound::keep_lendable(const Finding& f) {
  const auto it = lendable_.find(f.rule);
  if (it == lendable_.end()) return false;
  Lendable& l = it->second;
  bool keep = l.seen++ < l.findings;
  if (!f.line) {
    keep = l.seen_without_line++ < l.findings || keep;
  } else if (const auto line = l.per_line.find(*f.line);
             line != l.per_line.end() && line->second > 0) {
    --line->second;
    keep = true;
  }
  return keep;
}

void ListedFindingBound::settle(std::vector<Finding>& findings, std::size_t from) {
  std::size_t to = from;
  for (std::size_t i = from; i < findings.size(); ++i) {
    Finding& f = findings[i];
    bool keep = false;
    if (applied_ && is_br_rule(f.rule)) {
      keep = keep_lendable(f);
    } else {
      Listed& l = listed_[f.rule];
      if (++l.count <= kMaxListedFindingsPerRule) {
        keep = true;
      } else if (l.fold == static_cast<std::size_t>(-1)) {
        keep = true;
        l.fold = to;
        f.unlisted = 1;
      } else {
        Finding& fold = findings[l.fold];
        ++fold.unlisted;
        if (more_severe(f.severity, fold.severity)) fold.severity = f.severity;
      }
    }
    if (!keep) continue;
    if (to != i) findings[to] = std::move(f);
    ++to;
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(to), findings.end());
}

std::vector<Finding> merge_findings(std::vector<Finding> own, std::vector<Finding> official,
                                    bool official_applied) {
  if (!official_applied) {
    own.insert(own.end(), std::make_move_iterator(official.begin()),
               std::make_move_iterator(official.end()));
    return own;
  }
  // The official finding of a BR rule replaces the own one and carries the German message.
  std::map<std::string, OwnMessages, std::less<>> own_messages;
  std::vector<Finding> kept;
  for (Finding& f : own) {
    if (is_br_rule(f.rule)) {
      own_messages[f.rule].add(f);
    } else {
      kept.push_back(std::move(f));
    }
  }
  // A summary of unlisted official findings keeps its text: it is about no single place.
  const auto messages_for = [&](const Finding& f) -> OwnMessages* {
    if (f.unlisted > 0) return nullptr;
    const auto it = own_messages.find(f.rule);
    return it == own_messages.end() ? nullptr : &it->second;
  };
  // First the findings about a line take the own message about that line, then the others
  // take the remaining ones in order.
  std::vector<std::optional<std::string>> lines(official.size());
  std::vector<std::optional<std::string>> messages(official.size());
  for (std::size_t i = 0; i < official.size(); ++i) {
    OwnMessages* m = messages_for(official[i]);
    if (!m) continue;
    lines[i] = line_of_location(official[i].hint);
    if (lines[i]) messages[i] = m->take_for_line(*lines[i]);
  }
  for (std::size_t i = 0; i < official.size(); ++i) {
    OwnMessages* m = messages_for(official[i]);
    if (m && !messages[i]) messages[i] = m->take_next(lines[i].has_value());
  }
  for (std::size_t i = 0; i < official.size(); ++i) {
    Finding& f = official[i];
    if (messages[i]) {
      std::string hint(kTookOverHint);
      hint += f.message;
      if (f.hint && !f.hint->empty()) {
        hint += kHintSeparator;
        hint += *f.hint;
      }
      f.hint = std::move(hint);
      f.message = std::move(*messages[i]);
    }
    kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace fakturo
