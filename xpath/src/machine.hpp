// The evaluator: walks a Program's expression tree with a value stack. Internal.
//
// Every expression pushes its result items on one stack (st_) and the caller takes them from
// there, so no sequence is allocated per expression. Variables live in slots of the current
// frame; a let binding is evaluated on first use only. Dynamic errors are thrown as
// DynamicError inside and become Error values at the boundary.
#pragma once

#include <atomic>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atomic.hpp"
#include "base/checksum.hpp"
#include "document_indexes.hpp"
#include "item.hpp"
#include "program.hpp"
#include "regex.hpp"
#include "xpath/xpath.hpp"

namespace xpath::detail {

struct Focus {
  Item item;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  bool present = false;
};

struct Slot {
  enum class State : std::uint8_t { unbound, lazy, ready };
  State state = State::unbound;
  std::vector<Item> values;
  const Expr* expr = nullptr;  // lazy: the binding
  Focus focus;                 // lazy: the focus of the binding
  std::size_t frame = 0;       // lazy: the frame base of the binding
};

struct LocatedError {
  DynamicError error;
  const Expr* at;
};

// The values of per_document expressions for the document being read, so that an absolute
// path in an assert is computed once per document instead of once per context node. An
// expression's value is kept the second time it is evaluated (most are evaluated once); an
// error is kept too and raised again, with its location, wherever the expression is
// evaluated in full. Errors of the evaluation's limits and cancellation are never kept.
struct DocumentCache {
  struct Entry {
    std::uint32_t seen = 0;  // evaluations so far
    enum class State : std::uint8_t { open, value, error, refused } state = State::open;
    std::vector<Item> values;  // in `arena`
    DynamicError error;
    const Expr* at = nullptr;  // where the error was raised
  };
  const Document* document = nullptr;
  std::uint64_t serial = 0;
  std::shared_ptr<Arena> arena;
  // One entry per per_document expression (Expr::kept_index) of each program met, the
  // entries of a program in a row; `places` finds a program's first by its serial. Two flat
  // tables rather than a map of vectors: a run meets hundreds of programs, and a node and a
  // vector each would cost two allocations per program and document.
  struct Place {
    std::uint64_t serial = 0;  // 0: free (serials start at 1)
    std::uint32_t first = 0;
  };
  std::vector<Entry> entries;
  std::vector<Place> places;  // open addressing, a power of two in size, at most half full
  std::size_t programs = 0;
  // The entries of the program with this serial, made on first use. Valid until the next call
  // for another program or clear().
  Entry* entries_of(std::uint64_t program, std::uint32_t count);
  // Drops the entries and the shared values, for another document.
  void clear();
  // The values of expressions with a shared_key, for the other queries that ask the same.
  // Looked up by the key with its hash from the block (Expr::shared_key_hash), which is the
  // hash KeyHash gives its text.
  struct HashedKey {
    std::string_view text;
    std::uint64_t hash;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return base::checksum64(s); }
    std::size_t operator()(const HashedKey& k) const noexcept { return k.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    bool operator()(const HashedKey& a, std::string_view b) const noexcept { return a.text == b; }
    bool operator()(std::string_view a, const HashedKey& b) const noexcept { return a == b.text; }
  };
  // By key, the number of the entry holding the value; keys and nodes come from `pool`, which
  // is released with the document.
  std::pmr::monotonic_buffer_resource pool{std::size_t{8} << 10};
  std::pmr::unordered_map<std::pmr::string, std::uint32_t, KeyHash, KeyEqual> shared{&pool};
  std::uint64_t items = 0;  // values kept in all
};

class Machine {
 public:
  explicit Machine(const EvaluationLimits& limits);

  void set_cancel(const std::atomic<bool>* flag) { cancel_ = flag; }
  base::Result<Sequence, Error> run(const std::shared_ptr<const Program>& program,
                                    const Node* context);
  base::Result<bool, Error> run_boolean(const std::shared_ptr<const Program>& program,
                                        const Node* context);
  base::Result<std::vector<NodeId>, Error> run_nodes(const std::shared_ptr<const Program>& program,
                                                     Node context);
  // Whether the outcome of the last run_boolean() of the program in the document holds at
  // every node of it.
  bool boolean_known(const Program& program, const Document& d) {
    if (constant_.program != program.serial || constant_.document != d.serial()) return false;
    // Decided here when names_ptr_ still holds the program's names in the document's table.
    if (constant_.state == ConstantQuery::State::recorded && prog_ == &program &&
        doc_table_ == &d.names())
      decide_constant(program, d);
    return constant_.state == ConstantQuery::State::known;
  }
  // Gives back the stack and the variables' buffers, which keep the size of the largest
  // evaluation so far.
  void release_scratch();

 private:
  friend struct BuiltinCall;

  // --- set-up ---
  void begin(const Program& program, const Node* context, Focus& focus);
  Error to_error(const DynamicError& e, const Expr* at) const;
  // The error of the evaluation whose exception is being handled (called in a catch block).
  Error caught(const Program& program) const;
  // A result of this many items or more is moved out of the stack instead of copied: a copy
  // would hold the items twice.
  static constexpr std::size_t kMovedResultItems = std::size_t{1} << 20;

  // --- evaluation ---
  void eval(const Expr& e, const Focus& f);
  void eval_inner(const Expr& e, const Focus& f);
  bool ebv(const Expr& e, const Focus& f);
  bool nonempty(const Expr& e, const Focus& f);
  bool ebv_of_range(std::size_t from, const Expr& where);
  static const Item* focus_node_of_string(const Expr& call, const Focus& f);

  // --- values kept per document (machine_kept_values.cpp) ---
  // The entry of a per_document expression when the cache may serve it at this focus. Here,
  // not with the rest of the kept values: eval() asks it for every such expression.
  DocumentCache::Entry* cache_entry(const Expr& e, const Focus& f) {
    // "/" is the root of the focus's tree: the value is the document's only for its nodes.
    if (!kept_ || !f.present || !f.item.is_node() || ItemAccess::doc(f.item) != cache_.document) {
      return nullptr;
    }
    return &kept_[e.kept_index];
  }
  // eval() of a per_document expression: from the entry, or evaluated (and then kept).
  void eval_kept(const Expr& e, const Focus& f, DocumentCache::Entry& entry);
  // The values for ebv() and nonempty(), or null when those must evaluate as usual (the
  // full value is not at hand, or raised an error that their partial evaluation may avoid).
  const std::vector<Item>* kept_values(const Expr& e, const Focus& f);
  void keep_values(DocumentCache::Entry& entry, std::size_t from);
  // The value another query found for an expression of the same shared_key, taken over.
  bool take_shared(const Expr& e, DocumentCache::Entry& entry);
  void keep_error(DocumentCache::Entry& entry, const DynamicError& error, const Expr* at);
  bool ebv_of(const Item* items, std::size_t n);

  void eval_path(const Expr& e, const Focus& f);
  bool path_any(const Expr& e, const Focus& f, bool nodes_decide);
  bool downward_any(const Expr& e, std::size_t base);
  std::optional<bool> downward_any_by_index(const Expr& e, std::size_t base);
  std::optional<bool> relative_chain_by_index(const Expr& e, const Focus& f);
  void eval_step(const Expr& e, const Focus& f);
  // A child step by one element name without predicates ("cbc:ID"), the most common step:
  // its nodes are the children of that name, read without the checks of the other steps.
  static bool plain_child_step(const Expr& e) {
    return e.kind == ExprKind::step && e.axis == Axis::child && e.kids.empty() &&
           e.test.kind == KindTest::element && e.test.match == NameMatch::exact && !e.per_document;
  }
  // The plain child step from each input node [from, to) in turn, as eval() of the step gives
  // it; false (nothing pushed) when eval() would be one level too deep.
  bool plain_child_steps(const Expr& step, std::size_t from, std::size_t to);
  // An attribute step by one name without predicates ("@currencyID").
  static bool plain_attribute_step(const Expr& e) {
    return e.kind == ExprKind::step && e.axis == Axis::attribute && e.kids.empty() &&
           e.test.kind == KindTest::attribute && e.test.match == NameMatch::exact &&
           !e.per_document;
  }
  // The one attribute of the plain attribute step at the focus, as plain_child_atomic().
  std::optional<bool> plain_attribute_atomic(const Expr& step, const Focus& f, Item& out,
                                             const char* what);
  // The one child of the plain child step at the focus, when the focus is a node of few
  // children: found (or found absent, false) without a node pushed; none otherwise. More than
  // one raises as eval_atomic_opt() does.
  std::optional<bool> plain_child_atomic(const Expr& step, const Focus& f, Item& out,
                                         const char* what);
  // The general comparison `compare` of the plain child step at the focus with a literal's
  // value, when the focus is a node of few children; none otherwise.
  std::optional<bool> plain_child_compare(const Expr& step, const Focus& f, const Item& literal,
                                          const Expr& compare);
  bool child_step_by_index(const Expr& step, std::size_t from, std::size_t to, bool any);
  bool step_once(const Expr& step, std::size_t from, std::size_t to);
  bool skip_to_root_step(const Expr& dos, const Expr& next, std::size_t from, std::size_t to);
  bool step_any(const Expr& e, const Focus& f);
  void eval_name_lookup(const Expr& e, const Focus& f);
  void eval_name_lookup_nodes(const Expr& e, const Focus& f);
  std::size_t name_lookup_size(const Expr& e, const Focus& f);
  std::span<const NodeId> name_lookup_ids(const Expr& e, const Focus& f);
  void eval_filter(const Expr& e, const Focus& f);
  void eval_union(const Expr& e, const Focus& f);
  void eval_variable(const Expr& e);
  void force(std::uint32_t slot);
  void eval_binding(const Expr& e, const Focus& f);
  void eval_call(const Expr& e, const Focus& f);
  void eval_dynamic_call(const Expr& e, const Focus& f);
  void eval_inline_function(const Expr& e);
  void eval_range(const Expr& e, const Focus& f);
  bool general_compare(const Expr& e, const Focus& f);
  void value_compare(const Expr& e, const Focus& f);
  void eval_arith(const Expr& e, const Focus& f);
  void eval_cast(const Expr& e, const Focus& f, bool only_test);
  bool instance_of(std::size_t from, const SequenceType& t);

  // Generates the nodes of an axis that pass the test, in axis order; stops after `limit`.
  void axis_nodes(const Document& d, NodeId n, Axis axis, const NodeTest& test,
                  std::uint64_t limit);
  void descendant_nodes(const Document& d, NodeId n, const NodeTest& test, std::uint64_t limit,
                        std::uint64_t found);
  void child_elements_named(const Document& d, NodeId n, std::uint32_t name, std::uint64_t limit);
  void descendants_named(const Document& d, NodeId n, std::uint32_t name, std::uint64_t limit);
  // A node with more descendants than this looks for a few elements of a name among them
  // before it looks at its children (few_named_below_of_many() in machine_axes.cpp).
  static constexpr std::size_t kFewNamedNodes = 4096;
  static std::optional<std::span<const NodeId>> few_named_below(const Document& d, NodeId n,
                                                                std::uint32_t want) {
    if (d.subtree_end(n) - n <= kFewNamedNodes) return std::nullopt;
    return few_named_below_of_many(d, n, want);
  }
  static std::optional<std::span<const NodeId>> few_named_below_of_many(const Document& d, NodeId n,
                                                                        std::uint32_t want);
  bool test_node(const Document& d, NodeId id, const NodeTest& test) const;
  bool name_matches(const Document& d, NodeId id, NameMatch m, std::uint32_t ref) const;
  bool qname_matches(const Document& d, std::uint32_t qname, NameMatch m, std::uint32_t ref) const;
  // Keeps the items of [from, end) that satisfy the predicate (positions in stack order).
  void filter(std::size_t from, const Expr& pred);
  void filter_by_name(std::size_t from, const Expr& pred);
  bool descendants_where(const Expr& e, const Document& d, NodeId n);
  bool predicate_holds(const Expr& pred, const Focus& g);
  void sort_nodes(std::size_t from);
  // sort_nodes() of the nodes from runs.front() on, which lie in runs [runs[k], runs[k+1]):
  // runs in document order are merged.
  void merge_node_runs(std::span<const std::size_t> runs);

  // --- helpers ---
  // Drops the items from n on (the stack only ever shrinks back to a size it had).
  void cut(std::size_t n) { st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(n), st_.end()); }
  void push(const Item& it) {
    if (st_.size() >= max_items_) too_many();
    st_.push_back(it);
  }
  [[noreturn]] void too_many();
  void check_cancel() {
    if (cancel_ && (++tick_ & 255) == 0 && cancel_->load(std::memory_order_relaxed)) {
      raise("FOER0000", "evaluation cancelled");
    }
  }
  void check_text();
  // Replaces the items of [from, end) by their atomized values.
  void atomize(std::size_t from);
  Item atomize_one(const Item& it);
  // Evaluates e and atomizes: at most one item; returns false for the empty sequence.
  bool eval_atomic_opt(const Expr& e, const Focus& f, Item& out, const char* what);
  Slot& slot(std::uint32_t i) { return slots_[fb_ + i]; }
  const Regex& regex_for(const Expr& call, std::string_view pattern);
  // Calls a function item with its arguments on the stack, argument k in [bounds[k],
  // bounds[k+1]) (one bound more than parameters; changed by the call); the result replaces
  // them.
  void call_closure(const Closure& c, std::size_t* bounds, const Expr& site);
  void coerce(std::size_t from, const SequenceType& t, const char* what);
  std::string_view node_string(const Item& it) const;
  bool ebv_items(std::size_t from, std::size_t to);

  // Built-in functions (builtins.cpp), through the catalog.
  void call_builtin(const Expr& e, const Focus& f);

  // --- the document's indexes (machine_indexes.cpp) ---
  // The cheap test before keyed_step(): one of the step's predicates is a comparison "=" or an
  // "and".
  static bool may_be_keyed(const Expr& step) {
    for (const auto& p : step.kids) {
      if ((p->kind == ExprKind::general_cmp && static_cast<CmpOp>(p->op) == CmpOp::eq) ||
          p->kind == ExprKind::and_)
        return true;
    }
    return false;
  }
  // The plan of a step or name lookup one of whose predicates is a keyed comparison, or null.
  const KeyedPlan* keyed_plan_of(const Expr& step);
  DocumentIndexes::KeyedPlanSlot* keyed_slot(const Expr& step);
  // Evaluates a keyed step from the input nodes (each one in turn, as a path step or alone) by
  // its index at its place (`site`, and `at`: the step's number in a path site, else 0). With
  // `any`, returns whether it selects a node; otherwise pushes the nodes and returns true.
  // Errors are raised as the plain evaluation raises them; one it would leave to the enclosing
  // evaluation to locate is located at `located_at` when given. None (nothing pushed) when the
  // index does not serve: not built yet, too few candidates, or a probe that raised.
  std::optional<bool> keyed_step(const Expr& site, std::uint32_t at, const Expr& step,
                                 std::span<const Item> inputs, bool any, const Expr* located_at);
  // The keyed step's answer from a built index, as keyed_step gives it.
  // The probe is the asking step's (`plan`): the index may have been built by another query's
  // step of the same text.
  std::optional<bool> serve_keyed(const KeyedIndex& index, const KeyedPlan& plan, const Expr& step,
                                  bool any, const Expr* located_at);
  // Whether a keyed step may find enough candidates for its index to be worth sharing: the
  // document has that many nodes of its name (or, without one name, it has that many inputs).
  // The text of a step is found only then: most steps of a small invoice never need it.
  bool may_share(const Expr& step, std::size_t inputs) const;
  // The number of a keyed step's text (keyed_shape), found once per step; kNoShape when it
  // has none.
  std::uint32_t shape_of(DocumentIndexes::KeyedPlanSlot& slot, const Expr& step,
                         const KeyedPlan& plan);
  // The start of a path whose first steps read nothing but the document and lead to a keyed
  // step with a built index: that step's nodes pushed, and the number of the step after it; 0
  // (nothing pushed) when the path starts as usual.
  std::size_t keyed_path_start(const Expr& path, const Focus& f);
  std::vector<KeyedIndex::Candidate> keyed_candidates(const Expr& step,
                                                      const std::vector<NodeId>& inputs);
  std::unique_ptr<KeyedIndex> build_keyed_index(const KeyedPlan& plan, const Expr& step,
                                                const std::vector<NodeId>& inputs);
  // Runs the step's predicates and its key on every candidate, keeping what each gives and
  // the errors raised; false when the keys grow past the indexes' bound.
  bool assess_candidates(const KeyedPlan& plan, const Expr& step,
                         std::vector<KeyedIndex::Candidate>& candidates, std::vector<Item>& keys,
                         std::vector<CaughtError>& errors, Arena& keys_arena);
  // A comparison "=" of a preceding window with another operand, or none when it does not
  // apply (the plain comparison then runs).
  std::optional<bool> window_compare(const Expr& e, const Focus& f);
  // The ancestors of n with one expanded name (kMissing: none), nearest first, at most `limit`.
  void ancestors_named(const Document& d, NodeId n, std::uint32_t want, std::uint64_t limit);

  EvaluationLimits limits_;
  std::uint64_t max_items_;
  const Program* prog_ = nullptr;
  std::vector<Item> st_;
  std::vector<Slot> slots_;   // kept between calls so that their buffers are reused
  std::size_t slot_top_ = 0;  // slots in use
  std::size_t fb_ = 0;        // the current frame's first slot
  std::uint32_t depth_ = 0;
  std::uintptr_t stack_floor_ = 0;  // no frame of the evaluation goes below this address
  std::shared_ptr<Arena> arena_;
  std::unique_ptr<ValueStore> store_;
  const std::atomic<bool>* cancel_ = nullptr;
  std::uint32_t tick_ = 0;
  const Expr* error_at_ = nullptr;

  // Name ids of the program's names in the table of the document being read.
  const NameTable* doc_table_ = nullptr;
  // What names_, uris_ and locals_ were resolved for: program, table and the table's size
  // (a table that grew may know names it missed before).
  std::uint64_t resolved_program_ = 0;
  std::uint64_t resolved_table_ = 0;
  std::size_t resolved_names_ = 0;
  std::size_t resolved_strings_ = 0;
  std::vector<std::uint32_t> names_, uris_, locals_;
  const std::uint32_t* names_ptr_ = nullptr;
  const std::uint32_t* uris_ptr_ = nullptr;
  const std::uint32_t* locals_ptr_ = nullptr;

  // The query evaluated last and its document: when the query's value is the same at every
  // node of the document (it reads the context node only through paths that are empty there),
  // the outcome of its first evaluation answers the next ones at once.
  // Whether the query is the same at every node is found only when it is evaluated a second
  // time (or asked): most queries of a run are evaluated at one node of the document.
  struct ConstantQuery {
    // open: nothing recorded yet; recorded: the first outcome kept, sameness undecided.
    enum class State : std::uint8_t { varies, open, recorded, known };
    std::uint64_t program = 0;
    std::uint64_t document = 0;  // serial
    State state = State::varies;
    bool value = false;
    std::optional<Error> error;
  };
  bool same_at_every_node(const Program& program, const Document& d) const;
  // recorded -> known or varies; names_ptr_ must be the program's in d.
  void decide_constant(const Program& program, const Document& d) {
    constant_.state =
        same_at_every_node(program, d) ? ConstantQuery::State::known : ConstantQuery::State::varies;
  }
  ConstantQuery constant_;

  DocumentCache cache_;
  DocumentIndexes indexes_;    // for cache_.document
  bool cache_active_ = false;  // the evaluation has a context node of cache_.document
  // The entries of the program being evaluated (null: none, or no document), found once for
  // the many evaluations of one query in a row.
  DocumentCache::Entry* kept_ = nullptr;
  std::uint64_t kept_program_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const Regex>> regex_cache_;
  std::string scratch_;

  // The sibling position that fn:path found last, per parent and kind of step, so that a rule
  // failing on each of many siblings in document order counts every sibling once in all, not
  // once per failure. Valid for the document with serial sibling_document_ only.
  struct SiblingKey {
    NodeId parent;
    NameId name;  // kNoName for text and comment steps
    NodeKind kind;
    friend bool operator==(const SiblingKey&, const SiblingKey&) = default;
  };
  struct SiblingKeyHash {
    std::size_t operator()(const SiblingKey& k) const noexcept {
      return (std::size_t{k.parent} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{k.name} << 3) ^
             static_cast<std::size_t>(k.kind);
    }
  };
  struct SiblingMark {
    NodeId node;
    std::uint64_t position;
  };
  std::uint64_t sibling_document_ = 0;
  std::unordered_map<SiblingKey, SiblingMark, SiblingKeyHash> sibling_marks_;
};

}  // namespace xpath::detail
