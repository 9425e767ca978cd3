// Static analysis: resolution while parsing, and the passes over the finished tree.
#include "analysis.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "atomic.hpp"
#include "compiler.hpp"
#include "functions.hpp"
#include "regex.hpp"

namespace xpath::detail::syntax {

namespace {

struct TypeName {
  std::string_view local;
  AtomicType type;
};
constexpr TypeName kAtomicTypes[] = {
    {"anyAtomicType", AtomicType::any_atomic},
    {"untypedAtomic", AtomicType::untyped_atomic},
    {"string", AtomicType::string},
    {"boolean", AtomicType::boolean},
    {"decimal", AtomicType::decimal},
    {"integer", AtomicType::integer},
    {"double", AtomicType::double_},
    {"date", AtomicType::date},
    {"NOTATION", AtomicType::notation},
};

[[noreturn]] void fail(const std::string& code, std::string message, std::uint32_t start,
                       std::uint32_t end) {
  throw StaticError{code, std::move(message), start, end};
}

// A literal pattern is translated and compiled once, with the query.
void prepare_pattern(Expr& call) {
  Fn id = call.function->id;
  if (id != Fn::matches && id != Fn::replace && id != Fn::tokenize) return;
  if (call.kids.size() < 2 || call.kids[1]->kind != ExprKind::literal ||
      call.kids[1]->value.type() != ItemType::string) {
    return;
  }
  auto re = Regex::compile(ItemAccess::str(call.kids[1]->value));
  if (!re)
    fail("FORX0002", "invalid regular expression: " + re.error(), call.kids[1]->start,
         call.kids[1]->end);
  call.regex = std::move(re).value();
}

}  // namespace

// --- names ---

std::uint32_t Program::name_ref(std::string_view uri, std::string_view local) {
  for (std::uint32_t i = 0; i < name_refs.size(); ++i) {
    if (name_refs[i].uri == uri && name_refs[i].local == local) return i;
  }
  NameTable& table = *names;
  if (new_names == NewNames::intern) {
    // Interned at once: the reference views the table's strings, which live as long as it.
    const StringId u = table.intern(uri);
    const StringId l = table.intern(local);
    name_refs.push_back({table.text(u), table.text(l)});
    uri_ids.push_back(u);
    local_ids.push_back(l);
    name_ids.push_back(table.intern_name(u, l));
  } else {
    // Only looked up: another thread may read the table meanwhile. A text the table lacks is
    // kept here, for the evaluator maps names by text on a document of another table.
    const std::optional<StringId> u = table.find(uri);
    const std::optional<StringId> l = table.find(local);
    const std::optional<NameId> n = u && l ? table.find_name(*u, *l) : std::nullopt;
    auto text_of = [&](const std::optional<StringId>& id, std::string_view s) {
      return id ? table.text(*id) : std::string_view(name_texts.emplace_back(s));
    };
    name_refs.push_back({text_of(u, uri), text_of(l, local)});
    uri_ids.push_back(u.value_or(kMissing));
    local_ids.push_back(l.value_or(kMissing));
    name_ids.push_back(n.value_or(kMissing));
  }
  return static_cast<std::uint32_t>(name_refs.size() - 1);
}

// --- resolution while parsing ---

Resolver::Resolver(const StaticContext& context, Program& program)
    : context_(context), program_(program) {
  frames_.emplace_back();
}

std::string Resolver::namespace_uri(std::string_view prefix, std::uint32_t start,
                                    std::uint32_t end) {
  auto uri = context_.namespace_uri(prefix);
  if (!uri)
    fail("XPST0081", "the prefix \"" + std::string(prefix) + "\" is not declared", start, end);
  return std::string(*uri);
}

const std::string& Resolver::default_element_namespace() const {
  return context_.default_element_namespace();
}

std::uint32_t Resolver::name_ref(const std::string& uri, std::string_view local) {
  return program_.name_ref(uri, local);
}

AtomicType Resolver::atomic_type(const Token& t) {
  std::string uri = t.prefix.empty() ? context_.default_element_namespace()
                                     : namespace_uri(t.prefix, t.start, t.end);
  if (uri == kXsNamespace) {
    for (const TypeName& n : kAtomicTypes) {
      if (n.local == t.local) return n.type;
    }
    fail("XPST0051", "the type " + std::string(t.text) + " is unknown or not supported", t.start,
         t.end);
  }
  fail("XPST0051", "the type " + std::string(t.text) + " is not an atomic type", t.start, t.end);
}

std::uint32_t Resolver::bind(const std::string& uri, std::string_view local) {
  Frame& f = frames_.back();
  std::uint32_t slot = f.next_slot++;
  f.vars.push_back({uri, std::string(local), slot});
  return slot;
}

std::size_t Resolver::scope_mark() const { return frames_.back().vars.size(); }

void Resolver::end_scope(std::size_t mark) { frames_.back().vars.resize(mark); }

bool Resolver::lookup(const std::string& uri, std::string_view local, std::uint32_t& slot) {
  return lookup_in(frames_.size() - 1, uri, local, slot);
}

bool Resolver::lookup_in(std::size_t f, const std::string& uri, std::string_view local,
                         std::uint32_t& slot) {
  Frame& frame = frames_[f];
  for (auto it = frame.vars.rbegin(); it != frame.vars.rend(); ++it) {
    if (it->uri == uri && it->local == local) {
      slot = it->slot;
      return true;
    }
  }
  for (const VarEntry& v : frame.captured) {
    if (v.uri == uri && v.local == local) {
      slot = v.slot;
      return true;
    }
  }
  if (f == 0) return false;
  std::uint32_t outer = 0;
  if (!lookup_in(f - 1, uri, local, outer)) return false;
  Frame& here = frames_[f];  // the recursive call may not move frames, but be safe
  slot = here.next_slot++;
  here.function->captures.push_back({outer, slot});
  here.captured.push_back(VarEntry{uri, std::string(local), slot});
  return true;
}

void Resolver::begin_function(Expr& function) {
  frames_.emplace_back();
  frames_.back().function = &function;
}

std::uint32_t Resolver::new_slot() { return frames_.back().next_slot++; }

void Resolver::declare(const std::string& uri, std::string_view local, std::uint32_t slot) {
  frames_.back().vars.push_back({uri, std::string(local), slot});
}

std::uint32_t Resolver::end_function() {
  std::uint32_t size = frames_.back().next_slot;
  frames_.pop_back();
  return size;
}

std::uint32_t Resolver::frame_size() const { return frames_.back().next_slot; }

void Resolver::resolve_call(Expr& call, const Token& t) {
  std::string uri =
      t.prefix.empty() ? std::string(kFnNamespace) : namespace_uri(t.prefix, t.start, t.end);
  const FunctionDef* def = nullptr;
  Lookup found = Lookup::unknown;
  if (uri == kFnNamespace || uri == kXsNamespace) {
    found = find_function(uri == kXsNamespace, t.local, call.kids.size(), def);
  }
  if (found == Lookup::wrong_arity) {
    fail("XPST0017",
         "the function " + std::string(t.text) + " does not take " +
             std::to_string(call.kids.size()) + " arguments",
         t.start, call.end);
  }
  if (found == Lookup::unknown) {
    fail("XPST0017", "unknown or unsupported function " + std::string(t.text), t.start, t.end);
  }
  call.function = def;
  if (def->id == Fn::constructor) {
    call.atomic = def->type;
    call.allow_empty = true;
  }
  prepare_pattern(call);
  prepare_words(call);
}

Item Resolver::string_literal(const std::string& text) {
  program_.strings.push_back(text);
  return ItemAccess::text(ItemType::string, program_.strings.back());
}

Item Resolver::integer_literal(const BigInt& b) {
  if (b >= INT64_MIN && b <= INT64_MAX) return ItemAccess::integer(static_cast<std::int64_t>(b));
  program_.ints.push_back(b);
  return ItemAccess::big_integer(&program_.ints.back());
}

Item Resolver::decimal_literal(Decimal d) {
  if (d.coef >= INT64_MIN && d.coef <= INT64_MAX && d.scale <= 18) {
    return ItemAccess::decimal(static_cast<std::int64_t>(d.coef),
                               static_cast<std::uint32_t>(d.scale));
  }
  program_.decimals.push_back(std::move(d));
  return ItemAccess::big_decimal(&program_.decimals.back());
}

bool Resolver::fold_negation(Expr& e) {
  Item& v = e.value;
  switch (v.type()) {
    case ItemType::integer:
      if (!ItemAccess::big(v) && ItemAccess::small(v) != INT64_MIN) {
        v = ItemAccess::integer(-ItemAccess::small(v));
      } else {
        BigInt b = ItemAccess::big(v) ? ItemAccess::big_int(v) : BigInt(ItemAccess::small(v));
        v = integer_literal(-b);
      }
      return true;
    case ItemType::decimal:
      if (!ItemAccess::big(v)) {
        v = ItemAccess::decimal(-ItemAccess::small(v), ItemAccess::scale(v));
      } else {
        v = decimal_literal(negate(ItemAccess::big_dec(v)));
      }
      return true;
    case ItemType::double_:
      v = ItemAccess::dbl(-ItemAccess::dbl_of(v));
      return true;
    default:
      return false;
  }
}

// --- the passes after parsing ---

namespace {

bool is_integer_literal(const Expr& e) {
  return e.kind == ExprKind::literal && e.value.type() == ItemType::integer;
}

bool never_numeric_type(AtomicType t) {
  return t == AtomicType::string || t == AtomicType::boolean || t == AtomicType::date ||
         t == AtomicType::untyped_atomic;
}

// Marks what depends on the focus, bottom-up, and which predicates can never select by
// position.
class FocusAnalysis {
 public:
  explicit FocusAnalysis(Expr& root) { collect_lets(root, nullptr); }

  // Returns whether e reads the outer focus; `frame` is the inline function whose body e is
  // in (null: the query's own frame).
  bool analyse(Expr& e, const Expr* frame) {
    bool uses = false;
    switch (e.kind) {
      case ExprKind::context_item:
      case ExprKind::root:
      case ExprKind::step:
        uses = true;
        for (auto& k : e.kids) analyse(*k, frame);  // predicates have their own focus
        for (auto& k : e.kids) mark_predicate(*k, frame);
        break;
      case ExprKind::path:
        uses = analyse(*e.kids[0], frame);
        for (std::size_t i = 1; i < e.kids.size(); ++i) analyse(*e.kids[i], frame);
        break;
      case ExprKind::filter:
        uses = analyse(*e.kids[0], frame);
        for (std::size_t i = 1; i < e.kids.size(); ++i) {
          analyse(*e.kids[i], frame);
          mark_predicate(*e.kids[i], frame);
        }
        break;
      case ExprKind::inline_function:
        analyse(*e.kids[0], &e);
        uses = false;
        break;
      case ExprKind::call:
        for (auto& k : e.kids) uses |= analyse(*k, frame);
        if (e.kids.empty() && e.function->focus_without_args) uses = true;
        if (e.function->id == Fn::position || e.function->id == Fn::last) uses = true;
        break;
      default:
        for (auto& k : e.kids) uses |= analyse(*k, frame);
        break;
    }
    e.uses_focus = uses;
    return uses;
  }

 private:
  using Key = std::pair<const Expr*, std::uint32_t>;  // frame and slot

  // Every let binding by frame and slot: a slot is bound by one binding only.
  void collect_lets(const Expr& e, const Expr* frame) {
    if (e.kind == ExprKind::let_) lets_[{frame, e.slot}] = e.kids[0].get();
    const Expr* inner = e.kind == ExprKind::inline_function ? &e : frame;
    for (const auto& k : e.kids) collect_lets(*k, inner);
  }

  void mark_predicate(Expr& p, const Expr* frame) {
    p.positional_int = is_integer_literal(p);
    p.never_numeric = never_numeric(p, frame);
    if (!p.never_numeric) return;
    if (p.kind == ExprKind::and_) {
      std::uint32_t k = 0;
      while (k < p.kids.size() && name_only(*p.kids[k], true)) ++k;
      p.name_conjuncts = k;
    } else if (name_only(p, true)) {
      p.name_conjuncts = 1;
    }
  }

  // Whether e, evaluated at a focus, depends on nothing but the kind and the name (prefix
  // included) of the focus node: ends-with(name(), 'Amount'), not(self::ram:TaxTotalAmount).
  // `test`: only the effective boolean value of e counts (a self step is then a name test).
  static bool name_only(const Expr& e, bool test) {
    switch (e.kind) {
      case ExprKind::literal:
      case ExprKind::empty:
        return true;
      case ExprKind::step:
        return test && e.axis == Axis::self && e.kids.empty();
      case ExprKind::and_:
      case ExprKind::or_:
        for (const auto& k : e.kids) {
          if (!name_only(*k, true)) return false;
        }
        return true;
      case ExprKind::if_:
        return name_only(*e.kids[0], true) && name_only(*e.kids[1], test) &&
               name_only(*e.kids[2], test);
      case ExprKind::general_cmp:
      case ExprKind::value_cmp:
      case ExprKind::arith:
      case ExprKind::negate:
      case ExprKind::unary_plus:
      case ExprKind::sequence:
      case ExprKind::cast_as:
      case ExprKind::castable_as:
      case ExprKind::instance_of:
        for (const auto& k : e.kids) {
          if (!name_only(*k, false)) return false;
        }
        return true;
      case ExprKind::call: {
        const Fn id = e.function->id;
        if (e.kids.empty()) {
          return id == Fn::name || id == Fn::local_name || id == Fn::true_ || id == Fn::false_;
        }
        if ((id == Fn::name || id == Fn::local_name) && e.kids[0]->kind == ExprKind::context_item)
          return true;
        const bool arg_test =
            id == Fn::not_ || id == Fn::boolean || id == Fn::exists || id == Fn::empty;
        for (const auto& k : e.kids) {
          if (!name_only(*k, arg_test)) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // Expressions whose value can never be a single number, so that a predicate of them is
  // never positional; a variable bound by let has the kind of its value ($isExtension).
  bool never_numeric(const Expr& e, const Expr* frame) const {
    switch (e.kind) {
      case ExprKind::or_:
      case ExprKind::and_:
      case ExprKind::general_cmp:
      case ExprKind::value_cmp:
      case ExprKind::instance_of:
      case ExprKind::castable_as:
      case ExprKind::union_:
      case ExprKind::step:
      case ExprKind::root:
      case ExprKind::name_lookup:
      case ExprKind::some_:
      case ExprKind::every_:
      case ExprKind::empty:
      case ExprKind::inline_function:
        return true;
      case ExprKind::path:
        return e.kids.back()->kind == ExprKind::step;
      case ExprKind::literal:
        return e.value.type() == ItemType::string || e.value.type() == ItemType::boolean;
      case ExprKind::cast_as:
        return never_numeric_type(e.atomic);
      case ExprKind::variable: {
        auto it = lets_.find({frame, e.slot});
        return it != lets_.end() && never_numeric(*it->second, frame);
      }
      case ExprKind::let_:
        return never_numeric(*e.kids[1], frame);
      case ExprKind::if_:
        return never_numeric(*e.kids[1], frame) && never_numeric(*e.kids[2], frame);
      case ExprKind::filter:
        return never_numeric(*e.kids[0], frame);
      case ExprKind::sequence:
        for (const auto& k : e.kids) {
          if (!never_numeric(*k, frame)) return false;
        }
        return true;
      case ExprKind::call:
        switch (e.function->id) {
          case Fn::not_:
          case Fn::boolean:
          case Fn::exists:
          case Fn::empty:
          case Fn::true_:
          case Fn::false_:
          case Fn::contains:
          case Fn::starts_with:
          case Fn::ends_with:
          case Fn::matches:
          case Fn::string:
          case Fn::normalize_space:
          case Fn::upper_case:
          case Fn::concat:
          case Fn::substring:
          case Fn::substring_after:
          case Fn::substring_before:
          case Fn::translate:
          case Fn::name:
          case Fn::local_name:
          case Fn::string_join:
          case Fn::tokenize:
          case Fn::replace:
          case Fn::path:
          case Fn::codepoints_to_string:
            return true;
          case Fn::constructor:
            return never_numeric_type(e.atomic);
          default:
            return false;
        }
      default:
        return false;
    }
  }

  std::map<Key, const Expr*> lets_;
};

// Whether e calls fn (position or last) for the focus it is evaluated with.
bool calls_at_focus(const Expr& e, Fn fn) {
  if (e.kind == ExprKind::call && e.function->id == fn) return true;
  switch (e.kind) {
    case ExprKind::step:
    case ExprKind::inline_function:
      return false;  // own focus inside
    case ExprKind::path:
    case ExprKind::filter:
      return calls_at_focus(*e.kids[0], fn);
    default:
      for (const auto& k : e.kids) {
        if (calls_at_focus(*k, fn)) return true;
      }
      return false;
  }
}

void mark_last(Expr& e) {
  if (e.kind == ExprKind::step || e.kind == ExprKind::filter) {
    std::size_t first = e.kind == ExprKind::filter ? 1 : 0;
    for (std::size_t i = first; i < e.kids.size(); ++i) {
      e.kids[i]->uses_last = calls_at_focus(*e.kids[i], Fn::last);
      e.kids[i]->uses_position = calls_at_focus(*e.kids[i], Fn::position);
    }
  }
  for (auto& k : e.kids) mark_last(*k);
}

std::uint32_t depth_of(const Expr& root) {
  // Iterative: the tree may be deep before it is refused.
  std::uint32_t best = 0;
  std::vector<std::pair<const Expr*, std::uint32_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [e, d] = todo.back();
    todo.pop_back();
    best = std::max(best, d);
    for (const auto& k : e->kids) todo.emplace_back(k.get(), d + 1);
  }
  return best;
}

// //name and //@name from the root: a lookup in the document's name index.
bool from_all_nodes(const Expr& e) {
  if (e.kind != ExprKind::path || e.kids.size() < 3 || e.kids[0]->kind != ExprKind::root)
    return false;
  const Expr& dos = *e.kids[1];
  return dos.kind == ExprKind::step && dos.axis == Axis::descendant_or_self &&
         dos.test.kind == KindTest::any && dos.kids.empty();
}

void rewrite_name_lookups(Expr& e);

// The rule runner asks for //(A | B) and //(A/B): a path or union in parentheses after "//".
// Paths compose associatively and a step distributes over a union of node sequences, so these
// are //A/B and //A | //B, which the name index can answer.
void flatten_descendant_paths(Expr& e) {
  while (from_all_nodes(e) && e.kids[2]->kind == ExprKind::path &&
         e.kids[2]->kids[0]->kind == ExprKind::step && e.kids[2]->kids[0]->axis == Axis::child) {
    std::unique_ptr<Expr> inner = std::move(e.kids[2]);
    std::vector<std::unique_ptr<Expr>> kids;
    kids.push_back(std::move(e.kids[0]));
    kids.push_back(std::move(e.kids[1]));
    for (auto& k : inner->kids) kids.push_back(std::move(k));
    for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
    e.kids = std::move(kids);
  }
  if (!from_all_nodes(e) || e.kids[2]->kind != ExprKind::union_) return;
  auto alternatives = std::move(e.kids[2]->kids);
  auto u = std::make_unique<Expr>();
  u->kind = ExprKind::union_;
  u->start = e.start;
  u->end = e.kids[2]->end;
  u->uses_focus = true;
  for (auto& alt : alternatives) {
    auto path = std::make_unique<Expr>();
    path->kind = ExprKind::path;
    path->start = e.start;
    path->end = alt->end;
    path->uses_focus = true;
    auto root = std::make_unique<Expr>();
    root->kind = ExprKind::root;
    root->start = e.kids[0]->start;
    root->end = e.kids[0]->end;
    root->uses_focus = true;
    auto dos = std::make_unique<Expr>();
    dos->kind = ExprKind::step;
    dos->axis = Axis::descendant_or_self;
    dos->test.kind = KindTest::any;
    dos->start = e.kids[1]->start;
    dos->end = e.kids[1]->end;
    dos->uses_focus = true;
    path->kids.push_back(std::move(root));
    path->kids.push_back(std::move(dos));
    path->kids.push_back(std::move(alt));
    rewrite_name_lookups(*path);
    u->kids.push_back(std::move(path));
  }
  // The steps after the union apply to the union's nodes: (//A | //B)/rest.
  if (e.kids.size() == 3) {
    e = std::move(*u);
    return;
  }
  std::vector<std::unique_ptr<Expr>> kids;
  kids.push_back(std::move(u));
  for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
  e.kids = std::move(kids);
}

void rewrite_name_lookups(Expr& e) {
  for (auto& k : e.kids) rewrite_name_lookups(*k);
  flatten_descendant_paths(e);
  if (e.kind != ExprKind::path || e.kids.size() < 3) return;
  if (e.kids[0]->kind != ExprKind::root) return;
  Expr& dos = *e.kids[1];
  Expr& step = *e.kids[2];
  if (dos.kind != ExprKind::step || dos.axis != Axis::descendant_or_self ||
      dos.test.kind != KindTest::any || !dos.kids.empty()) {
    return;
  }
  bool element = step.axis == Axis::child && step.test.kind == KindTest::element;
  bool attribute = step.axis == Axis::attribute && step.test.kind == KindTest::attribute;
  if (step.kind != ExprKind::step || !(element || attribute)) return;
  // Predicates that can be positional count per parent, not per document: the lookup then
  // takes the nodes of one parent at a time.
  bool by_parent = false;
  for (const auto& p : step.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) by_parent = true;
  }
  if (step.test.match != NameMatch::exact) {
    if (by_parent) return;
    // //* and //p:* : one scan of the document instead of a child step from every node.
    if (!element) return;
    std::unique_ptr<Expr> root = std::move(e.kids[0]);
    std::unique_ptr<Expr> scan = std::move(e.kids[2]);
    scan->axis = Axis::descendant;
    std::vector<std::unique_ptr<Expr>> kids;
    kids.push_back(std::move(root));
    kids.push_back(std::move(scan));
    for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
    e.kids = std::move(kids);
    return;
  }
  auto lookup = std::make_unique<Expr>();
  lookup->kind = ExprKind::name_lookup;
  lookup->start = e.kids[0]->start;
  lookup->end = step.end;
  lookup->test = step.test;
  lookup->by_parent = by_parent;
  lookup->uses_focus = true;
  lookup->kids = std::move(step.kids);
  std::vector<std::unique_ptr<Expr>> rest;
  rest.push_back(std::move(lookup));
  for (std::size_t i = 3; i < e.kids.size(); ++i) rest.push_back(std::move(e.kids[i]));
  e.kids = std::move(rest);
  if (e.kids.size() == 1) {
    std::unique_ptr<Expr> only = std::move(e.kids[0]);
    e = std::move(*only);
  }
}

// What an expression's value depends on besides the document.
struct Dependence {
  bool focus = false;     // the context item, position or size (the root of "/" aside)
  bool bindings = false;  // variables bound per item (for, some, every), or to functions
  bool any() const { return focus || bindings; }
};

// Finds the largest subexpressions whose value depends on the document only and marks them
// per_document. Inline function bodies are left alone: they depend on their parameters.
class PerDocumentMarker {
 public:
  explicit PerDocumentMarker(std::uint32_t slots) : constant_(slots, false) {}

  Dependence visit(Expr& e) {
    // Whether each kid depends on more than the document; in the frame for the few kids
    // that most expressions have.
    constexpr std::size_t kFrameKids = 8;
    bool in_frame[kFrameKids];
    std::unique_ptr<bool[]> on_heap;
    bool* flags = in_frame;
    if (e.kids.size() > kFrameKids) {
      on_heap = std::make_unique<bool[]>(e.kids.size());
      flags = on_heap.get();
    }
    auto kid_depends = [flags](std::size_t i) -> bool& { return flags[i]; };
    for (std::size_t i = 0; i < e.kids.size(); ++i) kid_depends(i) = true;
    Dependence d = depends(e, kid_depends);
    if (!d.any()) return d;
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
      if (!kid_depends(i) && worth_keeping(*e.kids[i])) e.kids[i]->per_document = true;
    }
    return d;
  }

  void mark_root(Expr& root) {
    if (!visit(root).any() && worth_keeping(root)) root.per_document = true;
  }

 private:
  // Values that cost nothing to compute again, or would cost more to copy than to find.
  static bool worth_keeping(const Expr& e) {
    switch (e.kind) {
      case ExprKind::literal:
      case ExprKind::empty:
      case ExprKind::variable:
      case ExprKind::root:
      case ExprKind::context_item:
        return false;
      case ExprKind::name_lookup:
        return !e.kids.empty();
      default:
        return true;
    }
  }

  template <typename KidDepends>
  Dependence depends(Expr& e, KidDepends& kid_depends) {
    Dependence d;
    auto join = [&](std::size_t i) {
      Dependence kd = visit(*e.kids[i]);
      kid_depends(i) = kd.any();
      return kd;
    };
    switch (e.kind) {
      case ExprKind::literal:
      case ExprKind::empty:
      case ExprKind::root:
        return d;
      case ExprKind::context_item:
        d.focus = true;
        return d;
      case ExprKind::variable:
        d.bindings = e.slot >= constant_.size() || !constant_[e.slot];
        return d;
      case ExprKind::inline_function:
        // A function item is no value to keep, and its body reads its parameters.
        d.focus = d.bindings = true;
        return d;
      case ExprKind::step:
      case ExprKind::name_lookup:
      case ExprKind::path:
      case ExprKind::filter: {
        // Predicates and later steps have a focus of their own; what else they read counts.
        d.focus = e.kind == ExprKind::step;
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
          Dependence kd = join(i);
          bool own_focus = e.kind == ExprKind::step || e.kind == ExprKind::name_lookup || i > 0;
          if (!own_focus) d.focus |= kd.focus;
          d.bindings |= kd.bindings;
          if (e.kind == ExprKind::path && i > 0) e.kids[i]->root_focus = !kd.focus;
        }
        return d;
      }
      case ExprKind::let_: {
        Dependence value = join(0);
        if (e.slot < constant_.size()) {
          constant_[e.slot] = !value.any() && e.kids[0]->kind != ExprKind::inline_function;
        }
        return join(1);
      }
      case ExprKind::for_:
      case ExprKind::some_:
      case ExprKind::every_: {
        if (e.slot < constant_.size()) constant_[e.slot] = false;
        Dependence seq = join(0);
        Dependence body = join(1);
        d.focus = seq.focus || body.focus;
        d.bindings = seq.bindings || body.bindings;
        return d;
      }
      case ExprKind::call:
        if ((e.kids.empty() && e.function->focus_without_args) || e.function->id == Fn::position ||
            e.function->id == Fn::last) {
          d.focus = true;
        }
        break;
      default:
        break;
    }
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
      Dependence kd = join(i);
      d.focus |= kd.focus;
      d.bindings |= kd.bindings;
    }
    return d;
  }

  std::vector<bool> constant_;  // per slot of the top frame: bound to a per-document value
};

// Finds how a query's value depends on the context node (Program::focus_use). A let binding
// that depends on the focus makes its variable depend the same way.
class FocusPathFinder {
 public:
  using Use = Program::FocusUse;

  explicit FocusPathFinder(Program& program) : program_(program) {}

  void run() {
    std::vector<const Expr*> paths;
    bool other = !visit(*program_.root, paths);
    program_.focus_use = other ? Use::other : paths.empty() ? Use::none : Use::paths;
    if (!other) program_.focus_paths = std::move(paths);
  }

 private:
  struct Binding {
    bool other = false;
    std::vector<const Expr*> paths;
  };

  static bool relative_path(const Expr& e) {
    if (e.kind == ExprKind::step) return true;
    if (e.kind != ExprKind::path) return false;
    ExprKind first = e.kids[0]->kind;
    return first == ExprKind::step || first == ExprKind::context_item;
  }

  // Adds the paths through which e reads the focus of its evaluation; false when e reads it
  // some other way.
  bool visit(const Expr& e, std::vector<const Expr*>& paths) {
    switch (e.kind) {
      case ExprKind::literal:
      case ExprKind::empty:
      case ExprKind::root:
      case ExprKind::name_lookup:
        return predicates_constant(e);
      case ExprKind::context_item:
        return false;
      case ExprKind::step:
        paths.push_back(&e);
        return true;
      case ExprKind::path:
        if (relative_path(e)) {
          paths.push_back(&e);
          return true;
        }
        // Later steps have a focus of their own: what they read besides it counts.
        if (!visit(*e.kids[0], paths)) return false;
        for (std::size_t i = 1; i < e.kids.size(); ++i) {
          if (reads_variable(*e.kids[i])) return false;
        }
        return true;
      case ExprKind::filter:
        if (!visit(*e.kids[0], paths)) return false;
        for (std::size_t i = 1; i < e.kids.size(); ++i) {
          if (reads_variable(*e.kids[i])) return false;
        }
        return true;
      case ExprKind::variable: {
        auto it = bindings_.find(e.slot);
        if (it == bindings_.end()) return true;  // bound per item by for, some or every
        if (it->second.other) return false;
        paths.insert(paths.end(), it->second.paths.begin(), it->second.paths.end());
        return true;
      }
      case ExprKind::let_: {
        Binding b;
        b.other = !visit(*e.kids[0], b.paths);
        bindings_[e.slot] = std::move(b);
        return visit(*e.kids[1], paths);
      }
      case ExprKind::inline_function:
        // No focus inside; what it captures counts.
        for (const Capture& c : e.captures) {
          auto it = bindings_.find(c.outer_slot);
          if (it == bindings_.end()) continue;
          if (it->second.other) return false;
          paths.insert(paths.end(), it->second.paths.begin(), it->second.paths.end());
        }
        return true;
      case ExprKind::call:
        if (e.kids.empty() && e.function->focus_without_args) return false;
        break;
      default:
        break;
    }
    for (const auto& k : e.kids) {
      if (!visit(*k, paths)) return false;
    }
    return true;
  }

  bool predicates_constant(const Expr& e) {
    for (const auto& k : e.kids) {
      if (reads_variable(*k)) return false;
    }
    return true;
  }

  // Whether e reads a variable that depends on the focus (e has a focus of its own).
  bool reads_variable(const Expr& e) {
    if (e.kind == ExprKind::variable) {
      auto it = bindings_.find(e.slot);
      return it != bindings_.end() && (it->second.other || !it->second.paths.empty());
    }
    if (e.kind == ExprKind::inline_function) {
      for (const Capture& c : e.captures) {
        auto it = bindings_.find(c.outer_slot);
        if (it != bindings_.end() && (it->second.other || !it->second.paths.empty())) return true;
      }
      return false;
    }
    for (const auto& k : e.kids) {
      if (reads_variable(*k)) return true;
    }
    return false;
  }

  Program& program_;
  std::unordered_map<std::uint32_t, Binding> bindings_;  // lets of the query's own frame
};

// Gives the node sets that many queries compute alike a key: name lookups with predicates
// (//cac:ClassifiedTaxCategory[cac:TaxScheme/...]), when nothing in them reads a variable
// (whose value differs between queries) or calls a function item.
class SharedKeys {
 public:
  explicit SharedKeys(Program& program) : program_(program) {}

  // Returns whether e is free of variables and function items.
  bool mark(Expr& e) {
    bool contained = true;
    for (auto& k : e.kids) contained &= mark(*k);
    switch (e.kind) {
      case ExprKind::variable:
      case ExprKind::let_:
      case ExprKind::for_:
      case ExprKind::some_:
      case ExprKind::every_:
      case ExprKind::inline_function:
      case ExprKind::dynamic_call:
        return false;
      case ExprKind::name_lookup:
        if (contained && !e.kids.empty()) {
          std::string key;
          write(e, key);
          program_.strings.push_back(std::move(key));
          e.shared_key = program_.strings.back();
          e.per_document = true;
        }
        return contained;
      default:
        return contained;
    }
  }

 private:
  void write_test(const NodeTest& t, std::string& out) const {
    out += std::to_string(static_cast<int>(t.kind));
    out += ',';
    out += std::to_string(static_cast<int>(t.match));
    if (t.match != NameMatch::any) write_name(t.name, out);
    if (t.has_pi_target) {
      out += "pi";
      write_text(t.pi_target, out);
    }
    if (t.document_element) {
      out += "de" + std::to_string(static_cast<int>(t.element_match));
      if (t.element_match != NameMatch::any) write_name(t.element_name, out);
    }
  }

  void write_name(std::uint32_t ref, std::string& out) const {
    write_text(program_.name_refs[ref].uri, out);
    write_text(program_.name_refs[ref].local, out);
  }

  static void write_text(std::string_view s, std::string& out) {
    out += std::to_string(s.size());
    out += ':';
    out += s;
  }

  void write(const Expr& e, std::string& out) const {
    out += '(';
    out += std::to_string(static_cast<int>(e.kind));
    out += ',';
    out += std::to_string(e.op);
    switch (e.kind) {
      case ExprKind::literal:
        out += std::to_string(static_cast<int>(e.value.type()));
        write_text(canonical_text(e.value), out);
        break;
      case ExprKind::step:
        out += 'a' + std::to_string(static_cast<int>(e.axis));
        write_test(e.test, out);
        break;
      case ExprKind::name_lookup:
        write_test(e.test, out);
        out += e.by_parent ? "p" : "";
        break;
      case ExprKind::instance_of:
        out += std::to_string(static_cast<int>(e.type.kind)) + "," +
               std::to_string(static_cast<int>(e.type.atomic)) + e.type.occurrence;
        write_test(e.type.node, out);
        break;
      case ExprKind::cast_as:
      case ExprKind::castable_as:
        out += std::to_string(static_cast<int>(e.atomic)) + (e.allow_empty ? "?" : "");
        break;
      case ExprKind::call:
        write_text(e.function->name, out);
        out += e.function->xs ? "x" : "f";
        break;
      default:
        break;
    }
    for (const auto& k : e.kids) write(*k, out);
    out += ')';
  }

  Program& program_;
};

}  // namespace

// Code-list checks search a literal of space-separated codes for " code ": a word set answers
// that for every code without spaces. The first and last pieces are not words (nothing
// precedes or follows them), so " X " matches exactly the inner pieces.
std::shared_ptr<const std::unordered_set<std::string_view>> code_list_words(std::string_view list) {
  auto words = std::make_shared<std::unordered_set<std::string_view>>();
  std::size_t at = 1;
  while (at < list.size()) {
    std::size_t sp = list.find(' ', at);
    if (sp == std::string_view::npos) break;
    words->insert(list.substr(at, sp - at));
    at = sp + 1;
  }
  return words;
}

void prepare_words(Expr& call) {
  if (call.function->id != Fn::contains || call.kids[0]->kind != ExprKind::literal ||
      call.kids[0]->value.type() != ItemType::string) {
    return;
  }
  std::string_view list = ItemAccess::str(call.kids[0]->value);
  if (list.size() < 2 || list.front() != ' ' || list.back() != ' ') return;
  call.words = code_list_words(list);
}

void analyse_program(Program& program) {
  if (depth_of(*program.root) > kMaxNesting * 2) {
    throw StaticError{"XPST0003", "the expression is nested too deeply", 0,
                      static_cast<std::uint32_t>(program.text.size())};
  }
  program.uses_focus = FocusAnalysis(*program.root).analyse(*program.root, nullptr);
  mark_last(*program.root);
  rewrite_name_lookups(*program.root);
  PerDocumentMarker(program.frame_size).mark_root(*program.root);
  SharedKeys(program).mark(*program.root);
  FocusPathFinder(program).run();
  // Number the kept expressions, for the evaluator's table of their values.
  std::vector<Expr*> todo{program.root.get()};
  while (!todo.empty()) {
    Expr* e = todo.back();
    todo.pop_back();
    if (e->per_document) e->kept_index = program.kept_count++;
    for (auto& k : e->kids) todo.push_back(k.get());
  }
}

}  // namespace xpath::detail::syntax
