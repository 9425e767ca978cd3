// The program the evaluator runs: a compiled query laid out as one block of bytes (lay_out()),
// nodes in one array with their kids side by side, literal values, types and the words of code
// lists in records after them, strings at the end. Every reference inside the block is an
// offset from the place that holds it, so the block means the same wherever it lies: a
// compiled query owns its block, a query of an image (query_image.hpp) runs from the image's
// bytes as they are. Internal to the engine.
//
// What a block cannot hold lies beside it in the Program: the names it tests (by number into
// name_refs, resolved to ids of a name table once per table) and its literal patterns (by
// number, compiled once).
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast.hpp"
#include "functions.hpp"
#include "item.hpp"
#include "xpath/document.hpp"
#include "xpath/name_table.hpp"

namespace xpath::detail {

// A text of the block: its bytes lie `at` bytes from this reference.
struct Text {
  std::int32_t at = 0;
  std::uint32_t size = 0;
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(this) + at, size);
  }
};

// The key of a shared node set and its base::checksum64, written with the block so that the
// evaluator finds the set's value without hashing the key's text on every look-up.
struct KeyText {
  Text text;
  std::uint32_t hash_low = 0;
  std::uint32_t hash_high = 0;
  std::uint64_t hash() const { return (std::uint64_t{hash_high} << 32) | hash_low; }
};

struct NodeTest {
  KindTest kind = KindTest::any;
  NameMatch match = NameMatch::any;
  NameMatch element_match = NameMatch::any;
  // processing-instruction(target): the target is the local part of name ref `name`.
  bool has_pi_target : 1 = false;
  // document-node(element(...)): the test of the document element.
  bool document_element : 1 = false;
  std::uint32_t name = 0;  // index into Program::name_refs
  std::uint32_t element_name = 0;
};

struct SequenceType {
  enum class Kind : std::uint8_t { empty, item, atomic, node, function } kind = Kind::item;
  AtomicType atomic = AtomicType::any_atomic;
  char occurrence = '1';  // '1', '?', '*', '+'
  NodeTest node;
};

struct Param {
  std::uint32_t slot = 0;
  std::uint32_t typed = 0;
  SequenceType type;
};

struct Capture {
  std::uint32_t outer_slot;  // in the enclosing frame
  std::uint32_t inner_slot;  // in the function's frame
};

// A literal value: the Item without its pointer. Strings lie in the block; integers and
// decimals too large for 64 bits are never literals here (lay_out() makes them constructor
// calls on their text).
struct Literal {
  ItemType type = ItemType::boolean;
  std::uint8_t flags = 0;  // of Item
  std::int16_t extra = 0;
  std::uint32_t n = 0;      // string length, decimal scale
  std::uint32_t bits[2]{};  // the 64-bit payload; a string's offset from this record
  Item item() const;
};

// The words of a code-list literal (" A B C "), as an open-addressing table of word numbers.
// A lookup reads nothing outside the table, the words and the list, whatever they hold.
struct WordSet {
  struct Word {
    std::uint32_t at;  // in the list
    std::uint32_t size;
  };
  std::uint32_t buckets = 0;  // a power of two, more than words
  std::uint32_t words = 0;
  std::int32_t buckets_at = 0;  // from this record: buckets x u32, word number + 1 or 0
  std::int32_t words_at = 0;    // from this record: words x Word
  Text list;                    // the literal
  bool contains(std::string_view word) const;
};

std::uint32_t word_hash(std::string_view s);

// What a call brings beyond its function: its literal pattern, the words of its code list.
struct CallInfo {
  static constexpr std::uint32_t kNoPattern = 0xFFFFFFFFu;
  std::uint32_t pattern = kNoPattern;  // index into Program::patterns
  std::uint32_t has_words = 0;
  WordSet words;
};

// An inline function: its frame, parameters, captures and declared result.
struct FunctionInfo {
  std::uint32_t frame_size = 0;  // slots of its frame
  std::uint32_t param_count = 0;
  std::int32_t params_at = 0;  // from this record
  std::uint32_t capture_count = 0;
  std::int32_t captures_at = 0;  // from this record
  SequenceType type;             // with typed_result
};

struct Expr;

// A reference from an expression to one of its kids, as the tree's pointers read.
class KidRef {
 public:
  explicit KidRef(const Expr* e) : e_(e) {}
  const Expr& operator*() const { return *e_; }
  const Expr* operator->() const { return e_; }
  const Expr* get() const { return e_; }

 private:
  const Expr* e_;
};

// The kids of an expression: `count` nodes from `at` nodes after the expression itself.
class Kids {
 public:
  class iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = KidRef;
    explicit iterator(const Expr* e) : e_(e) {}
    KidRef operator*() const { return KidRef(e_); }
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    const Expr* e_;
  };

  Kids() = default;
  Kids(std::int32_t at, std::uint32_t count) : at_(at), count_(count) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::int32_t offset() const { return at_; }
  KidRef operator[](std::size_t i) const;
  KidRef back() const { return (*this)[count_ - 1]; }
  iterator begin() const;
  iterator end() const;

 private:
  const Expr* first() const;
  std::int32_t at_ = 0;
  std::uint32_t count_ = 0;
};

// The catalog function of a call, by its place in the catalog (0: none).
class FunctionRef {
 public:
  static FunctionRef of(const FunctionDef* f) {
    FunctionRef r;
    r.index_ = f ? static_cast<std::uint16_t>(function_index(*f) + 1) : 0;
    return r;
  }
  const FunctionDef* get() const { return index_ == 0 ? nullptr : function_at(index_ - 1u); }
  const FunctionDef* operator->() const { return get(); }
  operator const FunctionDef*() const { return get(); }  // NOLINT: reads as the pointer it was
  explicit operator bool() const { return index_ != 0; }

 private:
  std::uint16_t index_ = 0;
};

// One node of a program. Never copied alone: what it refers to lies at offsets from it.
struct Expr {
  ExprKind kind = ExprKind::empty;
  std::uint8_t op = 0;                     // CmpOp / ArithOp
  Axis axis = Axis::child;                 // step
  AtomicType atomic = AtomicType::string;  // cast_as, castable_as, constructor calls
  // Properties found at compile time (syntax::Expr says what each means).
  bool uses_focus : 1 = false;
  bool uses_last : 1 = false;
  bool uses_position : 1 = false;
  bool positional_int : 1 = false;
  bool never_numeric : 1 = false;
  bool by_parent : 1 = false;
  bool per_document : 1 = false;
  bool root_focus : 1 = false;
  bool allow_empty : 1 = false;
  bool typed_result : 1 = false;
  FunctionRef function;     // call
  std::uint32_t start = 0;  // byte span in the query text
  std::uint32_t end = 0;
  Kids kids;
  std::uint32_t slot = 0;  // variable, for, let, some, every
  std::uint32_t kept_index = 0;
  std::uint32_t name_conjuncts = 0;
  std::int32_t side = 0;  // from this node: the record of its kind, 0 for none
  NodeTest test;          // step, name_lookup

  // literal
  Item value() const { return record<Literal>()->item(); }
  // instance_of
  const SequenceType& type() const {
    return kind == ExprKind::inline_function ? record<FunctionInfo>()->type
                                             : *record<SequenceType>();
  }
  // inline_function
  std::uint32_t frame_size() const { return record<FunctionInfo>()->frame_size; }
  std::span<const Param> params() const {
    const FunctionInfo* f = record<FunctionInfo>();
    return {offset<Param>(f, f->params_at), f->param_count};
  }
  std::span<const Capture> captures() const {
    const FunctionInfo* f = record<FunctionInfo>();
    return {offset<Capture>(f, f->captures_at), f->capture_count};
  }
  // name_lookup: the key of a node set other queries share, or empty.
  std::string_view shared_key() const {
    return kind == ExprKind::name_lookup && side != 0 ? record<KeyText>()->text.view()
                                                      : std::string_view();
  }
  // name_lookup with a shared key: base::checksum64 of it.
  std::uint64_t shared_key_hash() const { return record<KeyText>()->hash(); }
  // call: the words of its code list, or null.
  const WordSet* words() const {
    if (kind != ExprKind::call || side == 0) return nullptr;
    const CallInfo* c = record<CallInfo>();
    return c->has_words ? &c->words : nullptr;
  }
  // call: the number of its literal pattern, or CallInfo::kNoPattern.
  std::uint32_t pattern() const {
    return kind == ExprKind::call && side != 0 ? record<CallInfo>()->pattern : CallInfo::kNoPattern;
  }

  template <typename T>
  const T* record() const {
    return offset<T>(this, side);
  }
  template <typename T, typename From>
  static const T* offset(const From* from, std::int32_t at) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(from) + at);
  }
};

inline const Expr* Kids::first() const {
  return reinterpret_cast<const Expr*>(reinterpret_cast<const char*>(this) - offsetof(Expr, kids)) +
         at_;
}
inline KidRef Kids::operator[](std::size_t i) const { return KidRef(first() + i); }
inline Kids::iterator Kids::begin() const { return iterator(first()); }
inline Kids::iterator Kids::end() const { return iterator(first() + count_); }
inline Kids::iterator& Kids::iterator::operator++() {
  ++e_;
  return *this;
}

// The start of a block.
struct ProgramHead {
  std::uint32_t size = 0;  // bytes of the block
  std::uint32_t node_count = 0;
  std::uint32_t nodes_at = 0;  // from the block's start; the root is the first node
  std::uint32_t frame_size = 0;
  std::uint32_t kept_count = 0;
  std::uint32_t uses_focus = 0;
  std::uint32_t focus_use = 0;  // syntax::Program::FocusUse
  std::uint32_t focus_path_count = 0;
  std::uint32_t focus_paths_at = 0;  // from the block's start: node numbers
  std::uint32_t name_count = 0;      // the highest name ref tested, plus one
  std::uint32_t pattern_count = 0;   // the highest pattern number, plus one (0: none)
};

// A block is laid out in 4-byte units.
inline constexpr std::size_t kProgramAlign = 4;

// A compiled or loaded query, ready to run.
struct Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  using FocusUse = syntax::Program::FocusUse;

  std::uint64_t serial = 0;  // unique in the process, for caches keyed by program
  // The query text: a view into owned_text, or into the bytes of the image it was loaded from.
  std::string_view text;
  std::string owned_text;
  const ProgramHead* head = nullptr;
  const Expr* root = nullptr;  // the first of the nodes
  std::uint32_t frame_size = 0;
  std::uint32_t kept_count = 0;  // per_document expressions
  bool uses_focus = false;       // the body needs a context item
  FocusUse focus_use = FocusUse::other;
  std::span<const std::uint32_t> focus_paths;  // node numbers
  std::shared_ptr<NameTable> names;
  // Per name ref: the name, and in `names` its NameId and the string ids of its URI and local
  // name, or kMissing when the table has never seen them.
  std::span<const NameRef> name_refs;
  const std::uint32_t* name_ids = nullptr;
  const std::uint32_t* uri_ids = nullptr;
  const std::uint32_t* local_ids = nullptr;
  // The compiled literal patterns, by number, and their texts (views into the block).
  const std::shared_ptr<const Regex>* patterns = nullptr;
  std::vector<std::string_view> pattern_texts;

  // What a compiled program owns; a loaded one keeps its loader's state instead.
  std::unique_ptr<std::uint32_t[]> block;
  std::vector<NameRef> own_name_refs;
  std::list<std::string> own_name_texts;  // of names the table lacked
  std::vector<std::uint32_t> own_name_ids, own_uri_ids, own_local_ids;
  std::vector<std::shared_ptr<const Regex>> own_patterns;
  std::shared_ptr<const void> keep;

  // Points the views at what the block and the owned members hold.
  void open_block(const std::uint32_t* bytes);
  void use_own_tables();
};

// The block of an analysed tree; big numeric literals become constructor calls on their text.
// The tree is changed on the way. Throws std::bad_alloc only.
struct LaidOut {
  std::unique_ptr<std::uint32_t[]> block;
  std::vector<std::string_view> patterns;  // the text of each pattern number, views into block
  std::vector<std::shared_ptr<const Regex>> compiled;
};
LaidOut lay_out(syntax::Program& tree);

// What a block may refer to outside itself.
struct BlockBounds {
  std::uint32_t names = 0;
  std::uint32_t patterns = 0;
};

// Whether a block is sound, so that the evaluator never reads outside it or its tables: every
// node, record, text and table within its bytes, kids after their parent and each node the kid
// of one parent, kinds, enums, functions and their arities valid, slots within their frames,
// names and patterns within `bounds`. `scratch` is reused between calls.
bool check_block(const std::uint32_t* block, std::size_t bytes, const BlockBounds& bounds,
                 std::vector<std::uint32_t>& scratch);

// Renumbers the names and patterns of a block (a copy being written into an image): name ref
// k becomes names[k], pattern k patterns[k]; the head's counts become the new bounds (for the
// patterns, the highest the block calls on plus one).
void renumber_block(std::uint32_t* block, std::span<const std::uint32_t> names,
                    std::span<const std::uint32_t> patterns, std::uint32_t name_count,
                    std::uint32_t pattern_count);

// Whether a relative path (a path starting with a step or ".", or a lone step) is empty from
// any node of document d: one of its steps names an element or attribute that d lacks, and no
// step before it has a predicate or is anything but an axis step (nothing that could raise an
// error runs before the empty step). `name_ids` maps the program's names to d's table.
bool dead_path(const Expr& path, const Document& d, const std::uint32_t* name_ids);

}  // namespace xpath::detail
