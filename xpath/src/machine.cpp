/*
 * Evaluates a compiled program by walking its expression tree and collecting values on one shared
 * stack of items, st_. The run functions call begin() to reset stack, slots, arena and caches, and
 * then evaluate the root. An expression that needs the value of a kid notes the stack height,
 * evaluates the kid and cuts back to that height. Yes-or-no questions go through ebv() and
 * nonempty(), which avoid building values where they can. Variables live in slots counted from the
 * frame base fb_. Errors are thrown, given a place by eval() and turned into an Error by the run
 * functions.
 */
#include "machine.hpp"

#include <algorithm>
#include <cmath>

#include "base/white_space.hpp"
#include "builtins.hpp"
#include "compiler.hpp"
#include "functions.hpp"
#include "stack.hpp"

namespace xpath::detail {

namespace {

// What a result may point into. run() hangs one of these on the returned Sequence, so the items
// stay valid after the next run.
struct KeepAlive {
  std::shared_ptr<Arena> arena;
  std::shared_ptr<const Program> program;
  std::shared_ptr<Arena> kept;  // of the document cache, which results may point into
};

// Argument bounds of a function call kept in the frame (more arguments: on the heap).
constexpr std::size_t kFrameBounds = 9;

}  // namespace

// store_ is built on *arena_, so arena_ has to be declared before it in the class.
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
  // Clamped to 0, since the subtraction would wrap round when the limit exceeds the address.
  std::uintptr_t budget = here > limits_.max_stack_bytes ? here - limits_.max_stack_bytes : 0;
  stack_floor_ = std::max(stack_floor(), budget);
  st_.clear();
  fb_ = 0;
  // The outermost frame takes slots 0 to frame_size - 1; call_closure() puts further frames above
  // slot_top_. slots_ is not shrunk here, and old values may stay in it, so the state of a slot
  // decides whether they count.
  slot_top_ = program.frame_size;
  if (slots_.size() < slot_top_) slots_.resize(slot_top_);
  for (std::size_t i = 0; i < slot_top_; ++i) slots_[i].state = Slot::State::unbound;
  depth_ = 0;
  // A result still referring to the arena keeps it; start a fresh one then.
  if (arena_.use_count() > 1) {
    // store_ refers to the arena, so the two are replaced together.
    arena_ = std::make_shared<Arena>();
    store_ = std::make_unique<ValueStore>(*arena_);
  } else {
    arena_->reset();
  }
  focus = Focus();
  doc_table_ = nullptr;
  const Document* document = context ? context->document() : nullptr;
  cache_active_ = document != nullptr;
  // The address alone does not identify a document, as a new one may be allocated where an old one
  // was freed; the serial tells them apart.
  if (document && (document != cache_.document || document->serial() != cache_.serial)) {
    cache_.clear();
    // A new arena and not a reset one: earlier results may hold the old one through KeepAlive.
    cache_.arena = std::make_shared<Arena>();
    cache_.document = document;
    cache_.serial = document->serial();
    // kept_ pointed into the entries just cleared. Serial 0 makes the test below fetch them
    // afresh, which relies on no program having that serial.
    kept_program_ = 0;
    indexes_.clear();
  }
  if (!cache_active_ || program.kept_count == 0) {
    kept_ = nullptr;
  } else if (kept_program_ != program.serial || kept_ == nullptr) {
    kept_ = cache_.entries_of(program.serial, program.kept_count);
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
  // The ids of the program are valid for the document when both use the same name table, so
  // nothing has to be looked up.
  if (doc_table_ == program.names.get() || doc_table_ == nullptr) {
    names_ptr_ = program.name_ids;
    uris_ptr_ = program.uri_ids;
    locals_ptr_ = program.local_ids;
    return;
  }
  // The resolved ids are reused while program and table are the same and the table has not grown.
  // The two counts matter because a name that was kMissing may have been added since.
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

// Tree positions are bytes of the source text, so they go through char_offset() first. Without an
// expression the error keeps its default position.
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

// To be called inside a catch block: `throw;` raises the current exception again to sort it by
// type, and without one the process would end. Errors that carry no place are put on the root
// expression.
Error Machine::caught(const Program& program) const {
  try {
    throw;
  } catch (const LocatedError& e) {
    return to_error(e.error, e.at);
  } catch (const DynamicError& e) {
    return to_error(e, program.root);
  } catch (const std::bad_alloc&) {
    return to_error(DynamicError{"XPDY0130", "out of memory"}, program.root);
  } catch (const std::exception& e) {
    return to_error(DynamicError{"FOER0000", std::string("internal error: ") + e.what()},
                    program.root);
  }
}

base::Result<Sequence, Error> Machine::run(const std::shared_ptr<const Program>& program,
                                           const Node* context) {
  Focus f;
  try {
    begin(*program, context, f);
    eval(*program->root, f);
    std::vector<Item> items;
    // A large result takes over the stack's storage; a small one is copied, so the stack keeps its
    // capacity for the next run.
    if (st_.size() >= kMovedResultItems) {
      items = std::move(st_);
      st_ = std::vector<Item>();
    } else {
      items.assign(st_.begin(), st_.end());
      st_.clear();
    }
    // These references also tell the next begin() that the arena is in use, so it starts a new
    // one.
    auto keep = std::make_shared<KeepAlive>(KeepAlive{arena_, program, cache_.arena});
    return Sequence(std::move(items), std::shared_ptr<const void>(std::move(keep)));
  } catch (...) {
    return base::Err(caught(*program));
  }
}

base::Result<std::vector<NodeId>, Error> Machine::run_nodes(
    const std::shared_ptr<const Program>& program, Node context) {
  Focus f;
  try {
    begin(*program, &context, f);
    eval(*program->root, f);
    const Document* document = context.document();
    // Anything but a node of the context's own document is dropped from the result without an
    // error.
    auto ours = [&](const Item& it) { return it.is_node() && ItemAccess::doc(it) == document; };
    std::vector<NodeId> ids;
    ids.reserve(static_cast<std::size_t>(std::count_if(st_.begin(), st_.end(), ours)));
    for (const Item& it : st_) {
      if (ours(it)) ids.push_back(ItemAccess::id(it));
    }
    st_.clear();
    return ids;
  } catch (...) {
    return base::Err(caught(*program));
  }
}

void Machine::release_scratch() {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<Item>().swap(st_);
  for (Slot& sl : slots_) std::vector<Item>().swap(sl.values);
}

// Whether the program gives the same value at whichever node of `d` it is run. With paths that
// holds when dead_path() is true of each of them. names_ptr_ has to be resolved for this program
// and document already.
bool Machine::same_at_every_node(const Program& program, const Document& d) const {
  switch (program.focus_use) {
    case Program::FocusUse::none:
      return true;
    case Program::FocusUse::other:
      return false;
    case Program::FocusUse::paths:
      for (std::uint32_t path : program.focus_paths) {
        // A path is a node number. The root has number 0 and the nodes lie side by side, so
        // indexing from the root finds it.
        if (!dead_path(program.root[path], d, names_ptr_)) return false;
      }
      return true;
  }
  return false;
}

// Remembers answers that hold for a whole document. The first run on a document evaluates and
// records its answer; the second lets decide_constant() judge whether that answer holds
// throughout; if it does, the state is `known` and later runs return at once. A change of program
// or document starts over.
base::Result<bool, Error> Machine::run_boolean(const std::shared_ptr<const Program>& program,
                                               const Node* context) {
  using State = ConstantQuery::State;
  const Document* doc = context ? context->document() : nullptr;
  // A pending cancellation counts as not the same, so the run goes on to the evaluation instead of
  // answering from memory.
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
      constant_ = ConstantQuery{
          program->serial, doc->serial(),
          program->focus_use == Program::FocusUse::other ? State::varies : State::open, false,
          std::nullopt};
    } else if (same && constant_.state == State::recorded) {
      decide_constant(*program, *doc);
      if (constant_.state == State::known) {
        if (constant_.error) return base::Err(*constant_.error);
        return constant_.value;
      }
    }
    bool b = false;
    // ebv() has no error location of its own; evaluate through one guarded frame.
    try {
      b = ebv(*program->root, f);
    } catch (DynamicError& e) {
      throw LocatedError{std::move(e), program->root};
    }
    st_.clear();
    if (doc && constant_.state == State::open) {
      constant_.value = b;
      constant_.state = State::recorded;
    }
    return b;
  } catch (const LocatedError& e) {
    Error error = to_error(e.error, e.at);
    // Limits and cancellation belong to this evaluation, not to the query's value.
    if (doc && constant_.state == State::open && error.code != "XPDY0130" &&
        error.code != "FOER0000") {
      constant_.error = error;
      constant_.state = State::recorded;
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
  // A plain child step from a node nests nothing either: its children, without the dispatch.
  if (plain_child_step(e) && f.present && f.item.is_node() && depth_ < limits_.max_depth) {
    try {
      child_elements_named(*ItemAccess::doc(f.item), ItemAccess::id(f.item),
                           names_ptr_[e.test.name], UINT64_MAX);
    } catch (DynamicError& err) {
      throw LocatedError{std::move(err), &e};
    }
    return;
  }
  // Two limits: the count of nested evaluations, and the real stack, as frames differ in size. The
  // count is taken back here because the try below is not reached.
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
    // Gives the error the place of this expression. A LocatedError from a kid is not caught, so
    // the innermost place stands; depth_ is then left as it is and begin() resets it.
    --depth_;
    throw LocatedError{std::move(err), &e};
  }
  --depth_;
}

// Contract of the cases: the value is pushed on top of the stack, an empty value pushes nothing,
// and what a case pushed in between is gone when it returns.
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
      // The branch not chosen is not evaluated, so its errors do not surface.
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

// The order of the tests matters: a node in first place gives true however many items follow,
// while an atomic value followed by anything is an error. So (node, 1) is true and (1, node)
// raises.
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
      // A big number needs more than 64 bits, so it cannot be zero; small() is asked of the
      // others.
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

// The focus node when a string call (normalize-space(), normalize-space(.),
// normalize-space(string(.)) and the like) reads nothing but the context node's string value;
// null otherwise. A rule over every element asks this of millions of them, and the value is a
// slice of the tree's text: no call of fn:string and no item between.
const Item* Machine::focus_node_of_string(const Expr& call, const Focus& f) {
  if (!f.present || !f.item.is_node()) return nullptr;
  if (call.kids.empty()) return &f.item;
  if (call.kids.size() != 1) return nullptr;
  const Expr* arg = call.kids[0].get();
  // Unwraps one level of string() and no more: normalize-space(string(string(.))) yields null and
  // goes the general way.
  if (arg->kind == ExprKind::call && arg->function && arg->function->id == Fn::string) {
    if (arg->kids.empty()) return &f.item;
    if (arg->kids.size() != 1) return nullptr;
    arg = arg->kids[0].get();
  }
  return arg->kind == ExprKind::context_item ? &f.item : nullptr;
}

// Gives the boolean value that eval() followed by ebv_of() would give, but decides many kinds
// without pushing items. It sets no error location: a DynamicError raised here gets one from the
// eval() around it or from run_boolean().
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
          std::string_view text;
          if (const Item* node = focus_node_of_string(e, f)) {
            text = node_string(*node);
          } else {
            BuiltinCall call{*this, e, f};
            if (!call.focus_or_string(text)) return false;
          }
          return !base::is_all_xml_space(text);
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

// Asks whether there is an item, not what it is worth: the literal 0 is non-empty here though
// ebv() calls it false.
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
  // Fetched after force(), which may resize slots_ and move the slots.
  const Slot& sl = slot(e.slot);
  if (sl.values.size() == 1) {
    push(sl.values[0]);
    return;
  }
  if (st_.size() + sl.values.size() > max_items_) too_many();
  st_.insert(st_.end(), sl.values.begin(), sl.values.end());
}

// Computes a let value at its first use. Expression, focus and frame are copied out of the slot
// first, because eval() may call functions that resize slots_ and leave `sl` dangling; for the
// same reason the slot is looked up again afterwards.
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
      // Just notes what to evaluate: a variable that is not used costs nothing and raises no
      // error.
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
  // Over no items `every` is true and `some` false.
  bool result = e.kind == ExprKind::every_;
  // The items to bind are st_[s] to st_[t - 1], read by index because the stack may move while the
  // body runs. The slot is looked up anew each round for the same reason.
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
    // Removes the input from below the results. For `for $x in (1, 2) return ($x, $x)` the stack
    // goes from 1 2 over 1 2 1 1 2 2 to 1 1 2 2.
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
  // Capture k owns the values from bounds[k] up to bounds[k + 1]: two captures with 2 and 0 items
  // give the bounds 0, 2, 2.
  c->bounds.push_back(0);
  for (const Capture& cap : e.captures()) {
    // A closure copies values, so a let variable not yet computed has to be computed now; its slot
    // may be unbound or hold something else when the function is called.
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
  // Taking the function item off first lets the arguments start at s. The closure itself lies in
  // the arena and stays.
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
  // Argument k lies from bounds[k - 1] up to bounds[k]. With s = 0 the arguments 1 and (2, 3) give
  // 0, 1, 3.
  bounds[0] = s;
  for (std::size_t k = 1; k <= arity; ++k) {
    eval(*e.kids[k], f);
    bounds[k] = st_.size();
  }
  check_cancel();
  call_closure(*c, bounds, e);
}

// Expects the arguments on top of the stack, delimited by `b`, and leaves the result in their
// place, from b[0] on. The entries of `b` may be changed on the way.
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
    // coerce() works on everything from a height to the top, so the later arguments are set aside
    // while argument k is converted.
    std::vector<Item> tail(st_.begin() + static_cast<std::ptrdiff_t>(b[k + 1]), st_.end());
    cut(b[k + 1]);
    std::size_t before = st_.size();
    coerce(b[k], params[k].type, "a function argument");
    // coerce() replaces item by item, so the shift is 0 with it; the later bounds would follow if
    // a conversion changed the number of items.
    std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(st_.size()) - static_cast<std::ptrdiff_t>(before);
    st_.insert(st_.end(), tail.begin(), tail.end());
    for (std::size_t j = k + 1; j < count; ++j)
      b[j] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b[j]) + shift);
  }
  // The new frame starts above the slots in use, so the caller's variables stay bound through the
  // call. Resizing may move the slots, so no reference to one may be held across a call.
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
  // The slots have copies now, so the arguments can go and the body's result starts at base.
  cut(base);
  std::size_t saved = fb_;
  fb_ = new_fb;
  // A function body has no context item: an absent focus makes "." an error in it.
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
      // A parameter of type xs:integer turns untyped "5" into the integer 5, while one that
      // accepts untyped or any atomic value keeps it.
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

// Returns false for an empty value, and true with the one atomized item in `out`; more than one
// item is an error that names `what`. The general way leaves the stack as high as it was.
bool Machine::eval_atomic_opt(const Expr& e, const Focus& f, Item& out, const char* what) {
  // The operands of most arithmetic and casts: a literal, a bound variable, a child or an
  // attribute by name, taken without pushing them.
  if (e.kind == ExprKind::literal && st_.size() < max_items_) {
    out = e.value();
    return true;
  }
  if (e.kind == ExprKind::variable) {
    const Slot& sl = slot(e.slot);
    if (sl.state == Slot::State::ready && st_.size() + sl.values.size() <= max_items_) {
      if (sl.values.empty()) return false;
      if (sl.values.size() > 1) {
        raise("XPTY0004",
              "a sequence of more than one item is not allowed as " + std::string(what));
      }
      out = atomize_one(sl.values[0]);
      return true;
    }
  }
  if (plain_child_step(e)) {
    // No value means the shortcut does not apply, and the general way below decides.
    if (const std::optional<bool> one = plain_child_atomic(e, f, out, what)) return *one;
  } else if (plain_attribute_step(e)) {
    if (const std::optional<bool> one = plain_attribute_atomic(e, f, out, what)) return *one;
  }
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
  const Expr& right = *e.kids[1];
  if (right.kind == ExprKind::literal) {
    // Against a literal ("cbc:ID = 'S'"), the most common comparison: the literal is not
    // pushed, and the children of a plain child step are compared one by one as they are
    // found, in the order the general comparison takes them.
    const Item y = right.value();
    if (plain_child_step(*e.kids[0])) {
      if (const std::optional<bool> r = plain_child_compare(*e.kids[0], f, y, e)) return *r;
    }
    std::size_t a = st_.size();
    eval(*e.kids[0], f);
    atomize(a);
    const std::size_t b = st_.size();
    if (b == a) return false;
    // The plain way pushes the literal, and meets the item limit there.
    if (b < max_items_) {
      const bool r =
          compare_general(st_.data() + a, b - a, &y, 1, static_cast<CmpOp>(e.op), *store_);
      cut(a);
      return r;
    }
    // Reached when the stack is at its limit; pushing the literal is what reports it.
    eval(right, f);
    const bool r = compare_general(st_.data() + a, b - a, st_.data() + b, st_.size() - b,
                                   static_cast<CmpOp>(e.op), *store_);
    cut(a);
    return r;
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
  // Both operands have been evaluated by now, so an error in the right one is raised even if the
  // left is empty.
  if (!hx || !hy) return;
  // Untyped text is compared as a string here, so "1.0" and "1" differ; arithmetic reads it as a
  // double instead.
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
    // Counted in unsigned numbers, as b - a may exceed a signed one: 3 to 5 gives 3. Over the
    // whole 64-bit range the count wraps to 0, which the test below treats as too many.
    auto count = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1;
    // The min keeps the room left from wrapping below 0.
    if (count > max_items_ - std::min<std::uint64_t>(max_items_, st_.size()) || count == 0)
      too_many();
    for (std::int64_t v = a;; ++v) {
      st_.push_back(ItemAccess::integer(v));
      // Leaves before ++v, which would overflow when b is the largest 64-bit integer.
      if (v == b) break;
    }
    return;
  }
  BigInt a = to_big(x), b = to_big(y);
  if (a > b) return;
  // The count is b - a + 1, so >= is the test for more than max_items_: with a limit of 10, a
  // range of 10 numbers differs by 9 and passes.
  if (b - a >= BigInt(max_items_)) too_many();
  for (BigInt v = a; v <= b; ++v) push(store_->integer(v));
}

void Machine::eval_cast(const Expr& e, const Focus& f, bool only_test) {
  std::size_t s = st_.size();
  eval(*e.kids[0], f);
  std::size_t n = st_.size() - s;
  // The test answers false for more than one item, where the cast raises an error. Atomizing a
  // function item raises in both.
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
  // Any other mark, such as '*', puts no bound on the count. With no items to test, '?' and '*'
  // then give true.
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

// A literal pattern comes compiled with the program, by its number; any other is looked up by its
// text in a cache that outlives the run. A reference into the cache is good until a later call,
// which may clear it.
const Regex& Machine::regex_for(const Expr& call, std::string_view pattern) {
  if (call.pattern() != CallInfo::kNoPattern) return *prog_->patterns[call.pattern()];
  auto it = regex_cache_.find(std::string(pattern));
  if (it != regex_cache_.end()) return *it->second;
  // A text the build compiled is taken prepared; any other is compiled here, so that its
  // error is raised at once.
  std::shared_ptr<const Regex> re = Regex::known(pattern);
  if (re && !re->usable()) raise("FORX0002", "invalid regular expression: " + re->error());
  if (!re) {
    auto compiled = Regex::compile(pattern);
    if (!compiled) raise("FORX0002", "invalid regular expression: " + compiled.error());
    re = std::move(compiled).value();
  }
  // Cleared before the new entry goes in, so the regex returned is still held by the cache. It
  // happens once 257 entries are in it.
  if (regex_cache_.size() > 256) regex_cache_.clear();
  auto [pos, _] = regex_cache_.emplace(std::string(pattern), std::move(re));
  return *pos->second;
}

}  // namespace xpath::detail
