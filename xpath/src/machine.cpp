#include "machine.hpp"

#include <algorithm>
#include <cmath>

#include "builtins.hpp"
#include "compiler.hpp"
#include "functions.hpp"
#include "stack.hpp"

namespace xpath::detail {

namespace {

struct KeepAlive {
  std::shared_ptr<Arena> arena;
  std::shared_ptr<const Program> program;
  std::shared_ptr<Arena> kept;  // of the document cache, which results may point into
};

// A child step from at least this many nodes looks its names up in the document's list of
// elements by name, unless that list is more than kIndexedRatio times as long as the input.
constexpr std::size_t kIndexedInputs = 8;
constexpr std::size_t kIndexedRatio = 4;
// A chain of child steps used as a condition follows this many nodes of its last name up the
// tree, whatever the number of start nodes.
constexpr std::size_t kIndexedChains = 64;
// Argument bounds of a function call kept in the frame (more arguments: on the heap).
constexpr std::size_t kFrameBounds = 9;
// A predicate on the names of elements is worth its table of names from this many nodes on.
constexpr std::size_t kNameMemoNodes = 32;

// Values kept per document, in all: past these, expressions are evaluated as usual.
constexpr std::uint64_t kMaxKeptItems = 1u << 22;
constexpr std::uint64_t kMaxKeptTextBytes = 64u << 20;

bool node_less(const Item& a, const Item& b) {
  const Document* da = ItemAccess::doc(a);
  const Document* db = ItemAccess::doc(b);
  if (da != db) return std::less<const Document*>()(da, db);
  return ItemAccess::id(a) < ItemAccess::id(b);
}

bool node_equal(const Item& a, const Item& b) {
  return ItemAccess::doc(a) == ItemAccess::doc(b) && ItemAccess::id(a) == ItemAccess::id(b);
}

// A number in a predicate selects the item at that position.
bool selects_position(const Item& v, std::uint64_t pos) {
  switch (v.type()) {
    case ItemType::integer:
      return !ItemAccess::big(v) && ItemAccess::small(v) >= 0 &&
             static_cast<std::uint64_t>(ItemAccess::small(v)) == pos;
    case ItemType::decimal:
      return !ItemAccess::big(v) && ItemAccess::scale(v) == 0 && ItemAccess::small(v) >= 0 &&
             static_cast<std::uint64_t>(ItemAccess::small(v)) == pos;
    case ItemType::double_:
      return ItemAccess::dbl_of(v) == static_cast<double>(pos);
    default:
      return false;
  }
}

}  // namespace

Machine::Machine(const EvaluationLimits& limits)
    : limits_(limits),
      max_items_(limits.max_items),
      arena_(std::make_shared<Arena>()),
      store_(std::make_unique<ValueStore>(*arena_)) {}

[[noreturn]] void Machine::too_many() {
  raise("XPDY0130", "the evaluation holds more than " + std::to_string(max_items_) + " items");
}

void Machine::check_text() {
  if (arena_->bytes() > limits_.max_text_bytes) {
    raise("XPDY0130", "the evaluation built more than " + std::to_string(limits_.max_text_bytes) +
                          " bytes of text");
  }
}

void Machine::begin(const Program& program, const Node* context, Focus& focus) {
  prog_ = &program;
  // The stack grows down: stop at the thread's floor or max_stack_bytes below this frame.
  std::uintptr_t here = frame_address();
  std::uintptr_t budget = here > limits_.max_stack_bytes ? here - limits_.max_stack_bytes : 0;
  stack_floor_ = std::max(stack_floor(), budget);
  st_.clear();
  fb_ = 0;
  slot_top_ = program.frame_size;
  if (slots_.size() < slot_top_) slots_.resize(slot_top_);
  for (std::size_t i = 0; i < slot_top_; ++i) slots_[i].state = Slot::State::unbound;
  depth_ = 0;
  // A result still referring to the arena keeps it; start a fresh one then.
  if (arena_.use_count() > 1) {
    arena_ = std::make_shared<Arena>();
    store_ = std::make_unique<ValueStore>(*arena_);
  } else {
    arena_->reset();
  }
  focus = Focus();
  doc_table_ = nullptr;
  const Document* document = context ? context->document() : nullptr;
  cache_active_ = document != nullptr;
  if (document && (document != cache_.document || document->serial() != cache_.serial)) {
    cache_.programs.clear();
    cache_.shared.clear();
    cache_.items = 0;
    cache_.arena = std::make_shared<Arena>();
    cache_.document = document;
    cache_.serial = document->serial();
    kept_program_ = 0;
    indexes_.clear();
  }
  if (!cache_active_ || program.kept_count == 0) {
    kept_ = nullptr;
  } else if (kept_program_ != program.serial || kept_ == nullptr) {
    std::vector<DocumentCache::Entry>& entries = cache_.programs[program.serial];
    if (entries.empty()) entries.resize(program.kept_count);
    kept_ = entries.data();
    kept_program_ = program.serial;
  }
  if (context && context->document()) {
    const Document* doc = context->document();
    focus.item = ItemAccess::node(doc, context->id());
    focus.position = 1;
    focus.size = 1;
    focus.present = true;
    doc_table_ = &doc->names();
  }
  if (doc_table_ == program.names.get() || doc_table_ == nullptr) {
    names_ptr_ = program.name_ids;
    uris_ptr_ = program.uri_ids;
    locals_ptr_ = program.local_ids;
    return;
  }
  if (resolved_program_ != program.serial || resolved_table_ != doc_table_->serial() ||
      resolved_names_ != doc_table_->name_count() ||
      resolved_strings_ != doc_table_->string_count()) {
    names_.clear();
    uris_.clear();
    locals_.clear();
    for (const NameRef& r : program.name_refs) {
      auto u = doc_table_->find(r.uri);
      auto l = doc_table_->find(r.local);
      auto n = doc_table_->find_name(r.uri, r.local);
      uris_.push_back(u ? *u : kMissing);
      locals_.push_back(l ? *l : kMissing);
      names_.push_back(n ? *n : kMissing);
    }
    resolved_program_ = program.serial;
    resolved_table_ = doc_table_->serial();
    resolved_names_ = doc_table_->name_count();
    resolved_strings_ = doc_table_->string_count();
  }
  names_ptr_ = names_.data();
  uris_ptr_ = uris_.data();
  locals_ptr_ = locals_.data();
}

Error Machine::to_error(const DynamicError& e, const Expr* at) const {
  Error err;
  err.code = e.code;
  err.message = e.message;
  if (at && prog_) {
    err.start = char_offset(prog_->text, at->start);
    err.end = char_offset(prog_->text, at->end);
  }
  return err;
}

base::Result<Sequence, Error> Machine::run(const std::shared_ptr<const Program>& program,
                                           const Node* context) {
  Focus f;
  try {
    begin(*program, context, f);
    eval(*program->root, f);
    std::vector<Item> items(st_.begin(), st_.end());
    st_.clear();
    auto keep = std::make_shared<KeepAlive>(KeepAlive{arena_, program, cache_.arena});
    return Sequence(std::move(items), std::shared_ptr<const void>(std::move(keep)));
  } catch (const LocatedError& e) {
    return base::Err(to_error(e.error, e.at));
  } catch (const DynamicError& e) {
    return base::Err(to_error(e, program->root));
  } catch (const std::bad_alloc&) {
    return base::Err(to_error(DynamicError{"XPDY0130", "out of memory"}, program->root));
  } catch (const std::exception& e) {
    return base::Err(to_error(DynamicError{"FOER0000", std::string("internal error: ") + e.what()},
                              program->root));
  }
}

bool Machine::same_at_every_node(const Program& program, const Document& d) const {
  switch (program.focus_use) {
    case Program::FocusUse::none:
      return true;
    case Program::FocusUse::other:
      return false;
    case Program::FocusUse::paths:
      for (std::uint32_t path : program.focus_paths) {
        if (!dead_path(program.root[path], d, names_ptr_)) return false;
      }
      return true;
  }
  return false;
}

base::Result<bool, Error> Machine::run_boolean(const std::shared_ptr<const Program>& program,
                                               const Node* context) {
  using State = ConstantQuery::State;
  const Document* doc = context ? context->document() : nullptr;
  const bool same = doc && constant_.program == program->serial &&
                    constant_.document == doc->serial() &&
                    !(cancel_ && cancel_->load(std::memory_order_relaxed));
  if (same && constant_.state == State::known) {
    if (constant_.error) return base::Err(*constant_.error);
    return constant_.value;
  }
  Focus f;
  try {
    begin(*program, context, f);
    if (doc && !same) {
      constant_ = ConstantQuery{program->serial, doc->serial(),
                                same_at_every_node(*program, *doc) ? State::pending : State::varies,
                                false, std::nullopt};
    }
    bool b = false;
    // ebv() has no error location of its own; evaluate through one guarded frame.
    try {
      b = ebv(*program->root, f);
    } catch (DynamicError& e) {
      throw LocatedError{std::move(e), program->root};
    }
    st_.clear();
    if (doc && constant_.state == State::pending) {
      constant_.value = b;
      constant_.state = State::known;
    }
    return b;
  } catch (const LocatedError& e) {
    Error error = to_error(e.error, e.at);
    // Limits and cancellation belong to this evaluation, not to the query's value.
    if (doc && constant_.state == State::pending && error.code != "XPDY0130" &&
        error.code != "FOER0000") {
      constant_.error = error;
      constant_.state = State::known;
    }
    return base::Err(std::move(error));
  } catch (const std::bad_alloc&) {
    return base::Err(to_error(DynamicError{"XPDY0130", "out of memory"}, program->root));
  } catch (const std::exception& e) {
    return base::Err(to_error(DynamicError{"FOER0000", std::string("internal error: ") + e.what()},
                              program->root));
  }
}

// --- the core ---

void Machine::eval(const Expr& e, const Focus& f) {
  // Literals and variables that are bound already nest nothing and raise nothing (short of
  // the item limit, which the way below reports where it is reached).
  if (e.kind == ExprKind::literal && st_.size() < max_items_) {
    st_.push_back(e.value());
    return;
  }
  if (e.kind == ExprKind::variable) {
    const Slot& sl = slot(e.slot);
    if (sl.state == Slot::State::ready && st_.size() + sl.values.size() <= max_items_) {
      st_.insert(st_.end(), sl.values.begin(), sl.values.end());
      return;
    }
  }
  if (++depth_ > limits_.max_depth || frame_address() < stack_floor_) {
    --depth_;
    throw LocatedError{DynamicError{"XPDY0130", "the evaluation is nested too deeply (recursion?)"},
                       &e};
  }
  try {
    DocumentCache::Entry* kept = e.per_document ? cache_entry(e, f) : nullptr;
    if (kept) {
      eval_kept(e, f, *kept);
    } else {
      eval_inner(e, f);
    }
  } catch (DynamicError& err) {
    --depth_;
    throw LocatedError{std::move(err), &e};
  }
  --depth_;
}

// --- values kept per document ---

DocumentCache::Entry* Machine::cache_entry(const Expr& e, const Focus& f) {
  // "/" is the root of the focus's tree: the value is the document's only for its nodes.
  if (!kept_ || !f.present || !f.item.is_node() || ItemAccess::doc(f.item) != cache_.document) {
    return nullptr;
  }
  return &kept_[e.kept_index];
}

void Machine::eval_kept(const Expr& e, const Focus& f, DocumentCache::Entry& entry) {
  using State = DocumentCache::Entry::State;
  switch (entry.state) {
    case State::value:
      if (st_.size() + entry.values.size() > max_items_) too_many();
      st_.insert(st_.end(), entry.values.begin(), entry.values.end());
      return;
    case State::error:
      if (entry.at == &e) throw DynamicError(entry.error);  // located at e by eval()
      throw LocatedError{entry.error, entry.at};
    case State::refused:
      eval_inner(e, f);
      return;
    case State::open:
      break;
  }
  if (take_shared(e, entry)) {
    eval_kept(e, f, entry);
    return;
  }
  // A value that other queries may ask for is kept at once; others when met the second time.
  if (++entry.seen < 2 && e.shared_key().empty()) {
    eval_inner(e, f);
    return;
  }
  std::size_t from = st_.size();
  try {
    eval_inner(e, f);
  } catch (const DynamicError& err) {
    keep_error(entry, err, &e);
    throw;
  } catch (const LocatedError& err) {
    keep_error(entry, err.error, err.at);
    throw;
  }
  keep_values(entry, from);
  if (!e.shared_key().empty() && entry.state == State::value &&
      cache_.items + entry.values.size() <= kMaxKeptItems) {
    if (cache_.shared.try_emplace(std::string(e.shared_key()), entry.values).second)
      cache_.items += entry.values.size();
  }
}

bool Machine::take_shared(const Expr& e, DocumentCache::Entry& entry) {
  if (e.shared_key().empty()) return false;
  auto it = cache_.shared.find(e.shared_key());
  if (it == cache_.shared.end() || cache_.items + it->second.size() > kMaxKeptItems) return false;
  entry.values = it->second;  // strings and numbers live in the cache's arena already
  entry.state = DocumentCache::Entry::State::value;
  cache_.items += entry.values.size();
  return true;
}

const std::vector<Item>* Machine::kept_values(const Expr& e, const Focus& f) {
  using State = DocumentCache::Entry::State;
  DocumentCache::Entry* entry = cache_entry(e, f);
  if (!entry || entry->state == State::error || entry->state == State::refused) return nullptr;
  if (entry->state == State::value || take_shared(e, *entry)) return &entry->values;
  if (entry->seen == 0) {
    entry->seen = 1;
    return nullptr;
  }
  // Met before: evaluate in full once so that the value is kept. An error there says nothing
  // about the partial evaluation of the caller, which then runs as it would have.
  std::size_t from = st_.size();
  std::uint32_t depth = depth_;
  std::size_t frame = fb_, top = slot_top_;
  try {
    eval(e, f);
  } catch (const LocatedError&) {
    cut(from);
    depth_ = depth;
    fb_ = frame;
    slot_top_ = top;
    return nullptr;
  }
  cut(from);
  return entry->state == State::value ? &entry->values : nullptr;
}

void Machine::keep_values(DocumentCache::Entry& entry, std::size_t from) {
  using State = DocumentCache::Entry::State;
  std::size_t n = st_.size() - from;
  std::uint64_t text = 0;
  for (std::size_t i = from; i < st_.size(); ++i) {
    ItemType t = st_[i].type();
    if (t == ItemType::string || t == ItemType::untyped_atomic)
      text += ItemAccess::str(st_[i]).size();
  }
  if (cache_.items + n > kMaxKeptItems || cache_.arena->bytes() + text > kMaxKeptTextBytes) {
    entry.state = State::refused;
    return;
  }
  std::vector<Item> values;
  values.reserve(n);
  for (std::size_t i = from; i < st_.size(); ++i) {
    if (st_[i].type() == ItemType::function) {
      entry.state = State::refused;  // lives in the evaluation's arena
      return;
    }
    values.push_back(kept_copy(st_[i], *cache_.arena));
  }
  cache_.items += n;
  entry.values = std::move(values);
  entry.state = State::value;
}

void Machine::keep_error(DocumentCache::Entry& entry, const DynamicError& error, const Expr* at) {
  // Limits and cancellation belong to this evaluation, not to the expression's value.
  std::string_view code = error.code;
  if (code == "XPDY0130" || code == "FOER0000") {
    entry.state = DocumentCache::Entry::State::refused;
    return;
  }
  entry.state = DocumentCache::Entry::State::error;
  entry.error = error;
  entry.at = at;
}

void Machine::eval_inner(const Expr& e, const Focus& f) {
  switch (e.kind) {
    case ExprKind::literal:
      push(e.value());
      return;
    case ExprKind::empty:
      return;
    case ExprKind::context_item:
      if (!f.present) raise("XPDY0002", "the context item is absent");
      push(f.item);
      return;
    case ExprKind::root:
      if (!f.present) raise("XPDY0002", "the context item is absent, so \"/\" has no root");
      if (!f.item.is_node()) raise("XPTY0020", "the context item of \"/\" is not a node");
      push(ItemAccess::node(ItemAccess::doc(f.item), 0));
      return;
    case ExprKind::variable:
      eval_variable(e);
      return;
    case ExprKind::sequence:
      for (const auto& k : e.kids) eval(*k, f);
      return;
    case ExprKind::range:
      eval_range(e, f);
      return;
    case ExprKind::or_:
    case ExprKind::and_:
      push(ItemAccess::boolean(ebv(e, f)));
      return;
    case ExprKind::general_cmp:
      push(ItemAccess::boolean(general_compare(e, f)));
      return;
    case ExprKind::value_cmp:
      value_compare(e, f);
      return;
    case ExprKind::arith:
      eval_arith(e, f);
      return;
    case ExprKind::negate:
    case ExprKind::unary_plus: {
      Item v;
      if (!eval_atomic_opt(*e.kids[0], f, v, "an operand of unary minus or plus")) return;
      if (v.type() == ItemType::untyped_atomic) v = cast(v, AtomicType::double_, *store_);
      if (!is_numeric(v.type())) {
        raise("XPTY0004", "the operand of a unary sign is " + std::string(type_name(v.type())) +
                              ", not a number");
      }
      push(e.kind == ExprKind::negate ? negate_number(v, *store_) : v);
      return;
    }
    case ExprKind::union_:
      eval_union(e, f);
      return;
    case ExprKind::instance_of: {
      std::size_t s = st_.size();
      eval(*e.kids[0], f);
      bool r = instance_of(s, e.type());
      cut(s);
      push(ItemAccess::boolean(r));
      return;
    }
    case ExprKind::cast_as:
      eval_cast(e, f, false);
      return;
    case ExprKind::castable_as:
      eval_cast(e, f, true);
      return;
    case ExprKind::if_:
      eval(ebv(*e.kids[0], f) ? *e.kids[1] : *e.kids[2], f);
      return;
    case ExprKind::for_:
    case ExprKind::let_:
    case ExprKind::some_:
    case ExprKind::every_:
      eval_binding(e, f);
      return;
    case ExprKind::path:
      eval_path(e, f);
      return;
    case ExprKind::step:
      eval_step(e, f);
      return;
    case ExprKind::filter:
      eval_filter(e, f);
      return;
    case ExprKind::call:
      call_builtin(e, f);
      return;
    case ExprKind::dynamic_call:
      eval_dynamic_call(e, f);
      return;
    case ExprKind::inline_function:
      eval_inline_function(e);
      return;
    case ExprKind::name_lookup:
      eval_name_lookup(e, f);
      return;
  }
}

bool Machine::ebv_items(std::size_t from, std::size_t to) {
  return ebv_of(st_.data() + from, to - from);
}

bool Machine::ebv_of(const Item* items, std::size_t n) {
  if (n == 0) return false;
  const Item& first = items[0];
  if (first.is_node()) return true;
  if (n > 1) {
    raise("FORG0006",
          "a sequence of two or more items starting with an atomic value has no "
          "effective boolean value");
  }
  switch (first.type()) {
    case ItemType::boolean:
      return ItemAccess::boolean_of(first);
    case ItemType::string:
    case ItemType::untyped_atomic:
      return ItemAccess::str(first).size() != 0;
    case ItemType::integer:
    case ItemType::decimal:
      return ItemAccess::big(first) || ItemAccess::small(first) != 0;
    case ItemType::double_: {
      double d = ItemAccess::dbl_of(first);
      return !(d == 0 || std::isnan(d));
    }
    default:
      raise("FORG0006", "a value of type " + std::string(type_name(first.type())) +
                            " has no effective boolean value");
  }
}

bool Machine::ebv(const Expr& e, const Focus& f) {
  if (e.per_document) {
    if (const std::vector<Item>* kept = kept_values(e, f))
      return ebv_of(kept->data(), kept->size());
  }
  switch (e.kind) {
    case ExprKind::or_:
      for (const auto& k : e.kids) {
        if (ebv(*k, f)) return true;
      }
      return false;
    case ExprKind::and_:
      for (const auto& k : e.kids) {
        if (!ebv(*k, f)) return false;
      }
      return true;
    case ExprKind::general_cmp:
      return general_compare(e, f);
    case ExprKind::if_:
      return ebv(ebv(*e.kids[0], f) ? *e.kids[1] : *e.kids[2], f);
    case ExprKind::call:
      switch (e.function->id) {
        case Fn::not_:
          return !ebv(*e.kids[0], f);
        case Fn::boolean:
          return ebv(*e.kids[0], f);
        case Fn::exists:
          return nonempty(*e.kids[0], f);
        case Fn::normalize_space: {
          // Empty exactly when the text is white space only: decided without the normalized
          // text, which of a long value (an attachment) would be a copy.
          BuiltinCall call{*this, e, f};
          std::string_view text;
          if (!call.focus_or_string(text)) return false;
          return text.find_first_not_of(" \t\n\r") != std::string_view::npos;
        }
        case Fn::empty:
          return !nonempty(*e.kids[0], f);
        case Fn::true_:
          return true;
        case Fn::false_:
          return false;
        default:
          break;
      }
      break;
    case ExprKind::path:
      return path_any(e, f, false);
    case ExprKind::step:
    case ExprKind::name_lookup:
      return step_any(e, f);
    default:
      break;
  }
  std::size_t s = st_.size();
  eval(e, f);
  bool r = ebv_items(s, st_.size());
  cut(s);
  return r;
}

bool Machine::nonempty(const Expr& e, const Focus& f) {
  if (e.per_document) {
    if (const std::vector<Item>* kept = kept_values(e, f)) return !kept->empty();
  }
  switch (e.kind) {
    case ExprKind::empty:
      return false;
    case ExprKind::literal:
      return true;
    case ExprKind::sequence:
      for (const auto& k : e.kids) {
        if (nonempty(*k, f)) return true;
      }
      return false;
    case ExprKind::path:
      return path_any(e, f, true);
    case ExprKind::step:
    case ExprKind::name_lookup:
      return step_any(e, f);
    default:
      break;
  }
  std::size_t s = st_.size();
  eval(e, f);
  bool r = st_.size() > s;
  cut(s);
  return r;
}

// --- variables and bindings ---

void Machine::eval_variable(const Expr& e) {
  if (slot(e.slot).state == Slot::State::lazy) force(e.slot);
  const Slot& sl = slot(e.slot);
  if (sl.values.size() == 1) {
    push(sl.values[0]);
    return;
  }
  if (st_.size() + sl.values.size() > max_items_) too_many();
  st_.insert(st_.end(), sl.values.begin(), sl.values.end());
}

void Machine::force(std::uint32_t i) {
  Slot& sl = slot(i);
  const Expr* x = sl.expr;
  Focus fo = sl.focus;
  std::size_t frame = sl.frame;
  std::size_t saved = fb_;
  fb_ = frame;
  std::size_t s = st_.size();
  eval(*x, fo);
  fb_ = saved;
  Slot& again = slots_[frame + i];
  again.values.assign(st_.begin() + static_cast<std::ptrdiff_t>(s), st_.end());
  again.state = Slot::State::ready;
  cut(s);
}

void Machine::eval_binding(const Expr& e, const Focus& f) {
  if (e.kind == ExprKind::let_) {
    {
      Slot& sl = slot(e.slot);
      sl.state = Slot::State::lazy;
      sl.expr = e.kids[0].get();
      sl.focus = f;
      sl.frame = fb_;
    }
    eval(*e.kids[1], f);
    slot(e.slot).state = Slot::State::unbound;
    return;
  }
  std::size_t s = st_.size();
  eval(*e.kids[0], f);
  std::size_t t = st_.size();
  bool result = e.kind == ExprKind::every_;
  for (std::size_t i = s; i < t; ++i) {
    check_cancel();
    {
      Slot& sl = slot(e.slot);
      sl.state = Slot::State::ready;
      sl.values.assign(1, st_[i]);
    }
    if (e.kind == ExprKind::for_) {
      eval(*e.kids[1], f);
      continue;
    }
    bool b = ebv(*e.kids[1], f);
    if (e.kind == ExprKind::some_ && b) {
      result = true;
      break;
    }
    if (e.kind == ExprKind::every_ && !b) {
      result = false;
      break;
    }
  }
  slot(e.slot).state = Slot::State::unbound;
  if (e.kind == ExprKind::for_) {
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(s),
              st_.begin() + static_cast<std::ptrdiff_t>(t));
    return;
  }
  cut(s);
  push(ItemAccess::boolean(result));
}

// --- functions as values ---

void Machine::eval_inline_function(const Expr& e) {
  Closure* c = arena_->new_closure();
  c->function = &e;
  c->bounds.push_back(0);
  for (const Capture& cap : e.captures()) {
    if (slot(cap.outer_slot).state == Slot::State::lazy) force(cap.outer_slot);
    const Slot& sl = slot(cap.outer_slot);
    c->values.insert(c->values.end(), sl.values.begin(), sl.values.end());
    c->bounds.push_back(static_cast<std::uint32_t>(c->values.size()));
  }
  push(ItemAccess::function(c));
}

void Machine::eval_dynamic_call(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  eval(*e.kids[0], f);
  if (st_.size() - s != 1 || !st_[s].is_function()) {
    raise("XPTY0004", "the expression called is not a single function item");
  }
  const Closure* c = ItemAccess::closure(st_[s]);
  cut(s);
  std::size_t arity = e.kids.size() - 1;
  if (c->function->params().size() != arity) {
    raise("XPTY0004", "the function takes " + std::to_string(c->function->params().size()) +
                          " arguments, not " + std::to_string(arity));
  }
  // Arguments on the stack, each preceded by nothing: their bounds are kept in a small list,
  // in the frame for the few arguments that functions have.
  std::size_t in_frame[kFrameBounds];
  std::vector<std::size_t> on_heap;
  if (arity + 1 > kFrameBounds) on_heap.resize(arity + 1);
  std::size_t* bounds = on_heap.empty() ? in_frame : on_heap.data();
  bounds[0] = s;
  for (std::size_t k = 1; k <= arity; ++k) {
    eval(*e.kids[k], f);
    bounds[k] = st_.size();
  }
  check_cancel();
  call_closure(*c, bounds, e);
}

void Machine::call_closure(const Closure& c, std::size_t* b, const Expr& site) {
  (void)site;
  const Expr& fn = *c.function;
  const std::span<const Param> params = fn.params();
  const std::span<const Capture> captures = fn.captures();
  const std::size_t count = params.size() + 1;  // entries of b
  std::size_t base = b[0];
  // Convert typed parameters in place, from the last so earlier bounds stay valid.
  for (std::size_t k = params.size(); k-- > 0;) {
    if (!params[k].typed) continue;
    std::vector<Item> tail(st_.begin() + static_cast<std::ptrdiff_t>(b[k + 1]), st_.end());
    cut(b[k + 1]);
    std::size_t before = st_.size();
    coerce(b[k], params[k].type, "a function argument");
    std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(st_.size()) - static_cast<std::ptrdiff_t>(before);
    st_.insert(st_.end(), tail.begin(), tail.end());
    for (std::size_t j = k + 1; j < count; ++j)
      b[j] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b[j]) + shift);
  }
  std::size_t new_fb = slot_top_;
  slot_top_ += fn.frame_size();
  if (slots_.size() < slot_top_) slots_.resize(slot_top_);
  for (std::size_t i = new_fb; i < slot_top_; ++i) slots_[i].state = Slot::State::unbound;
  for (std::size_t k = 0; k < params.size(); ++k) {
    Slot& sl = slots_[new_fb + params[k].slot];
    sl.values.assign(st_.begin() + static_cast<std::ptrdiff_t>(b[k]),
                     st_.begin() + static_cast<std::ptrdiff_t>(b[k + 1]));
    sl.state = Slot::State::ready;
  }
  for (std::size_t k = 0; k < captures.size(); ++k) {
    Slot& sl = slots_[new_fb + captures[k].inner_slot];
    sl.values.assign(c.values.begin() + c.bounds[k], c.values.begin() + c.bounds[k + 1]);
    sl.state = Slot::State::ready;
  }
  cut(base);
  std::size_t saved = fb_;
  fb_ = new_fb;
  Focus none;
  eval(*fn.kids[0], none);
  if (fn.typed_result) coerce(base, fn.type(), "the result of a function");
  fb_ = saved;
  slot_top_ = new_fb;
}

// Function conversion rules for declared types: atomize, cast untypedAtomic, promote numbers,
// then check the type.
void Machine::coerce(std::size_t from, const SequenceType& t, const char* what) {
  if (t.kind == SequenceType::Kind::atomic) {
    atomize(from);
    for (std::size_t i = from; i < st_.size(); ++i) {
      Item& it = st_[i];
      if (it.type() == ItemType::untyped_atomic && t.atomic != AtomicType::any_atomic &&
          t.atomic != AtomicType::untyped_atomic) {
        it = cast(it, t.atomic, *store_);
      } else if (t.atomic == AtomicType::double_ &&
                 (it.type() == ItemType::integer || it.type() == ItemType::decimal)) {
        it = ItemAccess::dbl(to_double(it));
      }
    }
  }
  if (!instance_of(from, t)) {
    raise("XPTY0004", std::string(what) + " does not match its declared type");
  }
}

// --- paths ---

void Machine::sort_nodes(std::size_t from) {
  // Indices, not iterators: one past the end of an empty range is no valid iterator.
  bool sorted = true;
  for (std::size_t i = from; i + 1 < st_.size(); ++i) {
    if (!node_less(st_[i], st_[i + 1])) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  auto b = st_.begin() + static_cast<std::ptrdiff_t>(from);
  std::sort(b, st_.end(), node_less);
  st_.erase(std::unique(b, st_.end(), node_equal), st_.end());
}

void Machine::eval_path(const Expr& e, const Focus& f) {
  std::size_t base = st_.size();
  std::size_t k = keyed_path_start(e, f);
  if (k == 0) {
    eval(*e.kids[0], f);
    k = 1;
  } else {
    sort_nodes(base);
  }
  for (; k < e.kids.size(); ++k) {
    const Expr& step = *e.kids[k];
    std::size_t in_end = st_.size();
    std::uint64_t size = in_end - base;
    for (std::size_t i = base; i < in_end; ++i) {
      if (!st_[i].is_node()) {
        raise("XPTY0019", "a path step is applied to " + std::string(type_name(st_[i].type())) +
                              ", which is not a node");
      }
    }
    if (k + 1 < e.kids.size() && skip_to_root_step(step, *e.kids[k + 1], base, in_end)) {
      ++k;
      continue;
    }
    bool nodes = false, atomics = false;
    const std::span<const Item> inputs(st_.data() + base, in_end - base);
    if ((may_be_keyed(step) &&
         keyed_step(e, static_cast<std::uint32_t>(k), step, inputs, false, &step)) ||
        child_step_by_index(step, base, in_end, false) || step_once(step, base, in_end)) {
      nodes = st_.size() > in_end;
    } else {
      for (std::size_t i = base; i < in_end; ++i) {
        check_cancel();
        Focus g{st_[i], i - base + 1, size, true};
        std::size_t before = st_.size();
        eval(step, g);
        for (std::size_t j = before; j < st_.size(); ++j) {
          if (st_[j].is_node()) {
            nodes = true;
          } else {
            atomics = true;
          }
        }
      }
    }
    if (nodes && atomics) {
      raise("XPTY0018", "the last step of a path yields both nodes and atomic values");
    }
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(base),
              st_.begin() + static_cast<std::ptrdiff_t>(in_end));
    if (nodes) sort_nodes(base);
  }
}

namespace {

// A step whose predicates never look at positions: each candidate node passes or fails on its
// own, whatever the others are.
bool is_simple_step(const Expr& step) {
  if (step.kind != ExprKind::step) return false;
  for (const auto& p : step.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) return false;
  }
  return true;
}

// Steps after the first that only go down by child and attribute: from distinct nodes they
// reach distinct nodes, so a depth-first walk meets every node at most once.
bool is_downward_chain(const Expr& path) {
  if (path.kids.size() < 3) return false;
  for (std::size_t k = 1; k < path.kids.size(); ++k) {
    const Expr& step = *path.kids[k];
    if (!is_simple_step(step) || (step.axis != Axis::child && step.axis != Axis::attribute))
      return false;
  }
  return true;
}

}  // namespace

// Whether a downward chain of steps reaches any node, depth first, stopping at the first one:
// "/a/b/c/@d" as a condition then costs the nodes up to the first match instead of every node
// of every step (an assert that tests such a path on each of n lines is no longer n squared).
bool Machine::downward_any(const Expr& e, std::size_t base) {
  const std::size_t last = e.kids.size() - 1;
  for (std::size_t i = base; i < st_.size(); ++i) {
    if (!st_[i].is_node())
      raise("XPTY0019", "a path step is applied to a value that is not a node");
  }
  if (st_.size() == base) return false;
  if (auto found = downward_any_by_index(e, base)) {
    cut(base);
    return *found;
  }
  struct Level {
    std::size_t step;   // the step whose candidates these are
    std::size_t begin;  // candidates on the stack: [begin, end)
    std::size_t end;
    std::size_t next;
  };
  // One level per step; most chains are short enough for the frame.
  constexpr std::size_t kFrameLevels = 16;
  Level in_frame[kFrameLevels];
  std::vector<Level> on_heap;
  if (e.kids.size() > kFrameLevels) on_heap.resize(e.kids.size());
  Level* const levels = on_heap.empty() ? in_frame : on_heap.data();
  std::size_t depth = 0;
  levels[depth++] = {0, base, st_.size(), base};
  while (depth > 0) {
    check_cancel();
    Level& level = levels[depth - 1];
    if (level.next == level.end) {
      cut(level.begin);
      --depth;
      continue;
    }
    const std::size_t at = level.next++;
    const Item node = st_[at];
    if (level.step > 0) {
      const Expr& step = *e.kids[level.step];
      Focus g{node, at - level.begin + 1, level.end - level.begin, true};
      bool passes = true;
      for (const auto& p : step.kids) {
        if (!ebv(*p, g)) {
          passes = false;
          break;
        }
      }
      if (!passes) continue;
      if (level.step == last) {
        cut(base);
        return true;
      }
    }
    const Expr& next = *e.kids[level.step + 1];
    const std::size_t begin = st_.size();
    axis_nodes(*ItemAccess::doc(node), ItemAccess::id(node), next.axis, next.test,
               next.kids.empty() && level.step + 1 == last ? 1 : UINT64_MAX);
    levels[depth++] = {level.step + 1, begin, st_.size(), begin};
  }
  cut(base);
  return false;
}

namespace {

// The step of a downward chain tests one expanded name (of an element, or of an attribute for
// an attribute step).
bool names_one(const Expr& step) {
  if (step.test.match != NameMatch::exact) return false;
  return (step.axis == Axis::child && step.test.kind == KindTest::element) ||
         (step.axis == Axis::attribute && step.test.kind == KindTest::attribute);
}

}  // namespace

// downward_any() from the end: the nodes named by the last step are few, so each is followed
// up through the names of the steps before it to one of the start nodes [base, end). Applies
// to chains without predicates only (nothing there can raise an error or depend on the order
// of the walk); a chain that names an element found nowhere in the document is false at once
// when no predicate comes before that step. None when neither applies.
std::optional<bool> Machine::downward_any_by_index(const Expr& e, std::size_t base) {
  const std::size_t last = e.kids.size() - 1;
  const Document* d = ItemAccess::doc(st_[base]);
  for (std::size_t i = base; i < st_.size(); ++i) {
    if (ItemAccess::doc(st_[i]) != d) return std::nullopt;
  }
  auto named = [&](const Expr& step) -> std::span<const NodeId> {
    const std::uint32_t want = names_ptr_[step.test.name];
    if (want == kMissing) return {};
    return step.axis == Axis::attribute ? d->attributes_named(want) : d->elements_named(want);
  };
  bool predicates = false;
  for (std::size_t k = 1; k <= last; ++k) {
    const Expr& step = *e.kids[k];
    if (!names_one(step)) return std::nullopt;
    if (!predicates && named(step).empty()) return false;
    predicates |= !step.kids.empty();
  }
  if (predicates) return std::nullopt;
  const std::span<const NodeId> candidates = named(*e.kids[last]);
  const std::size_t starts = st_.size() - base;
  if (candidates.size() > std::max<std::size_t>(kIndexedChains, starts * kIndexedRatio))
    return std::nullopt;
  std::vector<NodeId> from;
  from.reserve(starts);
  for (std::size_t i = base; i < st_.size(); ++i) from.push_back(ItemAccess::id(st_[i]));
  std::sort(from.begin(), from.end());
  for (NodeId x : candidates) {
    check_cancel();
    NodeId at = d->parent(x);
    bool ok = true;
    for (std::size_t k = last - 1; k >= 1 && ok; --k) {
      const std::uint32_t want = names_ptr_[e.kids[k]->test.name];
      ok = at != kNoNode && d->kind(at) == NodeKind::element && d->name(at) == want;
      if (ok) at = d->parent(at);
    }
    if (ok && at != kNoNode && std::binary_search(from.begin(), from.end(), at)) return true;
  }
  return false;
}

// A relative chain of child and attribute steps by name without predicates, from a node
// (not(ram:ApplicableTradeTax/ram:CalculatedAmount) on every line): the few nodes of the last
// name in the whole document are followed up through the names of the steps before it to the
// focus. None when the chain is of another kind or its last name is common.
std::optional<bool> Machine::relative_chain_by_index(const Expr& e, const Focus& f) {
  if (e.kids[0]->kind != ExprKind::step || !f.present || !f.item.is_node()) return std::nullopt;
  for (const auto& k : e.kids) {
    if (k->kind != ExprKind::step || !names_one(*k) || !k->kids.empty()) return std::nullopt;
  }
  const Document& d = *ItemAccess::doc(f.item);
  auto named = [&](const Expr& step) -> std::span<const NodeId> {
    const std::uint32_t want = names_ptr_[step.test.name];
    if (want == kMissing) return {};
    return step.axis == Axis::attribute ? d.attributes_named(want) : d.elements_named(want);
  };
  const std::size_t last = e.kids.size() - 1;
  const std::span<const NodeId> candidates = named(*e.kids[last]);
  if (candidates.size() > kIndexedChains) return std::nullopt;
  const NodeId focus = ItemAccess::id(f.item);
  // Only nodes inside the focus's subtree can be reached from it.
  auto at = std::upper_bound(candidates.begin(), candidates.end(), focus);
  for (const NodeId stop = d.subtree_end(focus); at != candidates.end() && *at < stop; ++at) {
    NodeId up = *at;
    bool ok = true;
    for (std::size_t k = last; k >= 1 && ok; --k) {
      up = d.parent(up);
      ok = d.kind(up) == NodeKind::element && d.name(up) == names_ptr_[e.kids[k - 1]->test.name];
    }
    if (ok && d.parent(up) == focus) return true;
  }
  return false;
}

// Whether a path has any item (exists) or a true effective boolean value, without computing
// more of its last step than needed.
bool Machine::path_any(const Expr& e, const Focus& f, bool exists) {
  if (auto found = relative_chain_by_index(e, f)) return *found;
  std::size_t base = st_.size();
  eval(*e.kids[0], f);
  // A keyed last step has its index (below) instead of the walk.
  if (is_downward_chain(e) && !(may_be_keyed(*e.kids.back()) && keyed_plan_of(*e.kids.back())))
    return downward_any(e, base);
  std::size_t last = e.kids.size() - 1;
  for (std::size_t k = 1; k < last; ++k) {
    const Expr& step = *e.kids[k];
    std::size_t in_end = st_.size();
    std::uint64_t size = in_end - base;
    bool nodes = false, atomics = false;
    for (std::size_t i = base; i < in_end; ++i) {
      if (!st_[i].is_node())
        raise("XPTY0019", "a path step is applied to a value that is not a node");
    }
    const std::span<const Item> inputs(st_.data() + base, in_end - base);
    if ((may_be_keyed(step) &&
         keyed_step(e, static_cast<std::uint32_t>(k), step, inputs, false, &step)) ||
        child_step_by_index(step, base, in_end, false) || step_once(step, base, in_end)) {
      nodes = st_.size() > in_end;
    } else {
      for (std::size_t i = base; i < in_end; ++i) {
        check_cancel();
        Focus g{st_[i], i - base + 1, size, true};
        std::size_t before = st_.size();
        eval(step, g);
        for (std::size_t j = before; j < st_.size(); ++j)
          (st_[j].is_node() ? nodes : atomics) = true;
      }
    }
    if (nodes && atomics) raise("XPTY0018", "a path step yields both nodes and atomic values");
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(base),
              st_.begin() + static_cast<std::ptrdiff_t>(in_end));
    if (nodes) sort_nodes(base);
  }
  if (last == 0) {
    bool r = exists ? st_.size() > base : ebv_items(base, st_.size());
    cut(base);
    return r;
  }
  const Expr& step = *e.kids[last];
  std::size_t in_end = st_.size();
  std::uint64_t size = in_end - base;
  for (std::size_t i = base; i < in_end; ++i) {
    if (!st_[i].is_node())
      raise("XPTY0019", "a path step is applied to a value that is not a node");
  }
  if (may_be_keyed(step)) {
    if (auto r =
            keyed_step(e, static_cast<std::uint32_t>(last), step,
                       std::span<const Item>(st_.data() + base, in_end - base), true, nullptr)) {
      cut(base);
      return *r;
    }
  }
  if (child_step_by_index(step, base, in_end, true) || step_once(step, base, in_end)) {
    bool r = st_.size() > in_end;
    cut(base);
    return r;
  }
  bool atomics = false;
  for (std::size_t i = base; i < in_end; ++i) {
    check_cancel();
    Focus g{st_[i], i - base + 1, size, true};
    if (step.kind == ExprKind::step && !atomics) {
      if (step_any(step, g)) {
        cut(base);
        return true;
      }
      continue;
    }
    std::size_t before = st_.size();
    eval(step, g);
    for (std::size_t j = before; j < st_.size(); ++j) {
      if (st_[j].is_node()) {
        if (atomics)
          raise("XPTY0018", "the last step of a path yields both nodes and atomic values");
        cut(base);
        return true;
      }
      atomics = true;
    }
    if (exists && atomics) {
      cut(base);
      return true;
    }
  }
  bool r = false;
  if (atomics) r = exists || ebv_items(in_end, st_.size());
  cut(base);
  return r;
}

// A step that reads no more of its focus than the root ("//(/a | /b)" has such a step after
// "//") has one value for all input nodes of one document; when that value is made of nodes, it
// is the step's result (the union of equal node sets), found by one evaluation at the first
// input node instead of one per node. Pushes it and returns true; false (nothing pushed) when
// the inputs are of several documents or the value holds atomic values, which the step then
// gives once per node.
bool Machine::step_once(const Expr& step, std::size_t from, std::size_t to) {
  if (!step.root_focus || to - from < 2) return false;
  const Document* d = ItemAccess::doc(st_[from]);
  for (std::size_t i = from; i < to; ++i) {
    if (!st_[i].is_node() || ItemAccess::doc(st_[i]) != d) return false;
  }
  check_cancel();
  const Focus g{st_[from], 1, to - from, true};
  eval(step, g);
  for (std::size_t i = to; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      cut(to);
      return false;
    }
  }
  return true;
}

// "//(/a | /b)": a step that reads no more of its focus than the root, after a
// descendant-or-self step, has the same nodes whichever node of the descendants it starts
// from; the first of them is the start node itself, so the descendants are never listed.
// Replaces the nodes [from, to) by the result of both steps and returns true; false (nothing
// changed) when that does not apply or the value holds atomic values.
bool Machine::skip_to_root_step(const Expr& dos, const Expr& next, std::size_t from,
                                std::size_t to) {
  if (!next.root_focus || dos.kind != ExprKind::step || dos.axis != Axis::descendant_or_self ||
      dos.test.kind != KindTest::any || !dos.kids.empty() || to == from) {
    return false;
  }
  const Document* d = ItemAccess::doc(st_[from]);
  for (std::size_t i = from; i < to; ++i) {
    if (ItemAccess::doc(st_[i]) != d) return false;
  }
  check_cancel();
  const Focus g{st_[from], 1, 1, true};
  eval(next, g);
  for (std::size_t i = to; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      cut(to);
      return false;
    }
  }
  st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(from),
            st_.begin() + static_cast<std::ptrdiff_t>(to));
  sort_nodes(from);
  return true;
}

// A child step by name from many nodes, through the document's list of the elements of that
// name instead of a walk over every child of every node: `(cac:InvoiceLine | cac:CreditNoteLine)
// /cbc:UUID` on 60,000 lines looks at the few UUID elements only. It applies when the nodes
// [from, to) lie in one document in document order and none inside another: then the children
// found come grouped by parent, parents in input order, exactly as the step from each node in
// turn gives them, and each group gets the step's predicates as that step would. Pushes the
// result (with `any`, stops at the first node selected) and returns true; false when it does
// not apply (nothing pushed).
bool Machine::child_step_by_index(const Expr& step, std::size_t from, std::size_t to, bool any) {
  if (step.kind != ExprKind::step || step.axis != Axis::child ||
      step.test.kind != KindTest::element || step.test.match != NameMatch::exact) {
    return false;
  }
  const std::size_t n = to - from;
  if (n < kIndexedInputs) return false;
  const Document* d = ItemAccess::doc(st_[from]);
  for (std::size_t i = from; i < to; ++i) {
    if (!st_[i].is_node() || ItemAccess::doc(st_[i]) != d) return false;
    if (i > from && ItemAccess::id(st_[i]) < d->subtree_end(ItemAccess::id(st_[i - 1])))
      return false;  // out of order, repeated or nested
  }
  const std::uint32_t want = names_ptr_[step.test.name];
  if (want == kMissing) return true;  // no element of that name anywhere
  const std::span<const NodeId> named = d->elements_named(want);
  if (named.size() > n * kIndexedRatio) return false;  // the walk costs less
  const bool simple = is_simple_step(step);
  auto input = [&](std::size_t k) { return ItemAccess::id(st_[from + k]); };
  // The first input node at or after p, searched from k on (exponentially, then halving).
  auto seek = [&](std::size_t k, NodeId p) {
    std::size_t width = 1;
    while (k + width < n && input(k + width) < p) {
      k += width;
      width *= 2;
    }
    std::size_t lo = k, hi = std::min(n, k + width + 1);
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (input(mid) < p) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const NodeId stop = d->subtree_end(input(n - 1));
  auto at = std::upper_bound(named.begin(), named.end(), input(0));
  // The input node of the last child found: the parents of later children do not come before
  // it, since no input node lies inside another.
  std::size_t j = 0;

  if (simple && any) {
    // Node by node, stopping at the first that passes, as step_any does.
    for (; at != named.end() && *at < stop; ++at) {
      const NodeId p = d->parent(*at);
      if (p < input(j)) continue;
      const std::size_t k = seek(j, p);
      if (k == n || input(k) != p) continue;
      j = k;
      check_cancel();
      const Focus g{ItemAccess::node(d, *at), 1, 1, true};
      bool passes = true;
      for (const auto& pred : step.kids) {
        if (!ebv(*pred, g)) {
          passes = false;
          break;
        }
      }
      if (passes) {
        push(ItemAccess::node(d, *at));
        return true;
      }
    }
    return true;
  }

  // As eval() of the step from each node: one level deeper, errors located at the step.
  if (++depth_ > limits_.max_depth || frame_address() < stack_floor_) {
    --depth_;
    throw LocatedError{DynamicError{"XPDY0130", "the evaluation is nested too deeply (recursion?)"},
                       &step};
  }
  try {
    NodeId group_parent = kNoNode;
    std::size_t group = st_.size();
    auto finish_group = [&] {
      for (std::size_t k = 0; k < step.kids.size() && st_.size() > group; ++k)
        filter(group, *step.kids[k]);
    };
    bool found = false;
    for (; at != named.end() && *at < stop; ++at) {
      const NodeId p = d->parent(*at);
      if (p < input(j)) continue;
      const std::size_t k = seek(j, p);
      if (k == n || input(k) != p) continue;
      j = k;
      if (p != group_parent) {
        finish_group();
        if (any && st_.size() > group) {
          found = true;
          break;
        }
        check_cancel();
        group_parent = p;
        group = st_.size();
      }
      push(ItemAccess::node(d, *at));
    }
    if (!found) finish_group();
  } catch (DynamicError& err) {
    --depth_;
    throw LocatedError{std::move(err), &step};
  }
  --depth_;
  return true;
}

void Machine::eval_step(const Expr& e, const Focus& f) {
  if (!f.present)
    raise("XPDY0002", "the context item is absent, so a path step has nothing to start from");
  if (!f.item.is_node()) {
    raise("XPTY0020", "the context item of a path step is " +
                          std::string(type_name(f.item.type())) + ", not a node");
  }
  if (may_be_keyed(e) && keyed_step(e, 0, e, std::span<const Item>(&f.item, 1), false, nullptr))
    return;
  const Document& d = *ItemAccess::doc(f.item);
  NodeId n = ItemAccess::id(f.item);
  std::size_t s = st_.size();
  std::size_t first = 0;
  if (!e.kids.empty() && e.kids[0]->positional_int) {
    const Item v = e.kids[0]->value();
    first = 1;
    if (ItemAccess::big(v) || ItemAccess::small(v) < 1) {
      // No position is zero, negative or that large.
    } else {
      auto k = static_cast<std::uint64_t>(ItemAccess::small(v));
      axis_nodes(d, n, e.axis, e.test, k);
      if (st_.size() - s == k) {
        st_[s] = st_.back();
        cut(s + 1);
      } else {
        cut(s);
      }
    }
  } else {
    axis_nodes(d, n, e.axis, e.test, UINT64_MAX);
  }
  for (std::size_t i = first; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
  if (is_reverse(e.axis)) std::reverse(st_.begin() + static_cast<std::ptrdiff_t>(s), st_.end());
}

// Whether a step (or a name lookup) selects anything, stopping at the first node it selects
// when its predicates allow it.
bool Machine::step_any(const Expr& e, const Focus& f) {
  bool simple = true;
  for (const auto& p : e.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) simple = false;
  }
  std::size_t s = st_.size();
  if (!simple) {
    eval(e, f);
    bool r = st_.size() > s;
    cut(s);
    return r;
  }
  if (e.kind == ExprKind::step) {
    if (!f.present)
      raise("XPDY0002", "the context item is absent, so a path step has nothing to start from");
    if (!f.item.is_node()) raise("XPTY0020", "the context item of a path step is not a node");
    if (may_be_keyed(e)) {
      if (auto r = keyed_step(e, 0, e, std::span<const Item>(&f.item, 1), true, nullptr)) return *r;
    }
    const Document& d = *ItemAccess::doc(f.item);
    if (e.kids.empty() && e.axis == Axis::child && e.test.kind == KindTest::element) {
      // not(*), exists(ram:X): the list of element children answers without a node pushed.
      for (const Document::ElementChild& c : d.element_children(ItemAccess::id(f.item))) {
        if (e.test.match == NameMatch::exact ? c.name == names_ptr_[e.test.name]
                                             : name_matches(d, c.id, e.test.match, e.test.name))
          return true;
      }
      return false;
    }
    axis_nodes(d, ItemAccess::id(f.item), e.axis, e.test, e.kids.empty() ? 1 : UINT64_MAX);
  } else {
    if (may_be_keyed(e) && f.present && f.item.is_node()) {
      const Item root = ItemAccess::node(ItemAccess::doc(f.item), 0);
      if (auto r = keyed_step(e, 0, e, std::span<const Item>(&root, 1), true, nullptr)) return *r;
    }
    eval_name_lookup_nodes(e, f);
  }
  std::size_t end = st_.size();
  for (std::size_t i = s; i < end; ++i) {
    Focus g{st_[i], i - s + 1, end - s, true};
    bool all = true;
    for (const auto& p : e.kids) {
      if (!ebv(*p, g)) {
        all = false;
        break;
      }
    }
    if (all) {
      cut(s);
      return true;
    }
    check_cancel();
  }
  cut(s);
  return false;
}

std::span<const NodeId> Machine::name_lookup_ids(const Expr& e, const Focus& f) {
  if (!f.present) raise("XPDY0002", "the context item is absent, so \"//\" has no root");
  if (!f.item.is_node()) raise("XPTY0020", "the context item of \"//\" is not a node");
  const Document* d = ItemAccess::doc(f.item);
  std::uint32_t id = names_ptr_[e.test.name];
  if (id == kMissing) return {};
  return e.test.kind == KindTest::attribute ? d->attributes_named(id) : d->elements_named(id);
}

std::size_t Machine::name_lookup_size(const Expr& e, const Focus& f) {
  return name_lookup_ids(e, f).size();
}

void Machine::eval_name_lookup_nodes(const Expr& e, const Focus& f) {
  auto ids = name_lookup_ids(e, f);
  if (st_.size() + ids.size() > max_items_) too_many();
  const Document* d = ItemAccess::doc(f.item);
  for (NodeId n : ids) st_.push_back(ItemAccess::node(d, n));
}

void Machine::eval_name_lookup(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  if (!e.by_parent) {
    if (may_be_keyed(e) && f.present && f.item.is_node()) {
      const Item root = ItemAccess::node(ItemAccess::doc(f.item), 0);
      if (keyed_step(e, 0, e, std::span<const Item>(&root, 1), false, nullptr)) return;
    }
    eval_name_lookup_nodes(e, f);
    for (std::size_t i = 0; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
    return;
  }
  // //x[k]: the predicates see the x children of one parent at a time, parents in document
  // order, as the child step from every node would; the survivors then go in document order.
  auto ids = name_lookup_ids(e, f);
  const Document& d = *ItemAccess::doc(f.item);
  std::vector<NodeId> by_parent(ids.begin(), ids.end());
  std::stable_sort(by_parent.begin(), by_parent.end(),
                   [&](NodeId a, NodeId b) { return d.parent(a) < d.parent(b); });
  for (std::size_t i = 0; i < by_parent.size();) {
    check_cancel();
    const NodeId parent = d.parent(by_parent[i]);
    const std::size_t group = st_.size();
    for (; i < by_parent.size() && d.parent(by_parent[i]) == parent; ++i)
      push(ItemAccess::node(&d, by_parent[i]));
    for (std::size_t k = 0; k < e.kids.size() && st_.size() > group; ++k) filter(group, *e.kids[k]);
  }
  sort_nodes(s);
}

void Machine::eval_filter(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  const Expr& base = *e.kids[0];
  const Expr& first = *e.kids[1];
  if (base.kind == ExprKind::sequence && first.positional_int && !ItemAccess::big(first.value())) {
    // (a, b, c)[k]: the items after the k-th are never needed.
    std::int64_t k = ItemAccess::small(first.value());
    for (const auto& item : base.kids) {
      if (k >= 1 && st_.size() - s >= static_cast<std::uint64_t>(k)) break;
      eval(*item, f);
    }
  } else {
    eval(base, f);
  }
  for (std::size_t i = 1; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
}

void Machine::filter(std::size_t from, const Expr& pred) {
  std::size_t end = st_.size();
  std::uint64_t size = end - from;
  if (pred.positional_int) {
    const Item v = pred.value();
    if (!ItemAccess::big(v) && ItemAccess::small(v) >= 1 &&
        static_cast<std::uint64_t>(ItemAccess::small(v)) <= size) {
      st_[from] = st_[from + static_cast<std::size_t>(ItemAccess::small(v)) - 1];
      cut(from + 1);
    } else {
      cut(from);
    }
    return;
  }
  if (pred.name_conjuncts != 0 && size >= kNameMemoNodes) {
    filter_by_name(from, pred);
    return;
  }
  std::size_t w = from;
  for (std::size_t i = from; i < end; ++i) {
    check_cancel();
    Focus g{st_[i], i - from + 1, size, true};
    if (predicate_holds(pred, g)) st_[w++] = st_[i];
  }
  cut(w);
}

// filter() for a predicate whose leading conjuncts depend on the focus node's name only
// (//*[ends-with(name(), 'Amount') and ...]): their value is found once per element name and
// reused for the other elements of that name; the remaining conjuncts run for the elements
// that pass, left to right as "and" runs them. An error is never kept: the next element of
// that name raises it again.
void Machine::filter_by_name(std::size_t from, const Expr& pred) {
  const std::size_t end = st_.size();
  const std::uint64_t size = end - from;
  const bool conjunction = pred.kind == ExprKind::and_;
  const std::size_t named = conjunction ? pred.name_conjuncts : 1;
  const std::size_t parts = conjunction ? pred.kids.size() : 1;
  auto part = [&](std::size_t k) -> const Expr& { return conjunction ? *pred.kids[k] : pred; };
  const Document* d = st_[from].is_node() ? ItemAccess::doc(st_[from]) : nullptr;
  enum : std::int8_t { kUnknown = -1, kFalse = 0, kTrue = 1 };
  std::vector<std::int8_t> memo(d ? d->qname_count() : 0, kUnknown);
  std::size_t w = from;
  for (std::size_t i = from; i < end; ++i) {
    check_cancel();
    const Item node = st_[i];
    const Focus g{node, i - from + 1, size, true};
    std::int8_t* known = nullptr;
    if (d && node.is_node() && ItemAccess::doc(node) == d &&
        d->kind(ItemAccess::id(node)) == NodeKind::element) {
      known = &memo[d->qname(ItemAccess::id(node))];
    }
    bool holds;
    if (known && *known != kUnknown) {
      holds = *known == kTrue;
    } else {
      holds = true;
      for (std::size_t k = 0; k < named && holds; ++k) holds = ebv(part(k), g);
      if (known) *known = holds ? kTrue : kFalse;
    }
    for (std::size_t k = named; k < parts && holds; ++k) holds = ebv(part(k), g);
    if (holds) st_[w++] = node;
  }
  cut(w);
}

bool Machine::predicate_holds(const Expr& pred, const Focus& g) {
  if (pred.never_numeric) return ebv(pred, g);
  std::size_t s = st_.size();
  eval(pred, g);
  bool r;
  if (st_.size() - s == 1 && is_numeric(st_[s].type())) {
    r = selects_position(st_[s], g.position);
  } else {
    r = ebv_items(s, st_.size());
  }
  cut(s);
  return r;
}

bool Machine::name_matches(const Document& d, NodeId id, NameMatch m, std::uint32_t ref) const {
  switch (m) {
    case NameMatch::any:
      return true;
    case NameMatch::exact:
      return names_ptr_[ref] != kMissing && d.name(id) == names_ptr_[ref];
    case NameMatch::uri:
      return uris_ptr_[ref] != kMissing && d.names().name_uri(d.name(id)) == uris_ptr_[ref];
    case NameMatch::local:
      return locals_ptr_[ref] != kMissing && d.names().name_local(d.name(id)) == locals_ptr_[ref];
  }
  return false;
}

bool Machine::qname_matches(const Document& d, std::uint32_t qname, NameMatch m,
                            std::uint32_t ref) const {
  const NameId name = d.qname_name(qname);
  switch (m) {
    case NameMatch::any:
      return true;
    case NameMatch::exact:
      return names_ptr_[ref] != kMissing && name == names_ptr_[ref];
    case NameMatch::uri:
      return uris_ptr_[ref] != kMissing && d.names().name_uri(name) == uris_ptr_[ref];
    case NameMatch::local:
      return locals_ptr_[ref] != kMissing && d.names().name_local(name) == locals_ptr_[ref];
  }
  return false;
}

bool Machine::test_node(const Document& d, NodeId id, const NodeTest& t) const {
  NodeKind k = d.kind(id);
  switch (t.kind) {
    case KindTest::any:
      return true;
    case KindTest::element:
      return k == NodeKind::element && name_matches(d, id, t.match, t.name);
    case KindTest::attribute:
      return k == NodeKind::attribute && name_matches(d, id, t.match, t.name);
    case KindTest::text:
      return k == NodeKind::text;
    case KindTest::comment:
      return k == NodeKind::comment;
    case KindTest::processing_instruction:
      return k == NodeKind::processing_instruction &&
             (!t.has_pi_target || d.local_name(id) == prog_->name_refs[t.name].local);
    case KindTest::document: {
      if (k != NodeKind::document) return false;
      if (!t.document_element) return true;
      NodeId element = kNoNode;
      std::size_t elements = 0;
      for (NodeId c = d.first_child(id); c != kNoNode; c = d.next_sibling(c)) {
        if (d.kind(c) == NodeKind::element) {
          ++elements;
          element = c;
        } else if (d.kind(c) == NodeKind::text) {
          return false;
        }
      }
      return elements == 1 && name_matches(d, element, t.element_match, t.element_name);
    }
  }
  return false;
}

// The child elements of n with one expanded name (kMissing: none), at most `limit`.
void Machine::child_elements_named(const Document& d, NodeId n, std::uint32_t want,
                                   std::uint64_t limit) {
  // A name the document lacks is found at once, without a walk (most of the "not allowed
  // here" checks ask for such names on every line).
  if (want == kMissing || d.elements_named(want).empty()) return;
  std::uint64_t found = 0;
  // A node with many children has an index of them by name: the header elements of a
  // transaction with 300,000 line items are found without passing the items.
  if (auto indexed = d.children_named(n, want)) {
    for (NodeId c : *indexed) {
      push(ItemAccess::node(&d, c));
      if (++found >= limit) return;
    }
    return;
  }
  // Few children: their names lie side by side in the document's list of element children.
  for (const Document::ElementChild& c : d.element_children(n)) {
    if (c.name == want) {
      push(ItemAccess::node(&d, c.id));
      if (++found >= limit) return;
    }
  }
}

// The descendant elements of n with one expanded name, from the document's name index.
void Machine::descendants_named(const Document& d, NodeId n, std::uint32_t want,
                                std::uint64_t limit) {
  if (want == kMissing) return;
  std::uint64_t found = 0;
  NodeId end = d.subtree_end(n);
  auto ids = d.elements_named(want);
  auto it = std::upper_bound(ids.begin(), ids.end(), n);
  for (; it != ids.end() && *it < end; ++it) {
    push(ItemAccess::node(&d, *it));
    if (++found >= limit) return;
  }
}

void Machine::axis_nodes(const Document& d, NodeId n, Axis axis, const NodeTest& test,
                         std::uint64_t limit) {
  std::uint64_t found = 0;
  auto take = [&](NodeId id) {
    if (!test_node(d, id, test)) return true;
    push(ItemAccess::node(&d, id));
    return ++found < limit;
  };
  NodeKind nk = d.kind(n);
  switch (axis) {
    case Axis::self:
      take(n);
      return;
    case Axis::child:
      if (test.kind == KindTest::element && test.match == NameMatch::exact) {
        child_elements_named(d, n, names_ptr_[test.name], limit);
        return;
      }
      if (test.kind == KindTest::element) {
        // "*" and "p:*": the list of element children, without the text between them.
        for (const Document::ElementChild& c : d.element_children(n)) {
          if (!name_matches(d, c.id, test.match, test.name)) continue;
          push(ItemAccess::node(&d, c.id));
          if (++found >= limit) return;
        }
        return;
      }
      for (NodeId c = d.first_child(n), stop = d.subtree_end(n); c < stop; c = d.subtree_end(c)) {
        if (!take(c)) return;
      }
      return;
    case Axis::attribute:
      if (nk != NodeKind::element) return;
      for (NodeId a = d.attributes_begin(n), e = d.attributes_end(n); a < e; ++a) {
        if (!take(a)) return;
      }
      return;
    case Axis::descendant_or_self:
      if (!take(n)) return;
      if (nk == NodeKind::attribute) return;
      [[fallthrough]];
    case Axis::descendant: {
      if (nk != NodeKind::element && nk != NodeKind::document) return;
      NodeId end = d.subtree_end(n);
      if (test.kind == KindTest::element && test.match == NameMatch::exact) {
        descendants_named(d, n, names_ptr_[test.name], limit);
        return;
      }
      if (test.kind == KindTest::element) {
        // "//*" and "//p:*": which element names pass is decided once per name, not per node.
        std::vector<char> passes;
        if (test.match != NameMatch::any) {
          passes.resize(d.qname_count());
          for (std::uint32_t q = 0; q < passes.size(); ++q)
            passes[q] = qname_matches(d, q, test.match, test.name);
        }
        for (NodeId j = n + 1; j < end; ++j) {
          if ((j & 1023) == 0) check_cancel();
          if (d.kind(j) != NodeKind::element || (!passes.empty() && !passes[d.qname(j)])) continue;
          push(ItemAccess::node(&d, j));
          if (++found >= limit) return;
        }
        return;
      }
      for (NodeId j = n + 1; j < end; ++j) {
        if (d.kind(j) == NodeKind::attribute) continue;
        if ((j & 1023) == 0) check_cancel();
        if (!take(j)) return;
      }
      return;
    }
    case Axis::following_sibling:
      if (nk == NodeKind::attribute) return;
      for (NodeId c = d.next_sibling(n); c != kNoNode; c = d.next_sibling(c)) {
        if (!take(c)) return;
      }
      return;
    case Axis::following: {
      NodeId j = nk == NodeKind::attribute ? n + 1 : d.subtree_end(n);
      for (; j < d.node_count(); ++j) {
        if (d.kind(j) == NodeKind::attribute) continue;
        if ((j & 1023) == 0) check_cancel();
        if (!take(j)) return;
      }
      return;
    }
    case Axis::parent: {
      NodeId p = d.parent(n);
      if (p != kNoNode) take(p);
      return;
    }
    case Axis::ancestor_or_self:
      if (!take(n)) return;
      [[fallthrough]];
    case Axis::ancestor:
      if (test.kind == KindTest::element && test.match == NameMatch::exact) {
        ancestors_named(d, n, names_ptr_[test.name], limit - found);
        return;
      }
      for (NodeId p = d.parent(n); p != kNoNode; p = d.parent(p)) {
        if (!take(p)) return;
      }
      return;
    case Axis::preceding_sibling: {
      if (nk == NodeKind::attribute) return;
      NodeId p = d.parent(n);
      if (p == kNoNode) return;
      std::size_t s = st_.size();
      for (NodeId c = d.first_child(p); c != kNoNode && c != n; c = d.next_sibling(c)) {
        if (test_node(d, c, test)) push(ItemAccess::node(&d, c));
      }
      std::reverse(st_.begin() + static_cast<std::ptrdiff_t>(s), st_.end());
      if (st_.size() - s > limit) cut(s + limit);
      return;
    }
    case Axis::preceding: {
      NodeId ancestor = d.parent(n);
      for (NodeId j = n; j-- > 0;) {
        if (j == ancestor) {
          ancestor = d.parent(ancestor);
          continue;
        }
        if (d.kind(j) == NodeKind::attribute) continue;
        if ((j & 1023) == 0) check_cancel();
        if (!take(j)) return;
      }
      return;
    }
  }
}

void Machine::eval_union(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  for (const auto& k : e.kids) eval(*k, f);
  for (std::size_t i = s; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      raise("XPTY0004",
            "an operand of a union is " + std::string(type_name(st_[i].type())) + ", not a node");
    }
  }
  sort_nodes(s);
}

// --- atomization and scalar operators ---

std::string_view Machine::node_string(const Item& it) const {
  return ItemAccess::doc(it)->string_value(ItemAccess::id(it));
}

Item Machine::atomize_one(const Item& it) {
  if (it.is_node()) return ItemAccess::text(ItemType::untyped_atomic, node_string(it));
  if (it.is_function()) raise("FOTY0013", "a function item cannot be atomized");
  return it;
}

void Machine::atomize(std::size_t from) {
  for (std::size_t i = from; i < st_.size(); ++i) {
    if (!st_[i].is_atomic()) st_[i] = atomize_one(st_[i]);
  }
}

bool Machine::eval_atomic_opt(const Expr& e, const Focus& f, Item& out, const char* what) {
  std::size_t s = st_.size();
  eval(e, f);
  std::size_t n = st_.size() - s;
  if (n == 0) return false;
  if (n > 1) {
    cut(s);
    raise("XPTY0004", "a sequence of more than one item is not allowed as " + std::string(what));
  }
  out = atomize_one(st_[s]);
  cut(s);
  return true;
}

bool Machine::general_compare(const Expr& e, const Focus& f) {
  if (static_cast<CmpOp>(e.op) == CmpOp::eq &&
      (may_be_window(*e.kids[0]) || may_be_window(*e.kids[1]))) {
    if (auto r = window_compare(e, f)) return *r;
  }
  std::size_t a = st_.size();
  eval(*e.kids[0], f);
  atomize(a);
  std::size_t b = st_.size();
  if (b == a) {
    // An empty left side decides; the right side is not needed.
    return false;
  }
  eval(*e.kids[1], f);
  atomize(b);
  const bool r = compare_general(st_.data() + a, b - a, st_.data() + b, st_.size() - b,
                                 static_cast<CmpOp>(e.op), *store_);
  cut(a);
  return r;
}

void Machine::value_compare(const Expr& e, const Focus& f) {
  Item x, y;
  bool hx = eval_atomic_opt(*e.kids[0], f, x, "an operand of a value comparison");
  bool hy = eval_atomic_opt(*e.kids[1], f, y, "an operand of a value comparison");
  if (!hx || !hy) return;
  if (x.type() == ItemType::untyped_atomic)
    x = ItemAccess::text(ItemType::string, ItemAccess::str(x));
  if (y.type() == ItemType::untyped_atomic)
    y = ItemAccess::text(ItemType::string, ItemAccess::str(y));
  push(ItemAccess::boolean(compare_values(x, y, static_cast<CmpOp>(e.op))));
}

void Machine::eval_arith(const Expr& e, const Focus& f) {
  Item x, y;
  bool hx = eval_atomic_opt(*e.kids[0], f, x, "an arithmetic operand");
  bool hy = eval_atomic_opt(*e.kids[1], f, y, "an arithmetic operand");
  if (!hx || !hy) return;
  if (x.type() == ItemType::untyped_atomic) x = cast(x, AtomicType::double_, *store_);
  if (y.type() == ItemType::untyped_atomic) y = cast(y, AtomicType::double_, *store_);
  if (!is_numeric(x.type()) || !is_numeric(y.type())) {
    raise("XPTY0004", "arithmetic on " + std::string(type_name(x.type())) + " and " +
                          std::string(type_name(y.type())) + " is not defined");
  }
  push(arithmetic(x, y, static_cast<ArithOp>(e.op), *store_));
}

void Machine::eval_range(const Expr& e, const Focus& f) {
  Item x, y;
  bool hx = eval_atomic_opt(*e.kids[0], f, x, "an operand of \"to\"");
  bool hy = eval_atomic_opt(*e.kids[1], f, y, "an operand of \"to\"");
  if (!hx || !hy) return;
  if (x.type() == ItemType::untyped_atomic) x = cast(x, AtomicType::integer, *store_);
  if (y.type() == ItemType::untyped_atomic) y = cast(y, AtomicType::integer, *store_);
  if (x.type() != ItemType::integer || y.type() != ItemType::integer) {
    raise("XPTY0004", "the operands of \"to\" must be integers");
  }
  if (!ItemAccess::big(x) && !ItemAccess::big(y)) {
    std::int64_t a = ItemAccess::small(x), b = ItemAccess::small(y);
    if (a > b) return;
    auto count = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1;
    if (count > max_items_ - std::min<std::uint64_t>(max_items_, st_.size()) || count == 0)
      too_many();
    for (std::int64_t v = a;; ++v) {
      st_.push_back(ItemAccess::integer(v));
      if (v == b) break;
    }
    return;
  }
  BigInt a = to_big(x), b = to_big(y);
  if (a > b) return;
  if (b - a >= BigInt(max_items_)) too_many();
  for (BigInt v = a; v <= b; ++v) push(store_->integer(v));
}

void Machine::eval_cast(const Expr& e, const Focus& f, bool only_test) {
  std::size_t s = st_.size();
  eval(*e.kids[0], f);
  std::size_t n = st_.size() - s;
  if (only_test) {
    bool r = false;
    if (n == 0) {
      r = e.allow_empty;
    } else if (n == 1) {
      Item v = atomize_one(st_[s]);
      r = castable(v, e.atomic, *store_);
    }
    cut(s);
    push(ItemAccess::boolean(r));
    return;
  }
  if (n == 0) {
    if (e.allow_empty) return;
    raise("XPTY0004",
          "an empty sequence cannot be cast to " + std::string(atomic_type_name(e.atomic)));
  }
  if (n > 1) {
    cut(s);
    raise("XPTY0004", "a sequence of more than one item cannot be cast");
  }
  Item v = atomize_one(st_[s]);
  cut(s);
  push(cast(v, e.atomic, *store_));
  check_text();
}

bool Machine::instance_of(std::size_t from, const SequenceType& t) {
  std::size_t n = st_.size() - from;
  if (t.kind == SequenceType::Kind::empty) return n == 0;
  switch (t.occurrence) {
    case '1':
      if (n != 1) return false;
      break;
    case '?':
      if (n > 1) return false;
      break;
    case '+':
      if (n == 0) return false;
      break;
    default:
      break;
  }
  for (std::size_t i = from; i < st_.size(); ++i) {
    const Item& it = st_[i];
    switch (t.kind) {
      case SequenceType::Kind::item:
        break;
      case SequenceType::Kind::atomic:
        if (!derives_from(it.type(), t.atomic)) return false;
        break;
      case SequenceType::Kind::node:
        if (!it.is_node() || !test_node(*ItemAccess::doc(it), ItemAccess::id(it), t.node))
          return false;
        break;
      case SequenceType::Kind::function:
        if (!it.is_function()) return false;
        break;
      case SequenceType::Kind::empty:
        return false;
    }
  }
  return true;
}

const Regex& Machine::regex_for(const Expr& call, std::string_view pattern) {
  if (call.pattern() != CallInfo::kNoPattern) return *prog_->patterns[call.pattern()];
  auto it = regex_cache_.find(std::string(pattern));
  if (it != regex_cache_.end()) return *it->second;
  auto re = Regex::compile(pattern);
  if (!re) raise("FORX0002", "invalid regular expression: " + re.error());
  if (regex_cache_.size() > 256) regex_cache_.clear();
  auto [pos, _] = regex_cache_.emplace(std::string(pattern), std::move(re).value());
  return *pos->second;
}

}  // namespace xpath::detail
