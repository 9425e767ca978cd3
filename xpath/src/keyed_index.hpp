// Keyed steps: a step or name lookup whose last predicate compares a key of each node with a value
// that is the same for all of them (here $rate, the rate of one VAT breakdown),
//
//   //cac:InvoiceLine[...normalize-space(cbc:ID) = 'S'][.../xs:decimal(cbc:Percent) = $rate]
//   ram:SpecifiedLineTradeSettlement[ram:ApplicableTradeTax/ram:CategoryCode = 'S' and
//       ram:ApplicableTradeTax/xs:decimal(ram:RateApplicablePercent) = $rate]
//
// evaluated once per VAT breakdown, each time over all lines. A KeyedIndex holds what the step
// finds from one list of input nodes, whatever the value compared with: every candidate node,
// whether the predicates before the comparison hold for it (or the error they raise), and its key
// values, sorted so that the nodes of one value are found by a binary search. An evaluation then
// costs the look-up and the nodes found instead of a pass over all candidates. Internal.
//
// The answer is exactly that of the pass: the general comparison's conversions (untypedAtomic
// against numbers, strings, booleans; decimal against double), NaN, several values on each side,
// and which error is raised first, in the order the pass would have met it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "atomic.hpp"
#include "item.hpp"
#include "program.hpp"

namespace xpath::detail {

// A dynamic error as the evaluation threw it: located (LocatedError) or not yet (DynamicError,
// which the nearest enclosing evaluation locates).
struct CaughtError {
  DynamicError error;
  const Expr* at = nullptr;  // null: not located
};

// Where the comparison stands in a step's last predicate, and which of its sides is the key.
struct KeyedPlan {
  const Expr* compare = nullptr;  // the general comparison "="
  const Expr* key = nullptr;      // read from each node; depends on nothing but that node
  const Expr* probe = nullptr;    // the same for all nodes: reads no focus
  bool key_left = false;          // key is the comparison's first operand
  // The keyed predicate is an "and" of conjuncts, the comparison the one at `part`; the others
  // depend on nothing but the node. Without "and", the predicate is the comparison itself.
  bool conjunction = false;
  std::uint32_t part = 0;
  std::uint32_t pred = 0;  // the keyed predicate's number among the step's predicates
};

// The plan of a step or name lookup one of whose predicates is such a comparison and whose other
// predicates depend on nothing but the node (no variables, positions or sizes); none otherwise.
// The earlier predicates run before the keyed one over the candidates of one input node, the
// later ones after it over those it keeps.
std::optional<KeyedPlan> keyed_plan(const Expr& step);

// Whether the steps of a path before the one at `at` read nothing but the document: the path
// starts at the root or at a name lookup, and no step reads a variable.
bool absolute_prefix(const Expr& path, std::size_t at);

// Whether an expression reads no variable, makes no function item and calls none: its value
// depends on its focus and the document only.
bool reads_no_variable(const Expr& e);

// The text of a keyed step as the index sees it: its axis, test and predicates, the probe left
// out. Steps of two queries with the same text build the same index from the same inputs,
// whatever their probes, so that one index serves both. False when the step holds an
// expression the text cannot tell apart (a type test).
bool keyed_shape(const Expr& step, const KeyedPlan& plan, std::span<const NameRef> names,
                 std::string& out);

class KeyedIndex {
 public:
  // How far a candidate node got through the predicates.
  enum class Reach : std::uint8_t {
    prior_fail,   // an earlier predicate is false
    prior_error,  // an earlier predicate raised (error_at: its number)
    pre_fail,     // a conjunct before the comparison is false
    pre_error,    // a conjunct before the comparison raised
    key_error,    // the key raised
    keyed,        // the key is keys_[begin, end)
  };
  // The conjuncts after the comparison; the predicates after the keyed one.
  enum class After : std::uint8_t { pass, fail, error };
  struct Candidate {
    NodeId node;
    std::uint32_t group;  // the input node it was found from
    Reach reach;
    After after;
    std::uint16_t error_at;  // prior_error: the predicate
    std::uint32_t begin;     // keyed: first key value; an error: the index into errors
    std::uint32_t end;       // keyed: one past the last key value
    std::uint32_t after_error;
    // keyed, after pass: how the later predicates judge it (fail, error: at predicate later_at)
    After later = After::pass;
    std::uint16_t later_at = 0;
    std::uint32_t later_error = 0;
  };

  KeyedIndex(const KeyedPlan& plan, std::vector<Candidate> candidates, std::vector<Item> keys,
             std::vector<CaughtError> errors, std::shared_ptr<Arena> arena);

  const KeyedPlan& plan() const { return plan_; }
  std::size_t size() const { return candidates_.size(); }
  // Whether a predicate raised for some candidate: the errors are located in the query that
  // built the index, which alone may then use it.
  bool has_errors() const { return !errors_.empty(); }
  const Candidate& candidate(std::size_t i) const { return candidates_[i]; }

  // The outcome of one evaluation with the probe's atomized values: the candidates selected, in
  // order (for `any`, at most the first), or the error the pass raises first. With `any` the
  // candidates are tried one by one, all predicates of one before the next, and the first one
  // selected ends the pass; otherwise the predicates before the comparison run over all
  // candidates of one input node before the comparison does (one input node after the other).
  struct Outcome {
    std::vector<std::uint32_t> selected;
    std::optional<CaughtError> error;
  };
  Outcome evaluate(std::span<const Item> probe, bool any, ValueStore& store) const;

  // Bytes held, for the evaluator's bound on what its indexes keep.
  std::size_t bytes() const;

 private:
  enum class Regime : std::uint8_t { strings, numbers, other };
  struct Sorted {
    bool built = false;
    std::vector<std::uint32_t> special;  // keyed candidates whose keys the look-up cannot answer
    std::vector<std::pair<std::string_view, std::uint32_t>> texts;  // strings, exact decimals
    std::vector<std::pair<std::uint64_t, std::uint32_t>> doubles;   // doubles, untypedAtomic
    std::vector<std::pair<std::uint64_t, std::uint32_t>> decimals_as_doubles;
  };

  // The keyed candidates whose keys equal a probe value, as the look-up finds them (special
  // candidates aside), sorted and without repetition.
  std::vector<std::uint32_t> matches(std::span<const Item> probe, Regime regime) const;
  const Sorted& sorted(Regime regime) const;
  // Whether a keyed candidate's comparison holds; throws what the comparison raises.
  bool compares(const Candidate& c, std::span<const Item> probe, ValueStore& store) const;

  KeyedPlan plan_;
  std::vector<Candidate> candidates_;
  std::vector<Item> keys_;
  std::vector<CaughtError> errors_;
  std::shared_ptr<Arena> arena_;  // the strings and large numbers of keys_ and of the sorted keys
  // Candidates, in order, by what they raise: prior_error, pre_error, key_error (the last only
  // when the key is evaluated at all: always when it is the left operand, else when the probe
  // is not empty).
  std::vector<std::uint32_t> prior_errors_;
  std::vector<std::uint32_t> pre_errors_;
  std::vector<std::uint32_t> key_errors_;
  // The error of the earlier predicates raised first over a whole input node (the first such
  // input node): the candidate, or none.
  std::optional<std::uint32_t> prior_error_;
  std::vector<std::uint32_t> keyed_;  // the keyed candidates, in order
  mutable Sorted by_regime_[2];
};

}  // namespace xpath::detail
