#include "keyed_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xpath::detail {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

bool pure_predicate(const Expr& p) {
  return p.never_numeric && !p.uses_last && !p.uses_position && reads_no_variable(p);
}

// Splits a comparison into the key (read from the node) and the probe (read from nothing the
// predicate's focus gives).
bool split(const Expr& compare, KeyedPlan& plan) {
  if (compare.kind != ExprKind::general_cmp || static_cast<CmpOp>(compare.op) != CmpOp::eq)
    return false;
  const Expr& a = *compare.kids[0];
  const Expr& b = *compare.kids[1];
  if (a.uses_focus && !b.uses_focus && reads_no_variable(a)) {
    plan.key = &a;
    plan.probe = &b;
    plan.key_left = true;
  } else if (b.uses_focus && !a.uses_focus && reads_no_variable(b)) {
    plan.key = &b;
    plan.probe = &a;
    plan.key_left = false;
  } else {
    return false;
  }
  plan.compare = &compare;
  return true;
}

bool string_like(ItemType t) { return t == ItemType::string || t == ItemType::untyped_atomic; }
bool exact_number(ItemType t) { return t == ItemType::integer || t == ItemType::decimal; }

// The bits of a double as a key of equality: 0 and -0 are equal; NaN equals nothing (none).
std::optional<std::uint64_t> double_key(double v) {
  if (std::isnan(v)) return std::nullopt;
  if (v == 0) v = 0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

template <typename Key>
void add_range(const std::vector<std::pair<Key, std::uint32_t>>& sorted, const Key& key,
               std::vector<std::uint32_t>& out) {
  auto at = std::lower_bound(sorted.begin(), sorted.end(), key,
                             [](const auto& entry, const Key& k) { return entry.first < k; });
  for (; at != sorted.end() && at->first == key; ++at) out.push_back(at->second);
}

}  // namespace

bool reads_no_variable(const Expr& e) {
  switch (e.kind) {
    case ExprKind::variable:
    case ExprKind::inline_function:
    case ExprKind::dynamic_call:
      return false;
    default:
      break;
  }
  for (const auto& k : e.kids) {
    if (!reads_no_variable(*k)) return false;
  }
  return true;
}

bool absolute_prefix(const Expr& path, std::size_t at) {
  if (path.kind != ExprKind::path || at >= path.kids.size()) return false;
  const Expr& first = *path.kids[0];
  if (first.kind != ExprKind::root &&
      !(first.kind == ExprKind::name_lookup && reads_no_variable(first)))
    return false;
  for (std::size_t k = 1; k < at; ++k) {
    if (path.kids[k]->kind != ExprKind::step || !reads_no_variable(*path.kids[k])) return false;
  }
  return true;
}

namespace {

void write_text(std::string_view s, std::string& out) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

void write_test(const NodeTest& t, std::span<const NameRef> names, std::string& out) {
  out += std::to_string(static_cast<int>(t.kind));
  out += ',';
  out += std::to_string(static_cast<int>(t.match));
  if (t.match != NameMatch::any || t.has_pi_target) {
    write_text(names[t.name].uri, out);
    write_text(names[t.name].local, out);
  }
  out += t.has_pi_target ? "p" : "";
  if (t.document_element) {
    out += 'd';
    out += std::to_string(static_cast<int>(t.element_match));
    if (t.element_match != NameMatch::any) {
      write_text(names[t.element_name].uri, out);
      write_text(names[t.element_name].local, out);
    }
  }
}

bool write_shape(const Expr& e, const Expr* hole, std::span<const NameRef> names,
                 std::string& out) {
  if (&e == hole) {
    out += '?';
    return true;
  }
  out += '(';
  out += std::to_string(static_cast<int>(e.kind));
  out += ',';
  out += std::to_string(e.op);
  switch (e.kind) {
    case ExprKind::literal: {
      const Item v = e.value();
      out += std::to_string(static_cast<int>(v.type()));
      write_text(canonical_text(v), out);
      break;
    }
    case ExprKind::step:
      out += 'a';
      out += std::to_string(static_cast<int>(e.axis));
      write_test(e.test, names, out);
      break;
    case ExprKind::name_lookup:
      write_test(e.test, names, out);
      out += e.by_parent ? "b" : "";
      break;
    case ExprKind::cast_as:
    case ExprKind::castable_as:
      out += std::to_string(static_cast<int>(e.atomic));
      out += e.allow_empty ? "?" : "";
      break;
    case ExprKind::call:
      out += std::to_string(e.function ? function_index(*e.function) : 0xFFFFFFFFu);
      break;
    case ExprKind::instance_of:
    case ExprKind::variable:
    case ExprKind::for_:
    case ExprKind::let_:
    case ExprKind::some_:
    case ExprKind::every_:
    case ExprKind::inline_function:
    case ExprKind::dynamic_call:
      return false;
    default:
      break;
  }
  for (const auto& k : e.kids) {
    if (!write_shape(*k, hole, names, out)) return false;
  }
  out += ')';
  return true;
}

}  // namespace

bool keyed_shape(const Expr& step, const KeyedPlan& plan, std::span<const NameRef> names,
                 std::string& out) {
  out.clear();
  return write_shape(step, plan.probe, names, out);
}

namespace {

// The plan of one predicate as the keyed one: a comparison, or an "and" with one.
std::optional<KeyedPlan> predicate_plan(const Expr& pred) {
  if (!pred.never_numeric || pred.uses_last || pred.uses_position) return std::nullopt;
  KeyedPlan plan;
  if (pred.kind == ExprKind::general_cmp) {
    if (!split(pred, plan)) return std::nullopt;
    return plan;
  }
  if (pred.kind != ExprKind::and_) return std::nullopt;
  plan.conjunction = true;
  // The conjunct that reads a variable is the comparison; all others must read none.
  std::optional<std::size_t> keyed;
  for (std::size_t k = 0; k < pred.kids.size(); ++k) {
    if (reads_no_variable(*pred.kids[k])) continue;
    if (keyed) return std::nullopt;
    keyed = k;
  }
  for (std::size_t k = 0; k < pred.kids.size(); ++k) {
    if ((!keyed || k == *keyed) && split(*pred.kids[k], plan)) {
      plan.part = static_cast<std::uint32_t>(k);
      return plan;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyedPlan> keyed_plan(const Expr& step) {
  if (step.kind != ExprKind::step && !(step.kind == ExprKind::name_lookup && !step.by_parent))
    return std::nullopt;
  // The keyed predicate is the last one that compares with a variable (a value that changes
  // between evaluations of the query); without one, the first comparison, so that the steps
  // of queries that differ in that literal alone share their text. Every other predicate
  // depends on nothing but the node.
  std::optional<KeyedPlan> chosen;
  for (std::size_t i = 0; i < step.kids.size(); ++i) {
    std::optional<KeyedPlan> plan = predicate_plan(*step.kids[i]);
    if (!plan) continue;
    plan->pred = static_cast<std::uint32_t>(i);
    if (!chosen || !reads_no_variable(*plan->probe)) chosen = plan;
  }
  if (!chosen) return std::nullopt;
  for (std::size_t i = 0; i < step.kids.size(); ++i) {
    if (i != chosen->pred && !pure_predicate(*step.kids[i])) return std::nullopt;
  }
  return chosen;
}

KeyedIndex::KeyedIndex(const KeyedPlan& plan, std::vector<Candidate> candidates,
                       std::vector<Item> keys, std::vector<CaughtError> errors,
                       std::shared_ptr<Arena> arena)
    : plan_(plan),
      candidates_(std::move(candidates)),
      keys_(std::move(keys)),
      errors_(std::move(errors)),
      arena_(std::move(arena)) {
  std::optional<std::uint32_t> prior_group;
  std::uint16_t prior_at = 0;
  for (std::uint32_t i = 0; i < candidates_.size(); ++i) {
    const Candidate& c = candidates_[i];
    switch (c.reach) {
      case Reach::prior_error:
        prior_errors_.push_back(i);
        // Over one input node the earlier predicates run one after the other, each over all
        // candidates: the lowest predicate raises first, at its first candidate.
        if (!prior_group) {
          prior_group = c.group;
          prior_at = c.error_at;
          prior_error_ = i;
        } else if (c.group == *prior_group && c.error_at < prior_at) {
          prior_at = c.error_at;
          prior_error_ = i;
        }
        break;
      case Reach::pre_error:
        pre_errors_.push_back(i);
        break;
      case Reach::key_error:
        key_errors_.push_back(i);
        break;
      case Reach::keyed:
        keyed_.push_back(i);
        break;
      case Reach::prior_fail:
      case Reach::pre_fail:
        break;
    }
  }
}

const KeyedIndex::Sorted& KeyedIndex::sorted(Regime regime) const {
  Sorted& s = by_regime_[regime == Regime::strings ? 0 : 1];
  if (s.built) return s;
  s.built = true;
  ValueStore store(*arena_);
  std::vector<std::pair<std::string_view, std::uint32_t>> texts;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> doubles, decimals;
  for (std::uint32_t i : keyed_) {
    const Candidate& c = candidates_[i];
    texts.clear();
    doubles.clear();
    decimals.clear();
    bool plain = true;
    for (std::uint32_t k = c.begin; k < c.end && plain; ++k) {
      const Item& x = keys_[k];
      const ItemType t = x.type();
      if (regime == Regime::strings) {
        plain = string_like(t);
        if (plain) texts.emplace_back(ItemAccess::str(x), i);
      } else if (exact_number(t)) {
        texts.emplace_back(arena_->store(canonical_text(x)), i);
        if (auto bits = double_key(to_double(x))) decimals.emplace_back(*bits, i);
      } else if (t == ItemType::double_) {
        if (auto bits = double_key(ItemAccess::dbl_of(x))) doubles.emplace_back(*bits, i);
      } else if (t == ItemType::untyped_atomic && castable(x, AtomicType::double_, store)) {
        const Item v = cast(x, AtomicType::double_, store);
        if (auto bits = double_key(ItemAccess::dbl_of(v))) doubles.emplace_back(*bits, i);
      } else {
        plain = false;
      }
    }
    if (!plain) {
      s.special.push_back(i);
      continue;
    }
    s.texts.insert(s.texts.end(), texts.begin(), texts.end());
    s.doubles.insert(s.doubles.end(), doubles.begin(), doubles.end());
    s.decimals_as_doubles.insert(s.decimals_as_doubles.end(), decimals.begin(), decimals.end());
  }
  // The candidates come in order: when all keys are alike (every line of category "S"), the
  // pairs are in order already.
  auto sort = [](auto& v) {
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
  };
  sort(s.texts);
  sort(s.doubles);
  sort(s.decimals_as_doubles);
  return s;
}

std::vector<std::uint32_t> KeyedIndex::matches(std::span<const Item> probe, Regime regime) const {
  const Sorted& s = sorted(regime);
  std::vector<std::uint32_t> found;
  for (const Item& y : probe) {
    if (regime == Regime::strings) {
      add_range(s.texts, ItemAccess::str(y), found);
    } else if (y.type() == ItemType::double_) {
      // A decimal key meets a double as a double.
      if (auto bits = double_key(ItemAccess::dbl_of(y))) {
        add_range(s.doubles, *bits, found);
        add_range(s.decimals_as_doubles, *bits, found);
      }
    } else {
      // Two decimals (or integers) compare exactly; a double key meets the decimal as a double.
      const std::string text = canonical_text(y);
      add_range(s.texts, std::string_view(text), found);
      if (auto bits = double_key(to_double(y))) add_range(s.doubles, *bits, found);
    }
  }
  // One value found once is in order already (the most common case, and the longest lists).
  if (!std::is_sorted(found.begin(), found.end())) std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool KeyedIndex::compares(const Candidate& c, std::span<const Item> probe,
                          ValueStore& store) const {
  const Item* keys = keys_.data() + c.begin;
  const std::size_t n = c.end - c.begin;
  auto op = static_cast<CmpOp>(plan_.compare->op);
  return plan_.key_left ? compare_general(keys, n, probe.data(), probe.size(), op, store)
                        : compare_general(probe.data(), probe.size(), keys, n, op, store);
}

KeyedIndex::Outcome KeyedIndex::evaluate(std::span<const Item> probe, bool any,
                                         ValueStore& store) const {
  Outcome out;
  // The key is evaluated when it is the left operand, or when the probe before it is not empty.
  const bool keys_read = plan_.key_left || !probe.empty();
  auto first = [](const std::vector<std::uint32_t>& v) { return v.empty() ? kNone : v.front(); };
  std::uint32_t stop = std::min(first(pre_errors_), keys_read ? first(key_errors_) : kNone);
  if (any) stop = std::min(stop, first(prior_errors_));
  std::optional<CaughtError> error;
  auto error_of = [&](std::uint32_t i) {
    const Candidate& c = candidates_[i];
    if (c.reach != Reach::keyed) return errors_[c.begin];
    return c.after == After::error ? errors_[c.after_error] : errors_[c.later_error];
  };

  std::vector<std::uint32_t> found;
  static const std::vector<std::uint32_t> kNoCandidates;
  const std::vector<std::uint32_t>* special_ptr = &kNoCandidates;
  if (!probe.empty()) {
    bool strings = true, numbers = true;
    for (const Item& y : probe) {
      strings &= string_like(y.type());
      numbers &= is_numeric(y.type());
    }
    if (strings || numbers) {
      const Regime regime = strings ? Regime::strings : Regime::numbers;
      found = matches(probe, regime);
      special_ptr = &sorted(regime).special;
    } else {
      special_ptr = &keyed_;
    }
  }
  const std::vector<std::uint32_t>& special = *special_ptr;
  // The candidates in order up to the first error: look-up matches and special candidates,
  // whose comparison runs here as the pass would run it.
  std::vector<std::uint32_t> selected;
  std::optional<std::uint32_t> later_error;  // the candidate
  std::size_t m = 0, k = 0;
  while (m < found.size() || k < special.size()) {
    const bool take_special = m == found.size() || (k < special.size() && special[k] < found[m]);
    const std::uint32_t i = take_special ? special[k++] : found[m++];
    if (i >= stop) break;
    if (take_special) {
      bool holds = false;
      try {
        holds = compares(candidates_[i], probe, store);
      } catch (const DynamicError& e) {
        stop = i;
        error = CaughtError{e, nullptr};
        break;
      }
      if (!holds) continue;
    }
    const Candidate& c = candidates_[i];
    if (c.after == After::error) {
      stop = i;
      break;
    }
    if (c.after == After::fail) continue;
    if (c.later == After::error) {
      if (any) {
        stop = i;
        break;
      }
      // The later predicates run over all that the keyed one keeps from an input node: the
      // first of them to raise there raises, at the first node it raises for.
      if (!later_error || c.group < candidates_[*later_error].group ||
          (c.group == candidates_[*later_error].group &&
           c.later_at < candidates_[*later_error].later_at))
        later_error = i;
      continue;
    }
    if (c.later == After::fail) continue;
    selected.push_back(i);
    if (any) break;
  }
  if (any) {
    if (!selected.empty()) {
      out.selected = std::move(selected);
    } else if (stop != kNone) {
      out.error = error ? *error : error_of(stop);
    }
    return out;
  }
  // A whole pass, one input node after the other: over one, the earlier predicates raise
  // before the keyed one, and that before the later ones (which met only nodes before `stop`).
  const std::uint32_t stop_group = stop == kNone ? UINT32_MAX : candidates_[stop].group;
  const std::uint32_t later_group = later_error ? candidates_[*later_error].group : UINT32_MAX;
  if (prior_error_ && candidates_[*prior_error_].group <= std::min(stop_group, later_group)) {
    out.error = errors_[candidates_[*prior_error_].begin];
  } else if (stop != kNone && stop_group <= later_group) {
    out.error = error ? *error : error_of(stop);
  } else if (later_error) {
    out.error = errors_[candidates_[*later_error].later_error];
  } else {
    out.selected = std::move(selected);
  }
  return out;
}

std::size_t KeyedIndex::bytes() const {
  std::size_t n = candidates_.size() * sizeof(Candidate) + keys_.size() * sizeof(Item) +
                  arena_->bytes() + keyed_.size() * sizeof(std::uint32_t);
  for (const Sorted& s : by_regime_) {
    n += s.special.size() * sizeof(std::uint32_t) + s.texts.size() * sizeof(s.texts[0]) +
         s.doubles.size() * sizeof(s.doubles[0]) +
         s.decimals_as_doubles.size() * sizeof(s.decimals_as_doubles[0]);
  }
  return n;
}

}  // namespace xpath::detail
