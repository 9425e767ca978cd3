// The block of a program: reading it (literals, word sets, dead paths) and checking it.
// Laying it out is layout.cpp.
#include "program.hpp"

#include <bit>

#include "base/checksum.hpp"

namespace xpath::detail {

// Turns the bytes of a program block into values and views, and tests such bytes before they are
// used. check_block() runs a Checker, which tests the head first, then walks the node array once,
// passing frame sizes from parent to kids. open_block(), Literal::item() and renumber_block()
// follow offsets without testing them, so a block from outside has to pass check_block() first.
// WordSet::contains() is the exception and bounds its own reads of entries. Results such as text
// items and focus paths refer to the block's bytes, which must stay in place while they are used.
Item Literal::item() const {
  std::uint64_t v = 0;
  // The payload is two 32-bit words on a 4-byte boundary, so it is copied out; reading it in place
  // as a 64-bit value could be misaligned.
  std::memcpy(&v, bits, sizeof v);
  switch (type) {
    case ItemType::string:
    case ItemType::untyped_atomic:
      // For text, bits[0] is a signed distance from this record and n the length; bits[1] plays no
      // part.
      return ItemAccess::text(
          type, std::string_view(
                    reinterpret_cast<const char*>(this) + static_cast<std::int32_t>(bits[0]), n));
    case ItemType::boolean:
      return ItemAccess::boolean(v != 0);
    case ItemType::integer:
      return ItemAccess::integer(static_cast<std::int64_t>(v));
    case ItemType::decimal:
      // n is the scale: v = 1234 with n = 2 is 12.34.
      return ItemAccess::decimal(static_cast<std::int64_t>(v), n);
    case ItemType::double_:
      return ItemAccess::dbl(std::bit_cast<double>(v));
    case ItemType::date:
      return ItemAccess::date(Date{static_cast<std::int64_t>(v), (flags & kHasTz) != 0, extra});
    case ItemType::node:
    case ItemType::function:
      break;
  }
  return ItemAccess::boolean(false);  // check_block() lets no other type pass
}

// The start bucket of a word depends on this hash, and tables lie ready-made in blocks. Changing
// it would make contains() miss words in tables already written.
std::uint32_t word_hash(std::string_view s) {
  // FNV-1a: the words are short codes.
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the hash
    // would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Linear probing from the word's hash, wrapping at the end of the table: with 8 buckets and a
// start at 6, the order is 6, 7, 0, 1 and so on.
bool WordSet::contains(std::string_view word) const {
  if (buckets == 0) return false;
  const auto* table = Expr::offset<std::uint32_t>(this, buckets_at);
  const auto* spans = Expr::offset<Word>(this, words_at);
  const std::string_view text = list.view();
  // Stands in for a modulo, which is right only because buckets is a power of two.
  const std::uint32_t mask = buckets - 1;
  // Bounded: a table has free buckets, but the probe does not rely on it.
  for (std::uint32_t i = word_hash(word) & mask, n = 0; n < buckets; i = (i + 1) & mask, ++n) {
    const std::uint32_t k = table[i];
    // Entries are word numbers plus one, so 0 is a free bucket and ends the search. A number above
    // words ends it too, which keeps spans[k - 1] inside the array.
    if (k == 0 || k > words) return false;
    const Word& w = spans[k - 1];
    // The size is compared with what is left after w.at, because a 32-bit sum could wrap: at 10
    // with size 4294967290 would add up to 4. A span that does not fit counts as no match and the
    // probe goes on.
    if (w.at <= text.size() && w.size <= text.size() - w.at && text.substr(w.at, w.size) == word)
      return true;
  }
  return false;
}

// Sets what can be read from the block alone; the names, their ids and the patterns are set
// elsewhere, for a compiled program by use_own_tables(). The bytes are neither copied nor owned.
void Program::open_block(const std::uint32_t* bytes) {
  head = reinterpret_cast<const ProgramHead*>(bytes);
  const auto* base = reinterpret_cast<const char*>(bytes);
  root = reinterpret_cast<const Expr*>(base + head->nodes_at);
  frame_size = head->frame_size;
  kept_count = head->kept_count;
  uses_focus = head->uses_focus != 0;
  focus_use = static_cast<FocusUse>(head->focus_use);
  focus_paths = {reinterpret_cast<const std::uint32_t*>(base + head->focus_paths_at),
                 head->focus_path_count};
}

// These are bare views of the vectors. Call this once the vectors are filled, and again after a
// change that may reallocate them.
void Program::use_own_tables() {
  name_refs = own_name_refs;
  name_ids = own_name_ids.data();
  uri_ids = own_uri_ids.data();
  local_ids = own_local_ids.data();
  patterns = own_patterns.data();
}

// True is a proof of emptiness; false means only that none was found. In a/b[1]/c the walk stops
// after b because of its predicate, so a missing c goes unnoticed, while a missing b still gives
// true.
bool dead_path(const Expr& path, const Document& d, const std::uint32_t* name_ids) {
  // Whether a step names what d lacks; `go_on` is cleared where the walk must stop.
  auto empty_step = [&](const Expr& step, bool& go_on) {
    // The kids of a step are its predicates. They stop the walk after this step but do not spoil
    // its own answer, since predicates have nothing to run on when the name is absent.
    go_on = step.kind == ExprKind::step && step.kids.empty();
    if (step.kind != ExprKind::step || step.test.match != NameMatch::exact) return false;
    if (step.test.kind != KindTest::element && step.test.kind != KindTest::attribute) return false;
    const std::uint32_t want = name_ids[step.test.name];
    // A name the table has not seen cannot occur in a document that uses the table. This also
    // keeps kMissing from being passed on as an id.
    if (want == kMissing) return true;
    // The table may know the name from elsewhere, so the document's own lists decide.
    return step.test.kind == KindTest::element ? d.elements_named(want).empty()
                                               : d.attributes_named(want).empty();
  };
  bool go_on = true;
  // For a lone step there is nothing to go on to, so go_on is ignored.
  if (path.kind == ExprKind::step) return empty_step(path, go_on);
  for (std::size_t i = 0; i < path.kids.size() && go_on; ++i) {
    // A leading "." selects the context node itself, so the walk passes over it; in a later place
    // it would stop the walk.
    if (i == 0 && path.kids[0]->kind == ExprKind::context_item) continue;
    if (empty_step(*path.kids[i], go_on)) return true;
  }
  return false;
}

// --- renumbering ---

void renumber_block(std::uint32_t* block, std::span<const std::uint32_t> names,
                    std::span<const std::uint32_t> patterns, std::uint32_t name_count,
                    std::uint32_t pattern_count) {
  // The nodes lie in one array, so a plain loop reaches them without following kids. Run this once
  // per copy: a second run would map the new numbers again.
  auto* head = reinterpret_cast<ProgramHead*>(block);
  auto* nodes = reinterpret_cast<Expr*>(reinterpret_cast<char*>(block) + head->nodes_at);
  auto test = [&](const NodeTest& t) {
    // The accessors of Expr return const references, but the block was passed in as writable.
    auto& n = const_cast<NodeTest&>(t);
    // With names = {4, 7}, name 1 becomes 7, while a name of 2 or more is left as it is.
    if (n.name < names.size()) n.name = names[n.name];
    if (n.element_name < names.size()) n.element_name = names[n.element_name];
  };
  for (std::uint32_t i = 0; i < head->node_count; ++i) {
    Expr& e = nodes[i];
    test(e.test);
    switch (e.kind) {
      case ExprKind::instance_of:
        // This test lies in a side record, not in the node, so the call above did not reach it.
        test(e.type().node);
        break;
      case ExprKind::inline_function:
        test(e.type().node);
        for (const Param& p : e.params()) test(p.type.node);
        break;
      case ExprKind::call:
        // With side 0 there is no CallInfo, and record() would point back at the node itself.
        if (e.side != 0) {
          auto& pattern = const_cast<CallInfo*>(e.record<CallInfo>())->pattern;
          // kNoPattern is the highest 32-bit number and so lies outside the span; a call without a
          // pattern stays that way.
          if (pattern < patterns.size()) pattern = patterns[pattern];
        }
        break;
      default:
        break;
    }
  }
  // check_block() compares these counts with its bounds, and the names and patterns in the nodes
  // with these counts, so they must change together.
  head->name_count = name_count;
  head->pattern_count = pattern_count;
}

// --- checking a block ---

namespace {

// Bounds of a block that the writer refuses to pass: a frame of more slots than this would let
// damaged bytes make the evaluator allocate without measure.
constexpr std::uint32_t kMaxFrame = 1u << 16;
constexpr std::uint32_t kMaxBuckets = 1u << 24;

// Expects enumerators that run from 0 to `last` without gaps and fit in one byte, as the cast
// drops higher bits. An enumerator added after `last` is refused until the callers name the new
// one.
template <typename E>
bool in_enum(E v, E last) {
  return static_cast<std::uint8_t>(v) <= static_cast<std::uint8_t>(last);
}

// The helpers read through head_, so they work only after run() has set it. A record is followed
// only after its place in the block has been tested.
class Checker {
 public:
  Checker(const std::uint32_t* block, std::size_t bytes, const BlockBounds& bounds)
      : base_(reinterpret_cast<const char*>(block)), bytes_(bytes), bounds_(bounds) {}

  bool run(std::vector<std::uint32_t>& frames) {
    if (bytes_ < sizeof(ProgramHead) || bytes_ % kProgramAlign != 0) return false;
    head_ = reinterpret_cast<const ProgramHead*>(base_);
    const ProgramHead& h = *head_;
    if (h.size != bytes_ || h.node_count == 0 || h.nodes_at % kProgramAlign != 0) return false;
    // The first test keeps the subtraction from going below zero. Dividing the room left, rather
    // than multiplying the count, avoids an overflow.
    if (h.nodes_at > bytes_ || h.node_count > (bytes_ - h.nodes_at) / sizeof(Expr)) return false;
    if (h.frame_size > kMaxFrame || h.kept_count > h.node_count || h.focus_use > 2) return false;
    if (h.name_count > bounds_.names || h.pattern_count > bounds_.patterns) return false;
    if (!array<std::uint32_t>(h.focus_paths_at, h.focus_path_count)) return false;
    const auto* paths = reinterpret_cast<const std::uint32_t*>(base_ + h.focus_paths_at);
    for (std::uint32_t i = 0; i < h.focus_path_count; ++i) {
      if (paths[i] >= h.node_count) return false;
    }
    nodes_ = reinterpret_cast<const Expr*>(base_ + h.nodes_at);
    // frames[i] is the number of slots of the frame node i runs in. The node count is already
    // bounded by the block's size, so damaged bytes cannot ask for a huge vector here.
    frames.assign(h.node_count, 0);
    frames[0] = h.frame_size;
    // Kids lie after their parent and side by side, each node the kid of one parent: the
    // kids of the nodes in order fill the array from the second node on.
    std::uint64_t next = 1;
    // Example: a root with two kids needs offset 1 and claims nodes 1 and 2, so next is 3. If node
    // 1 has one kid, its offset must be 2, as 1 + 2 = 3.
    for (std::uint32_t i = 0; i < h.node_count; ++i) {
      const Expr& e = nodes_[i];
      if (!node(e, i, frames[i])) return false;
      const std::size_t count = e.kids.size();
      if (count == 0) continue;
      const std::int64_t first = std::int64_t{i} + kids_at(e);
      if (first != static_cast<std::int64_t>(next) || count > h.node_count - next) return false;
      // The body of an inline function runs in the function's own frame, while the function node
      // itself is checked against the enclosing one. node() has already vetted the record read
      // here.
      const std::uint32_t frame =
          e.kind == ExprKind::inline_function ? e.record<FunctionInfo>()->frame_size : frames[i];
      for (std::size_t k = 0; k < count; ++k) frames[next + k] = frame;
      next += count;
    }
    // Anything less means nodes at the end that no parent claims.
    return next == h.node_count;
  }

 private:
  static std::int32_t kids_at(const Expr& e) { return e.kids.offset(); }

  std::int64_t position(const void* p) const { return static_cast<const char*>(p) - base_; }

  // An empty span at the very end passes. In a block of 100 bytes, 4 bytes at 96 fit and 5 do not.
  bool span(std::int64_t at, std::uint64_t size) const {
    return at >= 0 && static_cast<std::uint64_t>(at) <= bytes_ &&
           size <= bytes_ - static_cast<std::uint64_t>(at);
  }

  // The count is limited before it is multiplied, so the product cannot overflow. Alignment is
  // measured from the block's start; a negative place fails here or in span().
  template <typename T>
  bool array(std::int64_t at, std::uint64_t count) const {
    return at % static_cast<std::int64_t>(alignof(T)) == 0 && count <= bytes_ / sizeof(T) &&
           span(at, count * sizeof(T));
  }

  // A record at `at` bytes from `from`, within the block.
  template <typename T>
  bool record(const void* from, std::int32_t at) const {
    return array<T>(position(from) + at, 1);
  }

  bool text(const Text& t) const { return span(position(&t) + t.at, t.size); }

  bool key(const KeyText& k) const {
    // The text must be in bounds before it is hashed. The evaluator looks sets up by the stored
    // hash, so one that does not match its text is refused.
    return text(k.text) && k.hash() == base::checksum64(k.text.view());
  }

  bool name(std::uint32_t n) const { return n < head_->name_count; }

  bool test(const NodeTest& t, bool named) const {
    if (!in_enum(t.kind, KindTest::document) || !in_enum(t.match, NameMatch::local) ||
        !in_enum(t.element_match, NameMatch::local)) {
      return false;
    }
    // A name number is tested only where the test uses it; `named` demands one whatever the match,
    // as name_lookup does.
    if ((named || t.match != NameMatch::any || t.has_pi_target) && !name(t.name)) return false;
    return !t.document_element || t.element_match == NameMatch::any || name(t.element_name);
  }

  bool type(const SequenceType& t) const {
    return in_enum(t.kind, SequenceType::Kind::function) &&
           in_enum(t.atomic, AtomicType::notation) &&
           (t.occurrence == '1' || t.occurrence == '?' || t.occurrence == '*' ||
            t.occurrence == '+') &&
           test(t.node, false);
  }

  // Refuses the types item() cannot build, which is what its fallback relies on. Flags must be
  // zero except for the timezone flag of a date.
  bool literal(const Expr& e) const {
    if (!record<Literal>(&e, e.side)) return false;
    const Literal& l = *e.record<Literal>();
    switch (l.type) {
      case ItemType::string:
      case ItemType::untyped_atomic:
        return l.flags == 0 && span(position(&l) + static_cast<std::int32_t>(l.bits[0]), l.n);
      case ItemType::boolean:
      case ItemType::integer:
      case ItemType::double_:
        return l.flags == 0;
      case ItemType::decimal:
        return l.flags == 0 && l.n <= 18;
      case ItemType::date:
        return (l.flags & ~kHasTz) == 0 && l.extra >= -840 && l.extra <= 840;
      case ItemType::node:
      case ItemType::function:
        break;
    }
    return false;
  }

  bool words(const WordSet& w) const {
    // The power-of-two test clears the lowest set bit: 8 & 7 is 0, but 6 & 5 is 4. Having fewer
    // words than buckets leaves room for a free one.
    if (w.buckets == 0 || w.buckets > kMaxBuckets || (w.buckets & (w.buckets - 1)) != 0 ||
        w.words >= w.buckets) {
      return false;
    }
    // The entries need no look: a lookup checks what it reads against these bounds.
    return array<std::uint32_t>(position(&w) + w.buckets_at, w.buckets) &&
           array<WordSet::Word>(position(&w) + w.words_at, w.words) && text(w.list);
  }

  bool call(const Expr& e) const {
    const FunctionDef* f = e.function.get();
    if (!f) return false;
    const std::size_t n = e.kids.size();
    // kVariadic lifts the upper limit; the lower one still holds.
    if (n < f->min_arity || (f->max_arity != kVariadic && n > f->max_arity)) return false;
    if (f->id == Fn::constructor && !in_enum(e.atomic, AtomicType::notation)) return false;
    if (e.side == 0) return true;
    if (!record<CallInfo>(&e, e.side)) return false;
    const CallInfo& c = *e.record<CallInfo>();
    if (c.pattern != CallInfo::kNoPattern && c.pattern >= head_->pattern_count) return false;
    // The word set is examined only when the flag is 1, and other values of the flag are refused.
    return c.has_words == 0 || (c.has_words == 1 && words(c.words));
  }

  // `frame` is the size of the enclosing frame, which captures read from. Parameters and inner
  // slots belong to the function's own frame: with a size of 3, slots 0 to 2 are valid.
  bool function(const Expr& e, std::uint32_t frame) const {
    if (!record<FunctionInfo>(&e, e.side)) return false;
    const FunctionInfo& f = *e.record<FunctionInfo>();
    if (f.frame_size > kMaxFrame || !type(f.type)) return false;
    // Both arrays must be in bounds before params() and captures() build spans over them below.
    if (!array<Param>(position(&f) + f.params_at, f.param_count) ||
        !array<Capture>(position(&f) + f.captures_at, f.capture_count)) {
      return false;
    }
    for (const Param& p : e.params()) {
      if (p.slot >= f.frame_size || p.typed > 1 || !type(p.type)) return false;
    }
    for (const Capture& c : e.captures()) {
      if (c.inner_slot >= f.frame_size || c.outer_slot >= frame) return false;
    }
    return true;
  }

  // How many kids an expression of a kind has, as the evaluator reads them: exactly `min`
  // when `max` is the same, at least `min` otherwise.
  static bool arity(const Expr& e) {
    const std::size_t n = e.kids.size();
    switch (e.kind) {
      case ExprKind::literal:
      case ExprKind::empty:
      case ExprKind::context_item:
      case ExprKind::root:
      case ExprKind::variable:
        return n == 0;
      case ExprKind::negate:
      case ExprKind::unary_plus:
      case ExprKind::instance_of:
      case ExprKind::cast_as:
      case ExprKind::castable_as:
      case ExprKind::inline_function:
        return n == 1;
      case ExprKind::range:
      case ExprKind::general_cmp:
      case ExprKind::value_cmp:
      case ExprKind::arith:
      case ExprKind::for_:
      case ExprKind::let_:
      case ExprKind::some_:
      case ExprKind::every_:
        return n == 2;
      case ExprKind::if_:
        return n == 3;
      case ExprKind::path:
      case ExprKind::dynamic_call:
        return n >= 1;
      case ExprKind::filter:
        return n >= 2;
      case ExprKind::sequence:
      case ExprKind::or_:
      case ExprKind::and_:
      case ExprKind::union_:
      case ExprKind::step:
      case ExprKind::call:
      case ExprKind::name_lookup:
        // Zero kids are fine here too, such as a step without predicates. For a call, call() holds
        // the count to the function's arity.
        return true;
    }
    return false;
  }

  // Tests the fields common to the kinds first, then what the node's own kind reads. The kids
  // themselves are left to run().
  bool node(const Expr& e, std::uint32_t i, std::uint32_t frame) const {
    if (!in_enum(e.kind, ExprKind::name_lookup) || !in_enum(e.axis, Axis::ancestor_or_self) ||
        !in_enum(e.atomic, AtomicType::notation) || !arity(e)) {
      return false;
    }
    // A positive offset puts kids after their parent, so run() has set their frame size by the
    // time it reaches them.
    if (e.kids.size() > 0 && kids_at(e) <= 0) return false;
    if (e.per_document && e.kept_index >= head_->kept_count) return false;
    if (e.kind == ExprKind::and_ && e.name_conjuncts > e.kids.size()) return false;
    // literal() comes before the type is read, because it proves that the record lies in the
    // block.
    if (e.positional_int && (e.kind != ExprKind::literal || !literal(e) ||
                             e.record<Literal>()->type != ItemType::integer))
      return false;
    (void)i;
    switch (e.kind) {
      case ExprKind::literal:
        return literal(e);
      case ExprKind::variable:
      case ExprKind::for_:
      case ExprKind::let_:
      case ExprKind::some_:
      case ExprKind::every_:
        // A frame without slots refuses these kinds altogether.
        return e.slot < frame;
      case ExprKind::general_cmp:
      case ExprKind::value_cmp:
        return e.op <= static_cast<std::uint8_t>(CmpOp::ge);
      case ExprKind::arith:
        return e.op <= static_cast<std::uint8_t>(ArithOp::mod);
      case ExprKind::step:
        return test(e.test, false);
      case ExprKind::name_lookup:
        return test(e.test, true) &&
               (e.side == 0 || (record<KeyText>(&e, e.side) && key(*e.record<KeyText>())));
      case ExprKind::instance_of:
        return record<SequenceType>(&e, e.side) && type(*e.record<SequenceType>());
      case ExprKind::call:
        return call(e);
      case ExprKind::inline_function:
        return function(e, frame);
      // The remaining kinds have no side record to test.
      default:
        return true;
    }
  }

  const char* base_;
  std::size_t bytes_;
  BlockBounds bounds_;
  const ProgramHead* head_ = nullptr;
  const Expr* nodes_ = nullptr;
};

}  // namespace

// Stops at the first failure and leaves the block unchanged. `scratch` is overwritten with frame
// sizes, so its contents mean nothing to the caller.
bool check_block(const std::uint32_t* block, std::size_t bytes, const BlockBounds& bounds,
                 std::vector<std::uint32_t>& scratch) {
  return Checker(block, bytes, bounds).run(scratch);
}

}  // namespace xpath::detail
