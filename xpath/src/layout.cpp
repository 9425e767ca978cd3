// Laying out an analysed tree as the block of its program (program.hpp):
//
//   head | strings (literal texts, shared keys) | nodes, breadth first | records
//
// Breadth first, the kids of every node lie side by side after it. Records follow the nodes
// in node order, each with what it refers to beside it.
#include <algorithm>
#include <unordered_map>

#include "base/checksum.hpp"
#include "numeric.hpp"
#include "program.hpp"
#include "regex.hpp"

namespace xpath::detail {
namespace {

// Signed distance from `from` to `target`, so that a reference holds good wherever the block lies
// in memory. Strings lie before the records that refer to them, hence the sign: target 40 seen
// from 100 gives -60.
std::int32_t relative(std::uint32_t target, std::uint32_t from) {
  return static_cast<std::int32_t>(std::int64_t{target} - std::int64_t{from});
}

class Bytes {
 public:
  // Appends `n` zero bytes at the next 4-byte boundary; returns where they start.
  std::uint32_t reserve(std::size_t n) {
    // Rounds the size up to a multiple of the alignment; at an alignment of 4, 13 bytes become (13
    // + 3) / 4 * 4 = 16. Even reserve(0) pads, and run() relies on that at the end.
    bytes_.resize((bytes_.size() + kProgramAlign - 1) / kProgramAlign * kProgramAlign);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + n);
    return at;
  }
  std::uint32_t text(std::string_view s) {
    const std::uint32_t at = reserve(s.size());
    std::copy(s.begin(), s.end(), bytes_.begin() + at);
    return at;
  }
  template <typename T>
  void set(std::uint32_t at, const T& v) {
    std::memcpy(bytes_.data() + at, &v, sizeof v);
  }
  std::size_t size() const { return bytes_.size(); }
  const char* data() const { return bytes_.data(); }

 private:
  std::vector<char> bytes_;
};

// Integers and decimals that need more than 64 bits are no literal of a block, which holds no
// pointers: they become the constructor call on their canonical text, which gives the same
// value (the analysis has read them as literals already).
void spell_big_literals(syntax::Program& tree) {
  std::vector<syntax::Expr*> todo{tree.root.get()};
  while (!todo.empty()) {
    syntax::Expr* e = todo.back();
    todo.pop_back();
    for (auto& k : e->kids) todo.push_back(k.get());
    const Item& v = e->value;
    if (e->kind != ExprKind::literal || !ItemAccess::big(v) ||
        (v.type() != ItemType::integer && v.type() != ItemType::decimal)) {
      continue;
    }
    const bool integer = v.type() == ItemType::integer;
    // `v` refers to e->value, so the text has to be made before that value is replaced further
    // down.
    tree.strings.push_back(integer ? integer_to_string(ItemAccess::big_int(v))
                                   : decimal_to_string(ItemAccess::big_dec(v)));
    const FunctionDef* f = nullptr;
    find_function(true, integer ? "integer" : "decimal", 1, f);
    auto text = std::make_unique<syntax::Expr>();
    text->kind = ExprKind::literal;
    text->start = e->start;
    text->end = e->end;
    text->value = ItemAccess::text(ItemType::string, tree.strings.back());
    e->kind = ExprKind::call;
    e->function = f;
    e->atomic = f->type;
    e->allow_empty = true;
    e->value = Item();
    e->positional_int = false;
    e->kids.push_back(std::move(text));
  }
}

// Serves for a single run(): the buffer and the tables per node are filled as it goes and not
// reset. The tree must outlive it, since nodes and texts are referred to in place.
class Layout {
 public:
  explicit Layout(syntax::Program& tree) : tree_(tree) {}

  LaidOut run() {
    // Has to come before order(), because it gives rewritten nodes a new kid, which needs a number
    // and a place like other nodes.
    spell_big_literals(tree_);
    order();
    // The head takes offset 0, so no string or record can start there. On that ground text_at_,
    // key_at_ and call() use 0 for "none".
    out_.reserve(sizeof(ProgramHead));
    strings();
    // Space for the whole node array is taken at once. That fixes the place of node i before
    // records are appended behind it, so node() can write the offset from a node to its record.
    nodes_at_ = out_.reserve(order_.size() * sizeof(Expr));
    for (std::uint32_t i = 0; i < order_.size(); ++i) node(i);
    ProgramHead h;
    h.node_count = static_cast<std::uint32_t>(order_.size());
    h.nodes_at = nodes_at_;
    h.frame_size = tree_.frame_size;
    h.kept_count = tree_.kept_count;
    h.uses_focus = tree_.uses_focus;
    h.focus_use = static_cast<std::uint32_t>(tree_.focus_use);
    h.focus_path_count = static_cast<std::uint32_t>(tree_.focus_paths.size());
    h.focus_paths_at = out_.reserve(tree_.focus_paths.size() * sizeof(std::uint32_t));
    for (std::size_t k = 0; k < tree_.focus_paths.size(); ++k)
      out_.set(h.focus_paths_at + static_cast<std::uint32_t>(k * 4),
               number_.at(tree_.focus_paths[k]));
    // Read after the nodes are written, because target_ref() asks the tree for a name ref and that
    // may add one.
    h.name_count = static_cast<std::uint32_t>(tree_.name_refs.size());
    h.pattern_count = static_cast<std::uint32_t>(pattern_at_.size());
    // Pads the end, so the size is a multiple of the alignment and the division below loses no
    // bytes.
    out_.reserve(0);
    h.size = static_cast<std::uint32_t>(out_.size());
    out_.set(0, h);

    LaidOut laid;
    laid.block = std::make_unique<std::uint32_t[]>(out_.size() / kProgramAlign);
    std::memcpy(laid.block.get(), out_.data(), out_.size());
    const auto* base = reinterpret_cast<const char*>(laid.block.get());
    // The patterns point into the finished block and not into out_, whose buffer goes away with
    // this object.
    for (std::size_t k = 0; k < pattern_at_.size(); ++k)
      laid.patterns.emplace_back(base + pattern_at_[k], pattern_size_[k]);
    laid.compiled = std::move(compiled_);
    return laid;
  }

 private:
  // Breadth first: the kids of each node get the next numbers, side by side.
  void order() {
    // A root with kids A and B, where A has the kid C, gives the order root, A, B, C and first_ =
    // 1, 3, 4, 4. The entry of a leaf is just the next free number and means nothing; node()
    // writes 0 for it.
    order_.push_back(tree_.root.get());
    for (std::size_t i = 0; i < order_.size(); ++i) {
      first_.push_back(static_cast<std::uint32_t>(order_.size()));
      for (const auto& k : order_[i]->kids) order_.push_back(k.get());
    }
    for (std::uint32_t i = 0; i < order_.size(); ++i) number_.emplace(order_[i], i);
  }

  void strings() {
    text_at_.assign(order_.size(), 0);
    key_at_.assign(order_.size(), 0);
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const syntax::Expr& e = *order_[i];
      if (e.kind == ExprKind::literal &&
          (e.value.type() == ItemType::string || e.value.type() == ItemType::untyped_atomic)) {
        text_at_[i] = out_.text(ItemAccess::str(e.value));
      }
      if (!e.shared_key.empty()) key_at_[i] = out_.text(e.shared_key);
    }
  }

  std::uint32_t node_at(std::uint32_t i) const {
    return nodes_at_ + i * static_cast<std::uint32_t>(sizeof(Expr));
  }

  // The number of a name ref for the target of processing-instruction(target).
  std::uint32_t target_ref(const std::string& target) { return tree_.name_ref("", target); }

  NodeTest test(const syntax::NodeTest& t) {
    NodeTest n;
    n.kind = t.kind;
    n.match = t.match;
    n.element_match = t.element_match;
    n.has_pi_target = t.has_pi_target;
    n.document_element = t.document_element;
    // A target is a string in the tree but a number in the block. `name` carries it, and
    // has_pi_target tells a reader which of the two it is.
    n.name = t.has_pi_target ? target_ref(t.pi_target) : t.name;
    n.element_name = t.element_name;
    return n;
  }

  SequenceType type(const syntax::SequenceType& t) {
    SequenceType s;
    s.kind = static_cast<SequenceType::Kind>(t.kind);
    s.atomic = t.atomic;
    s.occurrence = t.occurrence;
    s.node = test(t.node);
    return s;
  }

  std::uint32_t literal(std::uint32_t i) {
    const Item& v = order_[i]->value;
    const std::uint32_t at = out_.reserve(sizeof(Literal));
    Literal l;
    l.type = v.type();
    std::uint64_t bits = 0;
    switch (v.type()) {
      case ItemType::string:
      case ItemType::untyped_atomic:
        // The cast to 32 bits first keeps the sign out of the upper half: -60 is stored as
        // 0x00000000FFFFFFC4, and the lower half read as a signed number gives -60 again.
        bits = static_cast<std::uint32_t>(relative(text_at_[i], at));
        l.n = static_cast<std::uint32_t>(ItemAccess::str(v).size());
        break;
      case ItemType::boolean:
        bits = ItemAccess::boolean_of(v) ? 1 : 0;
        break;
      case ItemType::integer:
        // small() suffices because spell_big_literals() has turned the wider numbers into calls.
        bits = static_cast<std::uint64_t>(ItemAccess::small(v));
        break;
      case ItemType::decimal:
        bits = static_cast<std::uint64_t>(ItemAccess::small(v));
        l.n = ItemAccess::scale(v);
        break;
      case ItemType::double_:
        bits = std::bit_cast<std::uint64_t>(ItemAccess::dbl_of(v));
        break;
      case ItemType::date: {
        const Date d = ItemAccess::date_of(v);
        bits = static_cast<std::uint64_t>(d.days);
        l.flags = d.has_tz ? kHasTz : 0;
        l.extra = d.tz;
        break;
      }
      case ItemType::node:
      case ItemType::function:
        break;
    }
    std::memcpy(l.bits, &bits, sizeof bits);
    out_.set(at, l);
    return at;
  }

  // Reserves the record first, then its parameters and captures behind it, and writes the record
  // last, when the offsets of both lists are known.
  std::uint32_t function(const syntax::Expr& e) {
    const std::uint32_t at = out_.reserve(sizeof(FunctionInfo));
    FunctionInfo f;
    f.frame_size = e.frame_size;
    f.type = type(e.type);
    f.param_count = static_cast<std::uint32_t>(e.params.size());
    const std::uint32_t params = out_.reserve(e.params.size() * sizeof(Param));
    for (std::size_t k = 0; k < e.params.size(); ++k) {
      Param p;
      p.slot = e.params[k].slot;
      p.typed = e.params[k].typed;
      p.type = type(e.params[k].type);
      out_.set(params + static_cast<std::uint32_t>(k * sizeof(Param)), p);
    }
    f.params_at = relative(params, at);
    f.capture_count = static_cast<std::uint32_t>(e.captures.size());
    const std::uint32_t captures = out_.reserve(e.captures.size() * sizeof(Capture));
    for (std::size_t k = 0; k < e.captures.size(); ++k) {
      out_.set(captures + static_cast<std::uint32_t>(k * sizeof(Capture)),
               Capture{e.captures[k].outer_slot, e.captures[k].inner_slot});
    }
    f.captures_at = relative(captures, at);
    out_.set(at, f);
    return at;
  }

  // The words of a code-list literal, kid 0 of the call: as code_list_words() finds them.
  void words(std::uint32_t i, std::uint32_t words_at, WordSet& w) {
    const std::uint32_t kid = first_[i];
    const std::string_view list = ItemAccess::str(order_[kid]->value);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // offset in list, size
    std::unordered_map<std::string_view, bool> seen;
    // The list starts with a blank and each word ends with one. " A B A " gives A at 1 and B at 3;
    // the second A is dropped as a duplicate, and the loop ends at 7, the size. Text after the
    // last blank is no word.
    for (std::size_t at = 1; at < list.size();) {
      const std::size_t sp = list.find(' ', at);
      if (sp == std::string_view::npos) break;
      if (seen.emplace(list.substr(at, sp - at), true).second)
        found.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(sp - at));
      at = sp + 1;
    }
    w.words = static_cast<std::uint32_t>(found.size());
    // The number of buckets is a power of two above twice the number of words: 2 words go from 2
    // over 4 to 8 buckets. So at least half stay empty, which ends a search for an absent word,
    // and the mask below works as a remainder.
    w.buckets = 2;
    while (w.buckets <= 2 * w.words) w.buckets *= 2;
    std::vector<std::uint32_t> table(w.buckets, 0);
    for (std::uint32_t k = 0; k < found.size(); ++k) {
      const std::string_view word = list.substr(found[k].first, found[k].second);
      // Whoever looks a word up has to use the same hash, mask and step to the next bucket.
      std::uint32_t b = word_hash(word) & (w.buckets - 1);
      while (table[b] != 0) b = (b + 1) & (w.buckets - 1);
      // Stored from 1 up, as 0 marks an empty bucket.
      table[b] = k + 1;
    }
    const std::uint32_t buckets = out_.reserve(table.size() * sizeof(std::uint32_t));
    for (std::size_t k = 0; k < table.size(); ++k)
      out_.set(buckets + static_cast<std::uint32_t>(k * 4), table[k]);
    const std::uint32_t spans = out_.reserve(found.size() * sizeof(WordSet::Word));
    for (std::size_t k = 0; k < found.size(); ++k) {
      out_.set(spans + static_cast<std::uint32_t>(k * sizeof(WordSet::Word)),
               WordSet::Word{found[k].first, found[k].second});
    }
    w.buckets_at = relative(buckets, words_at);
    w.words_at = relative(spans, words_at);
    // This offset counts from the `list` field itself and not from the start of the word set like
    // the two above. The text is the one strings() wrote for the kid.
    w.list = Text{
        relative(text_at_[kid], words_at + static_cast<std::uint32_t>(offsetof(WordSet, list))),
        static_cast<std::uint32_t>(list.size())};
  }

  std::uint32_t call(std::uint32_t i) {
    const syntax::Expr& e = *order_[i];
    if (!e.regex && !e.words) return 0;
    const std::uint32_t at = out_.reserve(sizeof(CallInfo));
    CallInfo c;
    if (e.regex) {
      // The pattern is the literal of kid 1.
      const std::uint32_t kid = first_[i] + 1;
      const std::string_view text = ItemAccess::str(order_[kid]->value);
      // Calls with the same pattern text share one number. The first of them adds an entry to
      // pattern_at_, pattern_size_ and compiled_, which must stay in step, as the number is the
      // index into all three.
      auto [it, fresh] = patterns_.emplace(text, static_cast<std::uint32_t>(pattern_at_.size()));
      if (fresh) {
        pattern_at_.push_back(text_at_[kid]);
        pattern_size_.push_back(static_cast<std::uint32_t>(text.size()));
        compiled_.push_back(e.regex);
      }
      c.pattern = it->second;
    }
    if (e.words) {
      c.has_words = 1;
      // The word set is filled in the local `c`, but its offsets must count from where it will lie
      // in the block, inside the record reserved above.
      words(i, at + static_cast<std::uint32_t>(offsetof(CallInfo, words)), c.words);
    }
    out_.set(at, c);
    return at;
  }

  void node(std::uint32_t i) {
    const syntax::Expr& t = *order_[i];
    Expr e;
    e.kind = t.kind;
    e.op = t.op;
    e.axis = t.axis;
    e.atomic = t.atomic;
    e.uses_focus = t.uses_focus;
    e.uses_last = t.uses_last;
    e.uses_position = t.uses_position;
    e.positional_int = t.positional_int;
    e.never_numeric = t.never_numeric;
    e.by_parent = t.by_parent;
    e.per_document = t.per_document;
    e.root_focus = t.root_focus;
    e.allow_empty = t.allow_empty;
    e.typed_result = t.typed_result;
    e.function = FunctionRef::of(t.function);
    e.start = t.start;
    e.end = t.end;
    // The distance to the first kid is counted in nodes, not bytes: node 1 with its first kid at 3
    // holds 2.
    e.kids = Kids(t.kids.empty() ? 0 : static_cast<std::int32_t>(first_[i] - i),
                  static_cast<std::uint32_t>(t.kids.size()));
    e.slot = t.slot;
    e.kept_index = t.kept_index;
    e.name_conjuncts = t.name_conjuncts;
    e.test = test(t.test);
    std::uint32_t record = 0;
    switch (t.kind) {
      case ExprKind::literal:
        record = literal(i);
        break;
      case ExprKind::instance_of:
        record = out_.reserve(sizeof(SequenceType));
        out_.set(record, type(t.type));
        break;
      case ExprKind::inline_function:
        record = function(t);
        break;
      case ExprKind::call:
        record = call(i);
        break;
      case ExprKind::name_lookup:
        if (!t.shared_key.empty()) {
          record = out_.reserve(sizeof(KeyText));
          const std::uint64_t hash = base::checksum64(t.shared_key);
          out_.set(record, KeyText{Text{relative(key_at_[i], record),
                                        static_cast<std::uint32_t>(t.shared_key.size())},
                                   static_cast<std::uint32_t>(hash),
                                   static_cast<std::uint32_t>(hash >> 32)});
        }
        break;
      default:
        break;
    }
    // A record lies behind the node array, so its distance is never 0 and 0 can mean that the node
    // has none.
    e.side = record == 0 ? 0 : relative(record, node_at(i));
    out_.set(node_at(i), e);
  }

  syntax::Program& tree_;
  Bytes out_;
  std::vector<const syntax::Expr*> order_;
  std::vector<std::uint32_t> first_;  // per node: the number of its first kid
  std::unordered_map<const syntax::Expr*, std::uint32_t> number_;
  std::vector<std::uint32_t> text_at_, key_at_;
  std::uint32_t nodes_at_ = 0;
  std::unordered_map<std::string_view, std::uint32_t> patterns_;
  std::vector<std::uint32_t> pattern_at_, pattern_size_;
  std::vector<std::shared_ptr<const Regex>> compiled_;
};

}  // namespace

// Changes the tree as well: wide numbers become constructor calls, and name refs may be added.
// Whoever needs the tree's name refs has to read them after this.
LaidOut lay_out(syntax::Program& tree) { return Layout(tree).run(); }

}  // namespace xpath::detail
